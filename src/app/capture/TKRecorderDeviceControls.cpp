// The recorder's camera controls: switching cameras, flash and torch, focus,
// the conversion of a tap on the preview into the camera's point of
// interest, frame rate and format, capture orientation and the grid.
#include <cstdio>

#include "app/capture/TKRecordSession.h"
#include "app/capture/TKRecorder.h"
#include "platform/base/DeviceOrientation.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/PreviewLayer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace qv {

namespace {
// Tag passed along with each focus report from the observer; observeAdjustingFocus ignores a call
// that carries another value.
constexpr int kAdjustingFocusContext = 1;
}

// --- camera -------------------------------------------------------------------

void TKRecorder::setDevice(int64_t position) {
    // The choice is stored even when there is no capture session yet; the input is rebuilt at once
    // only when a session exists.
    device_ = position;
    if (captureSession_) reconfigureVideoInput(true, false);
}

// Position 1 becomes 2, and any other stored value, 0 included, becomes 1.
void TKRecorder::switchCaptureDevices() { setDevice(device_ == 1 ? 2 : 1); }

size_t TKRecorder::cameraCount() const { return CaptureDevice::devicesWithMediaType(MediaType::Video).size(); }

// --- flash --------------------------------------------------------------------

void TKRecorder::setFlashMode(int64_t mode) {
    // Each way through this method ends at the delegate call below, with error left empty on
    // success. That is why the failures fill in error instead of returning early.
    auto camera = videoDevice();
    ErrorRef error;
    if (!camera || !camera->hasFlash()) {
        error = createError("Current device does not support flash");
    } else {
        std::string why;
        if (!camera->lockForConfiguration(&why)) {
            error = TKError{"AVFoundationErrorDomain", -11817, why};
        } else {
            // Mode 3 is handled here as a steady light: the torch goes on and the flash stays Off.
            // For the other modes the torch is put out first and the number is cast straight to
            // CaptureFlashMode, so those values must match that enum.
            CaptureFlashMode flash = CaptureFlashMode::Off;
            if (mode == 3) {
                if (camera->isTorchModeSupported(CaptureTorchMode::On)) camera->setTorchMode(CaptureTorchMode::On);
            } else {
                if (camera->isTorchModeSupported(CaptureTorchMode::Off)) camera->setTorchMode(CaptureTorchMode::Off);
                flash = static_cast<CaptureFlashMode>(mode);
            }
            if (camera->isFlashModeSupported(flash)) camera->setFlashMode(flash);
            camera->unlockForConfiguration();
        }
    }
    // The delegate hears the requested mode before flashMode_ is updated, so code that reads the
    // stored mode inside the callback still sees the previous one. On an error the stored mode
    // stays as it was.
    tellDelegate([&](TKRecorderDelegate& d) { d.recorderDidChangeFlashMode(*this, mode, error); });
    if (!error) flashMode_ = mode;
}

bool TKRecorder::deviceHasFlash() const {
    auto camera = videoDevice();
    return camera && camera->hasFlash();
}

// Reads the mode back from the camera. After mode 3, which asks for the torch with the flash Off,
// this yields the flash's own value and not 3, because the torch is not consulted.
void TKRecorder::resetFlashModeStatus() {
    if (auto camera = videoDevice()) flashMode_ = static_cast<int64_t>(camera->flashMode());
}

// --- focus --------------------------------------------------------------------

bool TKRecorder::focusSupported() const {
    auto camera = videoDevice();
    return camera && camera->isFocusPointOfInterestSupported();
}

int64_t TKRecorder::focusMode() const {
    auto camera = videoDevice();
    return camera ? static_cast<int64_t>(camera->focusMode()) : 0;
}

// Common path for single and continuous focus. The mode is the raw CaptureFocusMode number, 1 from
// autoFocusAtPoint and 2 from continuousFocusAtPoint, and the point is in the camera's 0 to 1
// coordinates, not in view coordinates. Without a camera, or without support for the point or the
// mode, nothing happens and the delegate is not told.
void TKRecorder::applyFocusMode(int64_t mode, Point point) {
    auto camera = videoDevice();
    if (!camera) return;
    const auto focus = static_cast<CaptureFocusMode>(mode);
    if (!camera->isFocusPointOfInterestSupported() || !camera->isFocusModeSupported(focus)) return;
    const Point2D poi{point.x, point.y};
    // A request that matches the camera's present point and mode ends here, without taking the
    // configuration lock or announcing a focus run.
    if (camera->focusPointOfInterest() == poi && camera->focusMode() == focus) return;
    if (!camera->lockForConfiguration()) return;
    // The point goes in before the mode, so that the focus run started by the mode aims at the new
    // point and not the old one.
    camera->setFocusPointOfInterest(poi);
    camera->setFocusMode(focus);
    camera->unlockForConfiguration();
    // Continuous focus, mode 2, is not announced, so the switch back made in observeAdjustingFocus
    // does not look to the delegate like a newly requested focus.
    if (mode != 2) tellDelegate([&](TKRecorderDelegate& d) { d.recorderWillStartFocus(*this); });
}

void TKRecorder::autoFocusAtPoint(Point point) { applyFocusMode(1, point); }

void TKRecorder::continuousFocusAtPoint(Point point) { applyFocusMode(2, point); }

void TKRecorder::focusCenter() {
    // Raised before the focus request, so that the report ending this run finds it set and returns
    // the camera to continuous focus.
    needsSwitchBackToContinuousFocus_ = true;
    autoFocusAtPoint({0.5, 0.5});
}

void TKRecorder::lockFocus() {
    auto camera = videoDevice();
    if (!camera || !camera->isFocusModeSupported(CaptureFocusMode::Locked)) return;
    if (!camera->lockForConfiguration()) return;
    camera->setFocusMode(CaptureFocusMode::Locked);
    camera->unlockForConfiguration();
}

void TKRecorder::addVideoObservers(const std::shared_ptr<CaptureDevice>& camera) {
    // The map is keyed by the camera's address and holds one observer per camera, so adding the
    // same camera twice does not double the callbacks.
    if (!camera || focusObservers_.count(camera.get())) return;
    // A weak reference keeps the observer from holding the recorder alive. It needs a recorder
    // already owned by a shared_ptr; otherwise it is empty and the reports are dropped.
    std::weak_ptr<TKRecorder> weak = weak_from_this();
    focusObservers_[camera.get()] = camera->addAdjustingFocusObserver([weak](bool adjusting) {
        if (auto self = weak.lock()) self->observeAdjustingFocus(adjusting, kAdjustingFocusContext);
    });
}

void TKRecorder::removeVideoObservers(const std::shared_ptr<CaptureDevice>& camera) {
    if (!camera) return;
    // The token stored by addVideoObservers is needed to unregister. A camera that was never
    // added, or was already removed, is left alone.
    auto it = focusObservers_.find(camera.get());
    if (it == focusObservers_.end()) return;
    camera->removeAdjustingFocusObserver(it->second);
    focusObservers_.erase(it);
}

void TKRecorder::observeAdjustingFocus(bool adjusting, int context) {
    if (context != kAdjustingFocusContext) return;
    // The camera reports from its own thread; the delegate animates its focus
    // view in these callbacks, so they are handed to the main queue.
    std::weak_ptr<TKRecorder> weak = weak_from_this();
    // The block may run after the recorder has gone, so it too carries a weak reference and checks
    // it on arrival.
    dispatchMainAsync([weak, adjusting] {
        auto self = weak.lock();
        if (!self) return;
        if (adjusting) {
            self->tellDelegate([&](TKRecorderDelegate& d) { d.recorderDidStartFocus(*self); });
            return;
        }
        self->tellDelegate([&](TKRecorderDelegate& d) { d.recorderDidEndFocus(*self); });
        // exchange reads and clears the flag in one step, so one focusCenter call leads to at most
        // one return to continuous focus. Later focus runs find it false and leave the mode as it
        // is.
        if (self->needsSwitchBackToContinuousFocus_.exchange(false)) self->continuousFocusAtPoint({0.5, 0.5});
    });
}

// --- point conversion ---------------------------------------------------------

Point TKRecorder::convertToPointOfInterestFromViewCoordinates(Point p) const {
    // Maps a point in the upright preview to camera coordinates, whose axes are turned by a
    // quarter: the view's y gives the result's x, and the view's x, reversed, gives its y. With
    // plain resizing in a 300 by 400 view, (75, 100) becomes (0.25, 0.75). The centre is the
    // answer whenever the sizes or the input are unknown.
    const Point centre{0.5, 0.5};
    if (!previewView_) return centre;
    const double W = previewView_->frame().size.width, H = previewView_->frame().size.height;
    if (W <= 0 || H <= 0) return centre;
    // A mirrored preview shows left and right swapped, so x is flipped back before any mapping. In
    // a view 300 wide, 75 becomes 225.
    if (auto c = previewLayer_->connection(); c && c->isVideoMirrored()) p.x = W - p.x;
    const std::string gravity = previewLayer_->videoGravity();
    if (gravity == AVLayerVideoGravityResize) return {p.y / H, 1 - p.x / W};

    auto input = currentVideoDeviceInput();
    if (!input) return centre;
    const double Aw = input->device()->cleanApertureWidth(), Ah = input->device()->cleanApertureHeight();
    if (Aw <= 0 || Ah <= 0) return centre;
    // Both ratios are width over height as seen upright, which is why the camera's height is
    // divided by its width. A 1920 by 1080 aperture gives r = 0.5625; r < v means the picture is
    // narrower in shape than the view.
    const double r = Ah / Aw, v = W / H;
    if (gravity == AVLayerVideoGravityResizeAspect) {
        if (r < v) {
            // Empty bars stand left and right. For a 1920 by 1080 aperture in a 400 by 640 view
            // the picture is 360 wide and each bar 20, so a tap at (110, 160) gives (0.25, 0.75),
            // while one at x = 10 lies in a bar and falls through to the centre.
            const double bar = (W - H * r) / 2;
            if (p.x >= bar && p.x <= bar + H * r) return {p.y / H, 1 - (p.x - bar) / (H * r)};
        } else {
            // Here the bars are above and below. In a 360 by 720 view the same aperture shows 640
            // high with bars of 40, so y = 200 gives 0.25.
            const double bar = (H - W / r) / 2;
            if (p.y >= bar && p.y <= bar + W / r) return {(p.y - bar) / (W / r), 1 - p.x / W};
        }
        return centre;
    }
    if (gravity == AVLayerVideoGravityResizeAspectFill) {
        if (r < v) {
            // The picture fills the width and overflows the height, so the hidden part is added
            // back before scaling. In a 450 by 600 view a 1920 by 1080 aperture is 800 high with
            // 100 cut at each end, and y = 100 gives 200 / 800 = 0.25.
            const double h2 = Aw * (W / Ah);
            return {(p.y + (h2 - H) / 2) / h2, (W - p.x) / W};
        }
        // The sides are cut instead. In a 300 by 640 view the full width is 360 with 30 hidden on
        // each side, so x = 60 gives 1 - 90 / 360 = 0.75.
        const double w2 = Ah * (H / Aw);
        return {p.y / H, 1 - (p.x + (w2 - W) / 2) / w2};
    }
    return centre;
}

// --- frame rate and format ----------------------------------------------------

int32_t TKRecorder::frameRate() const {
    auto input = currentVideoDeviceInput();
    if (!input) return 0;
    // The timescale equals frames per second only for durations written as 1/n, the form
    // setFrameRate uses: 1/30 s reads as 30.
    if (input->device()->reportsActiveFrameDurations()) return input->device()->activeVideoMaxFrameDuration().timescale;
    auto connection = getVideoConnection();
    return connection ? connection->videoMaxFrameDuration().timescale : 0;
}

void TKRecorder::setFrameRate(int32_t framesPerSecond) {
    auto input = currentVideoDeviceInput();
    if (!input || framesPerSecond <= 0) return;
    auto camera = input->device();
    const MediaTime d = MediaTime::make(1, framesPerSecond);
    // A rate outside the active format is ignored without notice.
    // setActiveFormatThatSupportsFrameRate can pick a suitable format first.
    if (!camera->activeFormat().supportsFrameDuration(d)) return;
    if (camera->reportsActiveFrameDurations()) {
        if (!camera->lockForConfiguration()) return;
        // Setting the longest and the shortest frame duration to the same value pins the rate
        // instead of letting it vary.
        camera->setActiveVideoMaxFrameDuration(d);
        camera->setActiveVideoMinFrameDuration(d);
        camera->unlockForConfiguration();
        return;
    }
    if (auto connection = getVideoConnection()) {
        if (connection->isVideoMaxFrameDurationSupported()) connection->setVideoMaxFrameDuration(d);
        if (connection->isVideoMinFrameDurationSupported()) connection->setVideoMinFrameDuration(d);
    }
}

bool TKRecorder::formatInRange(const CaptureDeviceFormat& format, const MediaTime& frameDuration) {
    // Minimum sizes of zero switch the size test off, leaving just the frame duration to decide.
    return formatInRange(format, frameDuration, 0, 0);
}

bool TKRecorder::formatInRange(const CaptureDeviceFormat& format, const MediaTime& frameDuration, int32_t width,
                               int32_t height) {
    // Width and height are minimums, so a larger format passes as well.
    if (format.width < width || format.height < height) return false;
    return format.supportsFrameDuration(frameDuration);
}

std::shared_ptr<CaptureConnection> TKRecorder::getVideoConnection() const {
    return videoOutput_ ? videoOutput_->connectionWithMediaType(MediaType::Video) : nullptr;
}

// Makes a rate possible but does not apply it; setFrameRate does that. An active format that
// already fits is kept, otherwise the first match in the camera's own order wins, which need not
// be the smallest.
bool TKRecorder::setActiveFormatThatSupportsFrameRate(int32_t rate, int32_t width, int32_t height, ErrorRef* error) {
    auto input = currentVideoDeviceInput();
    if (!input) {
        if (error) *error = createError("The camera must be initialized before setting active format");
        return false;
    }
    auto camera = input->device();
    // A rate of zero or less is treated as 1, which keeps the timescale valid.
    const MediaTime d = MediaTime::make(1, rate > 0 ? rate : 1);
    if (formatInRange(camera->activeFormat(), d, width, height)) return true;
    // Read before the format changes, so that the running frame rate can be put back afterwards if
    // the new format supports it.
    const MediaTime current = camera->activeVideoMinFrameDuration();
    for (const auto& format : camera->formats()) {
        if (!formatInRange(format, d, width, height)) continue;
        if (!camera->lockForConfiguration()) continue;
        camera->setActiveFormat(format);
        if (formatInRange(format, current)) {
            camera->setActiveVideoMinFrameDuration(current);
            camera->setActiveVideoMaxFrameDuration(current);
        }
        camera->unlockForConfiguration();
        return true;
    }
    if (error) {
        // The fixed text takes about 60 characters and three ints at most 11 each, so the message
        // fits the buffer.
        char message[160];
        std::snprintf(message, sizeof message, "No format that supports framerate %d and dimensions %d/%d was found",
                      rate, width, height);
        *error = createError(message);
    }
    return false;
}

// --- orientation --------------------------------------------------------------

int64_t TKRecorder::actualVideoOrientation() const {
    if (autoSetVideoOrientation_) {
        const int o = static_cast<int>(currentDeviceOrientation());
        // Only 1 to 4 are taken as capture orientations. Any other reading falls back to the
        // orientation set by hand.
        if (o >= 1 && o <= 4) return o;
    }
    return videoOrientation_;
}

void TKRecorder::updateVideoOrientation() {
    // Runs on the record-session queue. A segment that already holds media
    // keeps the orientation it began with.
    if (auto session = recordSession()) {
        // Leaving here skips the video, preview and photo connections alike, so none of them turns
        // while the segment is being written.
        if (session->currentSegmentHasAudio() || session->currentSegmentHasVideo()) return;
        session->uninitialize();
    }
    const auto orientation = static_cast<CaptureVideoOrientation>(actualVideoOrientation());
    if (auto c = getVideoConnection(); c && c->isVideoOrientationSupported()) c->setVideoOrientation(orientation);
    if (auto c = previewLayer_->connection(); c && c->isVideoOrientationSupported())
        c->setVideoOrientation(orientation);
    if (photoOutput_)
        if (auto c = photoOutput_->connectionWithMediaType(MediaType::Video); c && c->isVideoOrientationSupported())
            c->setVideoOrientation(orientation);
}

void TKRecorder::deviceOrientationChanged() {
    // sync waits for the block to finish, so capturing a bare this is enough.
    if (autoSetVideoOrientation_) recordSessionQueue_->sync([this] { updateVideoOrientation(); });
}

// Stores the fallback for actualVideoOrientation and turns just the video output's connection at
// once. The preview and photo connections are set in updateVideoOrientation.
void TKRecorder::setVideoOrientation(int64_t orientation) {
    videoOrientation_ = orientation;
    if (auto c = getVideoConnection(); c && c->isVideoOrientationSupported())
        c->setVideoOrientation(static_cast<CaptureVideoOrientation>(orientation));
}

// --- grid ---------------------------------------------------------------------

void TKRecorder::switchGrid(bool on) {
    if (!previewView_) return;
    auto host = previewView_->layer();
    if (on) {
        // The grid covers a square as wide as the screen, resting on the bottom edge of the
        // preview layer. With S = 375 and a preview 500 high, top is 125, the horizontal lines lie
        // at y = 250 and 375 and the vertical ones at x = 125 and 250.
        const double S = Screen::mainScreen().bounds().size.width;
        const double top = previewLayer_->frame().size.height - S;
        const Color white = Color::whiteColor();
        drawALineWithFrame(Rect(0, top + S / 3, S, 1), white, host);
        drawALineWithFrame(Rect(0, top + 2 * S / 3, S, 1), white, host);
        drawALineWithFrame(Rect(S / 3, top, 1, S), white, host);
        drawALineWithFrame(Rect(2 * S / 3, top, 1, S), white, host);
        return;
    }
    // The loop walks a local copy of the list, because removing a layer changes the host's own.
    const auto sublayers = host->sublayers();
    for (auto& layer : sublayers) {
        const Rect f = layer->frame();
        // Lines are recognised by a side of exactly 1, the thickness used above. The two must
        // change together, and any other sublayer of that size would be removed too.
        if (f.size.width == 1 || f.size.height == 1) layer->removeFromSuperlayer();
    }
}

void TKRecorder::drawALineWithFrame(const Rect& frame, const Color& color, const std::shared_ptr<Layer>& layer) {
    auto line = std::make_shared<Layer>();
    line->setFrame(frame);
    line->setBackgroundColor(color);
    if (layer) layer->addSublayer(line);
}

}  // namespace qv
