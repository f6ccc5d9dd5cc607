#pragma once
// Reads the pictures of a clip's first video track in presentation order, as
// upright NV12 frames (the display matrix's rotation applied). A decoding
// error ends the stream like the end of the data.
#include <memory>
#include <string>

#include "platform/media/VideoFrame.h"

namespace qv {

class VideoFrameReader {
public:
    // nullptr when the file cannot be read or has no decodable video track.
    static std::unique_ptr<VideoFrameReader> open(const std::string& path);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The next frame, or nullptr once the data has ended. A frame given in
    // `reuse` that nothing else holds is filled again, its storage kept.
    std::shared_ptr<VideoFrame> copyNextFrame(std::shared_ptr<VideoFrame> reuse = nullptr);
    // Goes back to the first picture; false when the file cannot seek (the
    // reader has then ended).
    bool rewind();
    bool finished() const;
    int rotation() const;
    // The clip also has a sound track that this machine can decode.
    bool hasAudio() const;
    // The file's length in seconds, 0 when it does not say.
    double duration() const;
    // The track read is a still picture attached to the file (a sound
    // file's cover), not a clip's.
    bool isAttachedPicture() const;

private:
    VideoFrameReader();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
