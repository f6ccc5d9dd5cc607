#pragma once
// The live camera picture as a layer: it shows the newest frame of its
// session's camera, fitted by its video gravity, so a snapshot of a view
// hosting it shows the preview.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/Layer.h"

namespace qv {

class CaptureSession;
class CaptureConnection;
class SampleBufferPool;
struct SampleBuffer;
class VideoFramePictures;

inline constexpr const char* AVLayerVideoGravityResize = "AVLayerVideoGravityResize";
inline constexpr const char* AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";

class CaptureVideoPreviewLayer : public Layer {
public:
    static std::shared_ptr<CaptureVideoPreviewLayer> make();
    ~CaptureVideoPreviewLayer() override;

    // Attaches to a session (nullptr detaches).
    void setSession(const std::shared_ptr<CaptureSession>& session);
    std::shared_ptr<CaptureSession> session() const;
    // The link from the session's camera; none while no camera is in it.
    std::shared_ptr<CaptureConnection> connection() const;

    // One of the three gravities; another text is ignored.
    std::string videoGravity() const;
    void setVideoGravity(const std::string& gravity);

    // The newest frame shown (nullptr before the first).
    std::shared_ptr<const SampleBuffer> currentFrame() const;
    uint64_t frameCount() const;

    void drawInContext(GraphicsContext& context) override;
    // Whether a frame came since the picture was drawn.
    bool hasNewContent() override;

private:
    friend class CaptureSession;
    CaptureVideoPreviewLayer() { setLive(true); }
    std::shared_ptr<Layer> clone() const override;
    // From the session, on the camera's producing thread.
    void show(const std::shared_ptr<const SampleBuffer>& frame);
    void setConnection(std::shared_ptr<CaptureConnection> connection);

    mutable std::mutex mutex_;
    std::weak_ptr<CaptureSession> session_;
    std::shared_ptr<CaptureConnection> connection_;
    std::string gravity_ = AVLayerVideoGravityResizeAspect;
    std::shared_ptr<const SampleBuffer> frame_;
    uint64_t frames_ = 0;
    // The frame as a picture, made when drawn.
    std::shared_ptr<const class Image> image_;
    uint64_t imageOf_ = 0;
    int imageTurns_ = 0;  // the quarter turns image_ was drawn with
    // While a window draws the layer, each frame's picture is made on the
    // camera's thread as the frame comes (the drawing then only paints it);
    // a frame that comes while no window draws is not converted. Frames left
    // to convert after the last drawing:
    int convertAhead_ = 0;
    std::shared_ptr<VideoFramePictures> pictures_;  // made on first use
    std::shared_ptr<SampleBufferPool> turned_;
    // What the picture drawn last showed: the frame, its turns and
    // mirroring, the gravity.
    struct Shown {
        uint64_t frame = ~uint64_t(0);
        int turns = 0;
        bool mirrored = false;
        std::string gravity;
        bool operator==(const Shown&) const = default;
    };
    Shown shownNow() const;
    Shown drawn_;
    // The frame a window's frame began with (held while the host draws it,
    // so that frames arriving meanwhile wait for the next one).
    std::shared_ptr<const SampleBuffer> held_;
    uint64_t heldSerial_ = 0;
};

}  // namespace qv
