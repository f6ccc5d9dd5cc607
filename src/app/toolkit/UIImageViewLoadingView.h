#pragma once
// A spinning image view: the loading picture "load.png" turned round in 48
// steps, one turn in 1.2 s, until stopped.
namespace qv {

class ImageView;

class UIImageViewLoadingView {
public:
    UIImageViewLoadingView() = delete;

    static constexpr int kFrameCount = 48;
    static constexpr double kTurnDuration = 1.2;

    // Plays the frames: the picture rotated by 7.5 x i degrees for i = 1 to
    // 48, repeated without end. Nothing plays when the picture is missing.
    static void startLoading(ImageView& view);
    // Stops the frames.
    static void stopLoading(ImageView& view);
};

}  // namespace qv
