#include "platform/media/PreviewLayer.h"

#include "platform/media/CaptureSession.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SampleBufferImage.h"
#include "platform/media/SampleBufferPool.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace qv {

namespace {
// The turned copies of the frames drawn on the main thread: a picture a
// frame, whose memory is used again rather than asked of the system (and
// faulted in) every frame.
SampleBufferPool& turnedFrames() {
    static auto* pool = new SampleBufferPool(2);  // lives until the process ends
    return *pool;
}
// Frames converted as they come after a window last drew the layer: half a
// second of the camera, enough for a window held up for a while, and no work
// for long once none draws it.
constexpr int kConvertAhead = 15;
}  // namespace

std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::make() {
    return std::shared_ptr<CaptureVideoPreviewLayer>(new CaptureVideoPreviewLayer());
}

CaptureVideoPreviewLayer::~CaptureVideoPreviewLayer() {
    if (auto s = session_.lock()) s->detachPreviewLayer(this);
}

std::shared_ptr<Layer> CaptureVideoPreviewLayer::clone() const {
    // The presentation copy shows the same frame; it is not attached.
    auto copy = std::shared_ptr<CaptureVideoPreviewLayer>(new CaptureVideoPreviewLayer());
    static_cast<Layer&>(*copy) = static_cast<const Layer&>(*this);
    std::lock_guard lock(mutex_);
    copy->gravity_ = gravity_;
    copy->frame_ = frame_;
    copy->frames_ = frames_;
    copy->connection_ = connection_;
    return copy;
}

void CaptureVideoPreviewLayer::setSession(const std::shared_ptr<CaptureSession>& session) {
    auto old = this->session();
    if (old == session) return;
    if (old) old->detachPreviewLayer(this);
    {
        std::lock_guard lock(mutex_);
        session_ = session;
        connection_.reset();
    }
    if (session) session->attachPreviewLayer(std::static_pointer_cast<CaptureVideoPreviewLayer>(shared_from_this()));
}

std::shared_ptr<CaptureSession> CaptureVideoPreviewLayer::session() const {
    std::lock_guard lock(mutex_);
    return session_.lock();
}

std::shared_ptr<CaptureConnection> CaptureVideoPreviewLayer::connection() const {
    std::lock_guard lock(mutex_);
    return connection_;
}

void CaptureVideoPreviewLayer::setConnection(std::shared_ptr<CaptureConnection> connection) {
    std::lock_guard lock(mutex_);
    // Keep the mirroring and orientation a caller set on the old link.
    if (connection && connection_) {
        connection->setVideoMirrored(connection_->isVideoMirrored());
        connection->setVideoOrientation(connection_->videoOrientation());
    }
    connection_ = std::move(connection);
}

std::string CaptureVideoPreviewLayer::videoGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}

void CaptureVideoPreviewLayer::setVideoGravity(const std::string& gravity) {
    if (gravity != AVLayerVideoGravityResize && gravity != AVLayerVideoGravityResizeAspect &&
        gravity != AVLayerVideoGravityResizeAspectFill)
        return;
    std::lock_guard lock(mutex_);
    gravity_ = gravity;
}

std::shared_ptr<const SampleBuffer> CaptureVideoPreviewLayer::currentFrame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

uint64_t CaptureVideoPreviewLayer::frameCount() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

void CaptureVideoPreviewLayer::show(const std::shared_ptr<const SampleBuffer>& frame) {
    int turns = 0;
    std::shared_ptr<VideoFramePictures> pictures;
    std::shared_ptr<SampleBufferPool> turned;
    {
        std::lock_guard lock(mutex_);
        if (convertAhead_ > 0) {
            --convertAhead_;
            if (!pictures_) pictures_ = std::make_shared<VideoFramePictures>();
            if (!turned_) turned_ = std::make_shared<SampleBufferPool>(2);
            pictures = pictures_;
            turned = turned_;
            turns = connection_ ? captureQuarterTurns(connection_->videoOrientation()) : 0;
        }
    }
    // The picture is made here, off the main thread, before the frame is
    // shown; the drawing finds it ready.
    std::shared_ptr<const Image> image;
    if (pictures && frame)
        image = pictures->pictureOf(turns ? *turnedVideoSampleBuffer(*frame, turns, turned.get()) : *frame);
    std::lock_guard lock(mutex_);
    frame_ = frame;
    ++frames_;
    if (image) {
        image_ = std::move(image);
        imageOf_ = frames_;
        imageTurns_ = turns;
    }
}

CaptureVideoPreviewLayer::Shown CaptureVideoPreviewLayer::shownNow() const {
    std::lock_guard lock(mutex_);
    Shown now;
    now.frame = frame_ ? frames_ : ~uint64_t(0);
    now.turns = connection_ ? captureQuarterTurns(connection_->videoOrientation()) : 0;
    now.mirrored = connection_ && connection_->isVideoMirrored();
    now.gravity = gravity_;
    return now;
}

bool CaptureVideoPreviewLayer::hasNewContent() {
    {
        std::lock_guard lock(mutex_);
        held_ = frame_;
        heldSerial_ = frames_;
    }
    Shown now = shownNow();
    now.frame = held_ ? heldSerial_ : ~uint64_t(0);
    return !(now == drawn_);
}

void CaptureVideoPreviewLayer::drawInContext(GraphicsContext& context) {
    drawn_ = shownNow();
    std::shared_ptr<const SampleBuffer> frame;
    std::string gravity;
    bool mirrored = false;
    int turns = 0;
    uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        frame = frame_;
        gravity = gravity_;
        mirrored = connection_ && connection_->isVideoMirrored();
        turns = connection_ ? captureQuarterTurns(connection_->videoOrientation()) : 0;
        serial = frames_;
        // A window's frame shows the picture it began with.
        if (Layer::isPresentationTimeFrozen()) {
            frame = held_;
            serial = heldSerial_;
        }
    }
    drawn_.frame = frame ? serial : ~uint64_t(0);
    if (!frame) return;
    std::shared_ptr<const Image> image;
    {
        std::lock_guard lock(mutex_);
        if (imageOf_ == serial && imageTurns_ == turns) image = image_;
        // A window drawing the layer will draw the next frames too: their
        // pictures are made as they come.
        if (Layer::isPresentationTimeFrozen()) convertAhead_ = kConvertAhead;
    }
    if (!image) {
        // The picture stands upright for the connection's orientation.
        image = imageFromVideoSampleBuffer(turns ? *turnedVideoSampleBuffer(*frame, turns, &turnedFrames()) : *frame);
        if (!image) return;
        std::lock_guard lock(mutex_);
        image_ = image;
        imageOf_ = serial;
        imageTurns_ = turns;
    }
    const Rect b = bounds();
    const ContentMode mode = gravity == AVLayerVideoGravityResize         ? ContentMode::ScaleToFill
                             : gravity == AVLayerVideoGravityResizeAspect ? ContentMode::ScaleAspectFit
                                                                          : ContentMode::ScaleAspectFill;
    const Rect r =
        contentRect(mode, Size{static_cast<double>(image->pixelWidth()), static_cast<double>(image->pixelHeight())}, b);
    context.saveState();
    context.clipToRect(b);
    if (mirrored) {
        context.translate(2 * b.origin.x + b.size.width, 0);
        context.scaleBy(-1, 1);
    }
    context.drawImage(*image, r);
    context.restoreState();
}

}  // namespace qv
