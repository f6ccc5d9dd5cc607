/*
 * Keeps the state of simulated cameras and microphones: their formats, flash, torch and focus
 * settings, configuration lock and source file. The factories build a device, and a process-wide
 * registry holds the device list, made on first use, along with the authorisations. A setter takes
 * the device's mutex, checks through requireLock that the configuration is locked, then applies
 * the value if the device supports it and otherwise leaves the old one. An accepted focus mode
 * other than Locked is also passed to the camera's Focus thread, which tells the observers that
 * adjusting began and ended. Device settings, focus state and registry each have a mutex of their
 * own.
 */
#include "platform/media/CaptureDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <stdexcept>
#include <thread>

#include "platform/base/Log.h"

namespace qv {

// The rate is cut to a whole number for the timescale, so a range of 1 to 60 gives 1/60 s.
MediaTime FrameRateRange::minFrameDuration() const { return MediaTime::make(1, static_cast<int32_t>(maxFrameRate)); }

// A minimum rate below 1 counts as 1, which keeps the timescale from becoming 0 and limits the
// longest frame to one second.
MediaTime FrameRateRange::maxFrameDuration() const {
    return MediaTime::make(1, static_cast<int32_t>(std::max(1.0, minFrameRate)));
}

// Both ends of a range count as supported: 1 to 30 fps takes 1/30 s and 1/1 s but refuses 1/60 s.
// A format without ranges supports nothing.
bool CaptureDeviceFormat::supportsFrameDuration(const MediaTime& duration) const {
    if (!duration.isValid()) return false;
    for (const auto& range : videoSupportedFrameRateRanges)
        if (range.minFrameDuration() <= duration && duration <= range.maxFrameDuration()) return true;
    return false;
}

// The camera's focus motor: a thread of its own that reports "adjustingFocus"
// going on and, a moment later, off again for every batch of focus changes.
struct CaptureDevice::Focus {
    explicit Focus(double seconds) : seconds(seconds), thread([this] { run(); }) {}
    ~Focus() {
        {
            // Set under the mutex so that the thread cannot miss it between testing its condition
            // and going to sleep.
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        // The members are destroyed after this body, so the thread must have ended before the
        // mutex and the observers go.
        thread.join();
    }

    // Requests are counted, not queued: the thread compares the count with what it has reported,
    // so several calls before it wakes end in a single pass.
    void request() {
        {
            std::lock_guard lock(mutex);
            ++requested;
        }
        wake.notify_all();
    }

    // Must not be called from an observer: observers run on the focus thread, and `reported` moves
    // on only after they have returned.
    void waitReported() {
        std::unique_lock lock(mutex);
        // The goal is fixed on entry, so requests made later by others do not lengthen the wait.
        const uint64_t target = requested;
        wake.wait(lock, [&] { return reported >= target || quit; });
    }

    // Observers are called from a copy with the mutex released, so one of them may add or remove
    // observers or ask isAdjustingFocus() without deadlock. One removed in the meantime can still
    // get the call under way.
    void notify(bool adjusting) {
        std::vector<std::function<void(bool)>> calls;
        {
            std::lock_guard lock(mutex);
            this->adjusting = adjusting;
            for (auto& [id, observer] : observers) calls.push_back(observer);
        }
        for (auto& call : calls) call(adjusting);
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return quit || requested > reported; });
            if (quit) return;
            // The pass covers the requests made up to here. With requested 3 and reported 0 it
            // ends at reported 3; a fourth request arriving during the pass leaves 4 > 3 and
            // starts another.
            const uint64_t target = requested;
            lock.unlock();
            notify(true);
            lock.lock();
            // Sleeps for the focus time with the mutex released, so requests can still come in.
            // Quitting cuts the sleep short, yet the observers still hear the closing false before
            // the loop ends.
            wake.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return quit; });
            lock.unlock();
            notify(false);
            lock.lock();
            // Raised only after the closing notice, so whoever returns from waitReported() because
            // of it knows the observers have been called with both values.
            reported = target;
            wake.notify_all();
        }
    }

    const double seconds;
    std::mutex mutex;
    std::condition_variable wake;
    uint64_t requested = 0;
    uint64_t reported = 0;
    bool adjusting = false;
    bool quit = false;
    int nextObserver = 1;
    std::map<int, std::function<void(bool)>> observers;
    std::thread thread;  // last: starts once the rest is made
};

namespace {

// 1280x720 is listed twice, and the two entries compare equal because equality looks at the size
// alone. The 30 fps entry stands first, so a search by size finds it before the 60 fps one.
std::vector<CaptureDeviceFormat> standardFormats() {
    const std::vector<FrameRateRange> upTo30{{1, 30}};
    return {
        {480, 360, upTo30}, {640, 480, upTo30}, {1280, 720, upTo30}, {1280, 720, {{1, 60}}}, {1920, 1080, upTo30},
    };
}

// The mutex guards the other fields. `made` tells a list not yet built from one deliberately set
// empty, and a medium missing from `authorization` counts as authorised.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    bool made = false;
    std::map<MediaType, CaptureAuthorizationStatus> authorization;
};

Registry& registry() {
    static auto* r = new Registry();  // never destroyed: lives until the process ends
    return *r;
}

std::vector<std::shared_ptr<CaptureDevice>> defaultDevices() {
    CameraConfiguration back;
    back.position = CaptureDevicePosition::Back;
    back.name = "Back Camera";
    CameraConfiguration front;
    front.position = CaptureDevicePosition::Front;
    front.name = "Front Camera";
    front.hasFlash = false;
    front.hasTorch = false;
    front.focusPointOfInterestSupported = false;
    front.focusModes = {CaptureFocusMode::Locked};
    return {CaptureDevice::makeCamera(back), CaptureDevice::makeCamera(front), CaptureDevice::makeMicrophone()};
}

// Shared by cameras and microphones and never set back, so a number is not used again after
// resetDevices(). If the default devices are the first ones made, they get 1, 2 and 3.
std::atomic<int> gNextDevice{1};

}  // namespace

std::shared_ptr<CaptureDevice> CaptureDevice::makeCamera(const CameraConfiguration& configuration) {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<CaptureDevice> device(new CaptureDevice());
    device->mediaType_ = MediaType::Video;
    device->camera_ = configuration;
    if (device->camera_.formats.empty()) device->camera_.formats = standardFormats();
    device->name_ = configuration.name.empty() ? "Camera" : configuration.name;
    device->uniqueID_ = "com.qvideo.camera." + std::to_string(gNextDevice++);
    // 1280x720 when listed, else the first format.
    const auto& formats = device->camera_.formats;
    // With the standard list this picks index 2, the 1280x720 entry that goes up to 30 fps.
    auto hd =
        std::find_if(formats.begin(), formats.end(), [](const auto& f) { return f.width == 1280 && f.height == 720; });
    device->activeFormat_ = hd == formats.end() ? 0 : static_cast<size_t>(hd - formats.begin());
    device->minFrameDuration_ = MediaTime::make(1, 30);
    device->maxFrameDuration_ = MediaTime::make(1, 30);
    // Starts the camera's focus thread, which is joined when the device is destroyed.
    device->focus_ = std::make_unique<Focus>(configuration.focusSeconds);
    return device;
}

std::shared_ptr<CaptureDevice> CaptureDevice::makeMicrophone(const MicrophoneConfiguration& configuration) {
    std::shared_ptr<CaptureDevice> device(new CaptureDevice());
    device->mediaType_ = MediaType::Audio;
    device->microphone_ = configuration;
    // The default camera configuration describes a fully equipped back camera, and the getters
    // read it for microphones too, so its features are switched off here. The formats stay empty
    // and no Focus is made; the format and focus methods test for both.
    device->camera_.position = CaptureDevicePosition::Unspecified;
    device->camera_.hasFlash = false;
    device->camera_.hasTorch = false;
    device->camera_.focusPointOfInterestSupported = false;
    device->camera_.focusModes.clear();
    device->camera_.reportsActiveFrameDurations = false;
    device->name_ = configuration.name;
    device->uniqueID_ = "com.qvideo.microphone." + std::to_string(gNextDevice++);
    return device;
}

// Defined here because the header only declares Focus, and destroying its unique_ptr needs the
// complete type.
CaptureDevice::~CaptureDevice() = default;

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices() {
    auto& r = registry();
    // Held while the defaults are built, so two first callers get the same devices. The caller
    // receives a copy of the list, which later changes to the registry do not touch.
    std::lock_guard lock(r.mutex);
    if (!r.made) {
        r.devices = defaultDevices();
        r.made = true;
    }
    return r.devices;
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(MediaType type) {
    std::vector<std::shared_ptr<CaptureDevice>> out;
    for (auto& d : devices())
        if (d->mediaType() == type) out.push_back(d);
    return out;
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(MediaType type) {
    auto list = devicesWithMediaType(type);
    // The order of the list decides: with the default devices, video gives the back camera.
    return list.empty() ? nullptr : list.front();
}

void CaptureDevice::setDevices(std::vector<std::shared_ptr<CaptureDevice>> devices) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.devices = std::move(devices);
    // Marks even an empty list as made, so devices() does not put the defaults back.
    r.made = true;
}

void CaptureDevice::resetDevices() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.devices.clear();
    // The defaults are built anew at the next devices() call, as new objects with new IDs.
    r.made = false;
    r.authorization.clear();
}

CaptureAuthorizationStatus CaptureDevice::authorizationStatusForMediaType(MediaType type) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.authorization.find(type);
    return it == r.authorization.end() ? CaptureAuthorizationStatus::Authorized : it->second;
}

void CaptureDevice::setAuthorizationStatusForMediaType(MediaType type, CaptureAuthorizationStatus status) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.authorization[type] = status;
}

// The source file is the one part of either configuration that changes after the device is made,
// hence the mutex; the other configuration fields are read without it.
std::string CaptureDevice::sourceFile() const {
    std::lock_guard lock(mutex_);
    return mediaType_ == MediaType::Video ? camera_.sourceFile : microphone_.sourceFile;
}

void CaptureDevice::setSourceFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (mediaType_ == MediaType::Video) camera_.sourceFile = path;
    else microphone_.sourceFile = path;
}

bool CaptureDevice::lockForConfiguration(std::string* error) {
    std::lock_guard lock(mutex_);
    // The failure text is also the switch: while it is not empty, locking fails and leaves both
    // the lock state and the count as they were.
    if (!lockFailure_.empty()) {
        if (error) *error = lockFailure_;
        return false;
    }
    // A flag, not a depth: locking again while locked succeeds and counts, and a single unlock
    // ends it.
    locked_ = true;
    ++lockCount_;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    locked_ = false;
}

bool CaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(mutex_);
    return locked_;
}

int CaptureDevice::lockCount() const {
    std::lock_guard lock(mutex_);
    return lockCount_;
}

void CaptureDevice::setLockFailure(std::string message) {
    std::lock_guard lock(mutex_);
    lockFailure_ = std::move(message);
}

// Reads locked_ without taking mutex_, so the caller must already hold it; taking it here would
// deadlock. Setters call this before changing anything, so a throw leaves the setting as it was.
void CaptureDevice::requireLock(const char* what) const {
    // A setting changed without the lock is the caller's mistake, as on the phone.
    if (!locked_) throw std::logic_error(std::string(what) + " needs lockForConfiguration");
}

bool CaptureDevice::isFlashModeSupported(CaptureFlashMode) const { return camera_.hasFlash; }

bool CaptureDevice::isTorchModeSupported(CaptureTorchMode) const { return camera_.hasTorch; }

CaptureFlashMode CaptureDevice::flashMode() const {
    std::lock_guard lock(mutex_);
    return flashMode_;
}

void CaptureDevice::setFlashMode(CaptureFlashMode mode) {
    std::lock_guard lock(mutex_);
    requireLock("setFlashMode");
    // Without a flash the call is ignored silently; only a missing configuration lock throws.
    if (camera_.hasFlash) flashMode_ = mode;
}

CaptureTorchMode CaptureDevice::torchMode() const {
    std::lock_guard lock(mutex_);
    return torchMode_;
}

void CaptureDevice::setTorchMode(CaptureTorchMode mode) {
    std::lock_guard lock(mutex_);
    requireLock("setTorchMode");
    if (camera_.hasTorch) torchMode_ = mode;
}

// Takes no mutex, since the mode list is fixed once the device is made; setFocusMode relies on
// this and calls it with mutex_ held.
bool CaptureDevice::isFocusModeSupported(CaptureFocusMode mode) const {
    return std::find(camera_.focusModes.begin(), camera_.focusModes.end(), mode) != camera_.focusModes.end();
}

CaptureFocusMode CaptureDevice::focusMode() const {
    std::lock_guard lock(mutex_);
    return focusMode_;
}

void CaptureDevice::setFocusMode(CaptureFocusMode mode) {
    {
        std::lock_guard lock(mutex_);
        requireLock("setFocusMode");
        if (!isFocusModeSupported(mode)) return;
        focusMode_ = mode;
    }
    // Asked for after mutex_ is released, so the device and focus mutexes are not held together.
    // Setting the same mode again still starts a pass, while Locked starts none.
    if (mode != CaptureFocusMode::Locked) startFocusAdjustment();
}

Point2D CaptureDevice::focusPointOfInterest() const {
    std::lock_guard lock(mutex_);
    return focusPoint_;
}

// Moving the point starts no focus pass by itself; that takes a setFocusMode call with a mode
// other than Locked.
void CaptureDevice::setFocusPointOfInterest(Point2D point) {
    std::lock_guard lock(mutex_);
    requireLock("setFocusPointOfInterest");
    if (camera_.focusPointOfInterestSupported) focusPoint_ = point;
}

bool CaptureDevice::isAdjustingFocus() const {
    if (!focus_) return false;
    std::lock_guard lock(focus_->mutex);
    return focus_->adjusting;
}

int CaptureDevice::addAdjustingFocusObserver(std::function<void(bool)> observer) {
    // Real ids start at 1, so 0 means that the device has no focus to observe. Removing an unknown
    // id does nothing.
    if (!focus_) return 0;
    std::lock_guard lock(focus_->mutex);
    const int id = focus_->nextObserver++;
    focus_->observers[id] = std::move(observer);
    return id;
}

void CaptureDevice::removeAdjustingFocusObserver(int id) {
    if (!focus_) return;
    std::lock_guard lock(focus_->mutex);
    focus_->observers.erase(id);
}

void CaptureDevice::waitForFocusReports() {
    if (focus_) focus_->waitReported();
}

void CaptureDevice::startFocusAdjustment() {
    if (focus_) focus_->request();
}

CaptureDeviceFormat CaptureDevice::activeFormat() const {
    std::lock_guard lock(mutex_);
    // A microphone has no formats, so it gives an empty one of size 0 x 0, which the clean
    // aperture getters pass on.
    if (camera_.formats.empty()) return {};
    return camera_.formats[activeFormat_];
}

void CaptureDevice::setActiveFormat(const CaptureDeviceFormat& format) {
    std::lock_guard lock(mutex_);
    requireLock("setActiveFormat");
    // The same size may be listed more than once with other rates: take the
    // entry with the same rates when there is one.
    size_t found = camera_.formats.size();
    for (size_t i = 0; i < camera_.formats.size(); ++i) {
        const auto& f = camera_.formats[i];
        if (!(f == format)) continue;
        bool sameRates = f.videoSupportedFrameRateRanges.size() == format.videoSupportedFrameRateRanges.size();
        for (size_t r = 0; sameRates && r < f.videoSupportedFrameRateRanges.size(); ++r)
            sameRates =
                f.videoSupportedFrameRateRanges[r].maxFrameRate == format.videoSupportedFrameRateRanges[r].maxFrameRate;
        // The first entry of the right size is kept as a fallback until one with the same maximum
        // rates replaces it. Asking the standard list for 1280x720 at 1 to 60 fps finds index 2,
        // then settles on 3; asking without any ranges stays at 2.
        if (found == camera_.formats.size() || sameRates) found = i;
        if (sameRates) break;
    }
    // Still the list's size, so no entry matched: the active format and its durations stay
    // unchanged.
    if (found == camera_.formats.size()) return;
    activeFormat_ = found;
    // The format's default rate: 30 frames a second where it can.
    const auto thirty = MediaTime::make(1, 30);
    MediaTime d = thirty;
    // A range of 1 to 60 fps holds 1/30 s and keeps it. One of 1 to 15 does not, so its shortest
    // duration, 1/15 s, is taken.
    if (!camera_.formats[found].supportsFrameDuration(thirty) &&
        !camera_.formats[found].videoSupportedFrameRateRanges.empty())
        d = camera_.formats[found].videoSupportedFrameRateRanges.front().minFrameDuration();
    // Equal shortest and longest durations pin the format to one fixed rate until a setter changes
    // either.
    minFrameDuration_ = maxFrameDuration_ = d;
}

MediaTime CaptureDevice::activeVideoMinFrameDuration() const {
    std::lock_guard lock(mutex_);
    return minFrameDuration_;
}

MediaTime CaptureDevice::activeVideoMaxFrameDuration() const {
    std::lock_guard lock(mutex_);
    return maxFrameDuration_;
}

void CaptureDevice::setActiveVideoMinFrameDuration(MediaTime duration) {
    std::lock_guard lock(mutex_);
    requireLock("setActiveVideoMinFrameDuration");
    // The test for an empty list comes first because a microphone has no entry to index. A
    // duration outside the active format's ranges is ignored and the old one stays.
    if (camera_.formats.empty() || !camera_.formats[activeFormat_].supportsFrameDuration(duration)) return;
    minFrameDuration_ = duration;
}

void CaptureDevice::setActiveVideoMaxFrameDuration(MediaTime duration) {
    std::lock_guard lock(mutex_);
    requireLock("setActiveVideoMaxFrameDuration");
    if (camera_.formats.empty() || !camera_.formats[activeFormat_].supportsFrameDuration(duration)) return;
    maxFrameDuration_ = duration;
}

}  // namespace qv
