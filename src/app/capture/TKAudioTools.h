#pragma once
// Audio helpers of the capture subsystem (class methods only).
namespace qv {

class TKAudioTools {
public:
    static constexpr const char* kErrorDomain = "TKAudioVideoRecorder";
    static constexpr int kErrorCode = 500;

    // Lets other applications' sound keep playing beside this one's: the
    // audio session's category gains the mix-with-others option.
    static void overrideCategoryMixWithOthers();
};

}  // namespace qv
