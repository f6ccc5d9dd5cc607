/*
 * Joins device inputs to outputs and preview layers and runs a feed for each input in use. Changes
 * to inputs, outputs or the preset rebuild what they affect and restart running feeds, or leave
 * one restart for the final commitConfiguration. In real time a feed's own thread opens its source
 * and paces the samples; in manual mode step() produces them on the caller's thread. mutex_ guards
 * the session's lists and each feed's mutex its stop and delivery state, and nextBaseNs_ carries
 * timestamps forward across restarts. A source that fails is reported through the notification
 * queue, which also stops the session.
 */
#include "platform/media/CaptureSession.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/PreviewLayer.h"

namespace qv {

namespace {

// Ticks per second of the times handed out, so a value is in nanoseconds: 1.5 seconds is
// 1500000000.
constexpr int32_t kHostTimescale = 1000000000;

// The steady clock does not jump when the wall clock is set, so pacing and timestamps do not
// either.
int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct PresetSize {
    const char* name;
    int width;
    int height;
};
constexpr PresetSize kPresets[] = {
    {AVCaptureSessionPresetHigh, 1280, 720},
    {AVCaptureSessionPresetMedium, 480, 360},
    {AVCaptureSessionPreset640x480, 640, 480},
};

// Returns a pointer into the static table, or null for an unknown name; callers must check it.
const PresetSize* findPreset(const std::string& name) {
    for (const auto& p : kPresets)
        if (name == p.name) return &p;
    return nullptr;
}

// The file is part of the key, so a device that gets another file counts as a different source and
// is not skipped for an earlier failure.
std::string sourceKey(const CaptureDevice& device) { return device.uniqueID() + "|" + device.sourceFile(); }

}  // namespace

// --- inputs and connections -------------------------------------------------

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<CaptureDevice>& device, std::string* error) {
    if (!device) {
        if (error) *error = "No capture device";
        return nullptr;
    }
    const auto status = CaptureDevice::authorizationStatusForMediaType(device->mediaType());
    if (status != CaptureAuthorizationStatus::Authorized) {
        // The error text is optional and written only on failure.
        if (error)
            *error = status == CaptureAuthorizationStatus::Restricted ? "Access to the device is restricted"
                                                                      : "Access to the device was denied";
        return nullptr;
    }
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(device));
}

void CaptureConnection::setVideoOrientation(CaptureVideoOrientation orientation) {
    if (isVideoOrientationSupported()) orientation_ = orientation;
}

void CaptureConnection::setVideoMirrored(bool mirrored) {
    if (isVideoMirroringSupported()) mirrored_ = mirrored;
}

MediaTime CaptureConnection::videoMinFrameDuration() const {
    std::lock_guard lock(mutex_);
    return minDuration_;
}

MediaTime CaptureConnection::videoMaxFrameDuration() const {
    std::lock_guard lock(mutex_);
    return maxDuration_;
}

void CaptureConnection::setVideoMinFrameDuration(MediaTime duration) {
    if (!isVideoMinFrameDurationSupported() || !duration.isValid()) return;
    std::lock_guard lock(mutex_);
    minDuration_ = duration;
}

void CaptureConnection::setVideoMaxFrameDuration(MediaTime duration) {
    if (!isVideoMaxFrameDurationSupported() || !duration.isValid()) return;
    std::lock_guard lock(mutex_);
    maxDuration_ = duration;
}

// --- feeds ------------------------------------------------------------------

// One running input: its source, where its samples go, and (in real time)
// the thread that produces them at their pace.
struct CaptureSession::Feed {
    std::shared_ptr<CaptureDeviceInput> input;
    std::unique_ptr<media_detail::CaptureSource> source;
    // Copied from the outputs' connections when the feed is made, so a change of outputs or inputs
    // reaches a running feed only through a restart.
    std::vector<std::pair<std::shared_ptr<CaptureOutput>, std::shared_ptr<CaptureConnection>>> routes;
    bool camera = false;
    // Host time given to the source's time zero; a sample is stamped with this plus its offset.
    int64_t baseNs = 0;
    // Clock reading from which due moments are counted. It differs from baseNs when the base had
    // to be pushed past earlier timestamps.
    int64_t startSteadyNs = 0;
    int64_t wokenLateNs = 0;  // added once to the next wake's time (wakeLateForTesting)
    bool waiting = false;     // waiting for a sample's moment (real time)
    uint64_t produced = 0;
    std::atomic<int64_t> latestNs{-1};  // the latest sample's time, host nanoseconds
    int64_t lateNs = 0;                 // how far behind its own timeline the source has fallen
    // What opening the source needs, taken from the device when the feed is made.
    std::string sourceFile;
    std::string deviceName;
    std::string sourceKey;
    int width = 0;
    int height = 0;
    int rate = 30;
    // Guards stop, waiting, delivering, deliverer, lateNs, wokenLateNs and the making of the
    // thread.
    std::mutex mutex;
    // Signalled when a stop is asked, when the feed begins to wait for a sample's moment and when
    // a delivery ends, so each waiter tests its own condition.
    std::condition_variable wake;
    bool stop = false;
    // A sample is being handed out, by this thread (under mutex).
    bool delivering = false;
    // Lets a stop made from inside a sample's delivery recognise its own thread instead of waiting
    // for itself.
    std::thread::id deliverer;
    std::thread thread;
};

std::shared_ptr<CaptureSession> CaptureSession::make() { return std::shared_ptr<CaptureSession>(new CaptureSession()); }

CaptureSession::CaptureSession() : notificationQueue_(DispatchQueue::serial("CaptureSession.Notifications")) {}

CaptureSession::~CaptureSession() {
    std::unique_lock lock(mutex_);
    stopFeeds(lock);
    // Outputs can outlive the session. Their plain back pointer is cleared so that it does not
    // dangle and another session can accept them.
    for (auto& o : outputs_) o->session_ = nullptr;
}

bool CaptureSession::canSetSessionPreset(const std::string& preset) const {
    const PresetSize* p = findPreset(preset);
    if (!p) return false;
    std::lock_guard lock(mutex_);
    // Each video input needs a format of exactly the preset's size: a camera offering just 640x480
    // refuses a 1280x720 preset. With no video input, any preset in the table is accepted.
    for (auto& input : inputs_) {
        if (input->mediaType() != MediaType::Video) continue;
        const auto& formats = input->device()->formats();
        if (std::none_of(formats.begin(), formats.end(),
                         [&](const auto& f) { return f.width == p->width && f.height == p->height; }))
            return false;
    }
    return true;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
    // canSetSessionPreset locks mutex_ itself, so it must run before the lock below; one thread
    // cannot lock a std::mutex twice.
    if (!canSetSessionPreset(preset)) return;
    std::unique_lock lock(mutex_);
    // Setting the current preset again leaves the running feeds undisturbed.
    if (preset_ == preset) return;
    preset_ = preset;
    restartIfRunning(lock);
}

std::string CaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    if (!input) return false;
    std::lock_guard lock(mutex_);
    // A device can feed a session through one input at a time, even if wrapped in a second input
    // object.
    for (auto& i : inputs_)
        if (i == input || i->device() == input->device()) return false;
    if (input->mediaType() == MediaType::Video) {
        const PresetSize* p = findPreset(preset_);
        const auto& formats = input->device()->formats();
        // A preset name missing from the table puts no limit on the camera's formats.
        if (p && std::none_of(formats.begin(), formats.end(),
                              [&](const auto& f) { return f.width == p->width && f.height == p->height; }))
            return false;
    }
    return true;
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    if (!canAddInput(input)) return;
    std::unique_lock lock(mutex_);
    inputs_.push_back(input);
    // Connections come before the restart because makeFeed copies them into the new feeds' routes.
    rebuildConnectionsLocked();
    restartIfRunning(lock);
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    std::unique_lock lock(mutex_);
    auto it = std::find(inputs_.begin(), inputs_.end(), input);
    if (it == inputs_.end()) return;
    inputs_.erase(it);
    rebuildConnectionsLocked();
    restartIfRunning(lock);
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
    // A set session_ means the output already belongs to a session; it has to be removed there
    // first.
    if (!output || output->session_) return false;
    std::lock_guard lock(mutex_);
    return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
    if (!canAddOutput(output)) return;
    std::unique_lock lock(mutex_);
    output->session_ = this;
    outputs_.push_back(output);
    rebuildConnectionsLocked();
    restartIfRunning(lock);
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
    std::unique_lock lock(mutex_);
    auto it = std::find(outputs_.begin(), outputs_.end(), output);
    if (it == outputs_.end()) return;
    outputs_.erase(it);
    output->session_ = nullptr;
    {
        std::lock_guard c(output->connectionsMutex_);
        // With its connections gone, a still-image output answers later requests with an error
        // instead of waiting for a frame.
        output->connections_.clear();
    }
    restartIfRunning(lock);
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

void CaptureSession::attachPreviewLayer(const std::shared_ptr<CaptureVideoPreviewLayer>& layer) {
    std::unique_lock lock(mutex_);
    previews_.push_back(layer);
    rebuildConnectionsLocked();
    // A camera that no output used had no feed until now, so the new layer may need one started.
    restartIfRunning(lock);
}

void CaptureSession::detachPreviewLayer(const CaptureVideoPreviewLayer* layer) {
    std::unique_lock lock(mutex_);
    // Layers that no longer exist are swept out too. No restart is needed, because produce looks
    // up the layers afresh for each frame.
    std::erase_if(previews_, [&](const auto& w) {
        auto l = w.lock();
        return !l || l.get() == layer;
    });
}

void CaptureSession::rebuildConnectionsLocked() {
    // The first input of a type serves all outputs of that type; a second camera stays unconnected
    // until the first is removed.
    auto firstInput = [&](MediaType type) -> std::shared_ptr<CaptureDeviceInput> {
        for (auto& i : inputs_)
            if (i->mediaType() == type) return i;
        return nullptr;
    };
    for (auto& output : outputs_) {
        auto input = firstInput(output->mediaType());
        std::lock_guard c(output->connectionsMutex_);
        // A connection whose input is still the right one is kept, so its orientation, mirroring
        // and enabled state survive unrelated changes. A different input gets a new connection
        // with default settings.
        if (!output->connections_.empty() && input && output->connections_.front()->input() == input) continue;
        output->connections_.clear();
        if (input) output->connections_.push_back(std::make_shared<CaptureConnection>(input, output->mediaType()));
    }
    auto camera = firstInput(MediaType::Video);
    for (auto& weak : previews_) {
        auto layer = weak.lock();
        if (!layer) continue;
        auto current = layer->connection();
        if (current && camera && current->input() == camera) continue;
        // Without a camera the layer's connection is set to null.
        layer->setConnection(camera ? std::make_shared<CaptureConnection>(camera, MediaType::Video) : nullptr);
    }
}

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(mutex_);
    ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
    std::unique_lock lock(mutex_);
    // A commit without a matching begin is ignored, which keeps the depth from going below zero.
    if (configurationDepth_ == 0) return;
    // Only the outermost commit restarts. After two begins the first commit lowers the depth from
    // 2 to 1 and returns; the second reaches 0 and restarts once, however many changes were made.
    if (--configurationDepth_ > 0 || !pendingRestart_) return;
    pendingRestart_ = false;
    restartIfRunning(lock);
}

// Expects mutex_ held and returns with it held, but stopFeeds releases it in between, so other
// threads may change the session during the call.
void CaptureSession::restartIfRunning(std::unique_lock<std::mutex>& lock) {
    if (!running_) return;
    if (configurationDepth_ > 0) {
        pendingRestart_ = true;
        return;
    }
    stopFeeds(lock);
    startFeedsLocked();
}

void CaptureSession::startRunning() {
    std::unique_lock lock(mutex_);
    if (running_) return;
    running_ = true;
    startFeedsLocked();
}

void CaptureSession::stopRunning() {
    std::unique_lock lock(mutex_);
    running_ = false;
    // Passing false leaves the joining of threads to a worker; this call waits at most for samples
    // already being handed out.
    stopFeeds(lock, false);
}

void CaptureSession::applyPresetLocked() {
    const PresetSize* p = findPreset(preset_);
    if (!p) return;
    for (auto& input : inputs_) {
        auto device = input->device();
        if (device->mediaType() != MediaType::Video) continue;
        const auto active = device->activeFormat();
        // A device already at the preset's size is left alone, so a format picked by hand is not
        // replaced by the first one of that size in the list.
        if (active.width == p->width && active.height == p->height) continue;
        for (const auto& f : device->formats()) {
            if (f.width != p->width || f.height != p->height) continue;
            // If the device cannot be locked it keeps its format, and the feed then runs at that
            // size, since makeFeed reads the active format afterwards.
            if (device->lockForConfiguration()) {
                device->setActiveFormat(f);
                device->unlockForConfiguration();
            }
            break;
        }
    }
}

// Needs mutex_ held, as it reads outputs_. Everything openSource uses is copied here, so a later
// change to the device does not affect a source being opened on another thread.
std::shared_ptr<CaptureSession::Feed> CaptureSession::makeFeed(const std::shared_ptr<CaptureDeviceInput>& input) {
    auto feed = std::make_shared<Feed>();
    feed->input = input;
    const auto& device = *input->device();
    feed->camera = device.mediaType() == MediaType::Video;
    for (auto& output : outputs_)
        for (auto& c : output->connections())
            if (c->input() == input) feed->routes.emplace_back(output, c);
    feed->sourceFile = device.sourceFile();
    feed->deviceName = device.localizedName();
    feed->sourceKey = sourceKey(device);
    if (feed->camera) {
        const auto format = device.activeFormat();
        const MediaTime d = device.activeVideoMinFrameDuration();
        feed->width = format.width;
        feed->height = format.height;
        // Whole frames per second, rounded down: a duration of 1/30 gives 30 and 1001/30000 gives
        // 29. Without a usable duration the rate is 30.
        feed->rate = d.isValid() && d.value > 0 ? static_cast<int>(d.timescale / d.value) : 30;
    }
    return feed;
}

// A device without a file gets a generated pattern or tone; one with a file plays that file. The
// error pointer must not be null, because the log line below reads it.
bool CaptureSession::openSource(Feed& feed, std::string* error) {
    if (feed.camera) {
        feed.source = feed.sourceFile.empty()
                          ? media_detail::makePatternSource(feed.width, feed.height, feed.rate, error)
                          : media_detail::makeVideoFileSource(feed.sourceFile, feed.width, feed.height, error);
    } else {
        feed.source = feed.sourceFile.empty() ? media_detail::makeToneSource(error)
                                              : media_detail::makeAudioFileSource(feed.sourceFile, error);
    }
    if (feed.source) return true;
    logMessage(LogLevel::Warning, "Capture source of " + feed.deviceName + " failed: " + *error);
    return false;
}

void CaptureSession::startFeedsLocked() {
    // Must come before makeFeed, which takes the frame size from the device's active format.
    applyPresetLocked();
    const int64_t now = steadyNanoseconds();
    // Keeps timestamps rising over a restart. If manual steps ran ahead and the last sample was
    // stamped 90 s while the clock shows 80 s, the new feeds start 1 ns after 90 s.
    const int64_t base = std::max(now, nextBaseNs_.load());
    for (auto& input : inputs_) {
        // A source that failed to open is skipped on later starts, so each restart does not report
        // the same failure again.
        if (std::find(deadSources_.begin(), deadSources_.end(), sourceKey(*input->device())) != deadSources_.end())
            continue;
        bool used = false;
        for (auto& output : outputs_)
            for (auto& c : output->connections())
                if (c->input() == input) used = true;
        if (input->mediaType() == MediaType::Video)
            for (auto& w : previews_)
                if (auto l = w.lock(); l && l->connection() && l->connection()->input() == input) used = true;
        // An input that no output or preview layer is connected to gets no feed, and its source is
        // not opened.
        if (!used) continue;
        auto feed = makeFeed(input);
        feed->baseNs = base;
        feed->startSteadyNs = now;
        // In manual mode the source is opened at once on the caller's thread, so step() can use it
        // as soon as the start returns.
        if (manual_) {
            std::string error;
            if (!openSource(*feed, &error)) {
                deadSources_.push_back(feed->sourceKey);
                // Safe to call with mutex_ held, because it only queues the report.
                sourceDied(error);
                continue;
            }
            feeds_.push_back(feed);
            continue;
        }
        // A source takes a while to open (a filter graph to build, a file
        // to probe, a library to load the first time): it opens on the
        // feed's own thread, so that starting never holds the caller. Nor
        // does making that thread: a new thread waits for the loader's lock,
        // which a library being opened on another thread (the media
        // libraries, the GL driver) holds for as long as that takes, so a
        // worker makes it. A feed stopped before then gets no thread.
        feeds_.push_back(feed);
        DispatchQueue::global()->async([this, feed] {
            std::lock_guard l(feed->mutex);
            // stopFeeds sets stop under this same mutex, so it either comes first and no thread is
            // made, or finds a thread it can join.
            if (feed->stop) return;
            feed->thread = std::thread([this, feed] { feedThread(feed); });
        });
    }
}

void CaptureSession::feedThread(const std::shared_ptr<Feed>& feed) {
    std::string error;
    if (!openSource(*feed, &error)) {
        {
            std::lock_guard l(feed->mutex);
            if (feed->stop) return;  // stopped meanwhile: nothing to report
        }
        {
            // Taken after the feed's mutex has been released. stopFeeds locks a feed while holding
            // mutex_, so nesting them the other way round here could deadlock.
            std::lock_guard lock(mutex_);
            deadSources_.push_back(feed->sourceKey);
        }
        sourceDied(error);
        return;
    }
    // Its timeline starts when it can produce.
    const int64_t opened = steadyNanoseconds();
    feed->startSteadyNs = opened;
    // Time spent opening does not count as lateness: after a start at 10 s and an opening that
    // ends at 12 s, the sample at offset 0 is due at 12 s.
    feed->baseNs = std::max(opened, nextBaseNs_.load());
    runFeed(feed);
}

// Takes the lock held and gives it back held, but lets it go while waiting, so callers must not
// rely on what they read before the call.
void CaptureSession::stopFeeds(std::unique_lock<std::mutex>& lock, bool joinHere) {
    auto feeds = std::move(feeds_);
    feeds_.clear();
    // All feeds are told to stop before any is waited for, so they wind down together. The
    // notification ends a wait for a sample's moment early.
    for (auto& f : feeds) {
        std::lock_guard l(f->mutex);
        f->stop = true;
        f->wake.notify_all();
    }
    // Feed threads take mutex_ to find preview layers or to record a failure; waiting for them
    // with it held would deadlock.
    lock.unlock();
    if (!joinHere && !feeds.empty()) {
        // A sample being handed out is let finish (unless this very thread
        // hands it out); none follows. Ending the threads and closing their
        // sources (filter graphs and their threads) is left to a worker, so
        // that a stop on a busy machine does not hold its caller: the
        // threads still touch the session, which the worker keeps until
        // they end and then lets go on the main queue.
        const auto self = shared_from_this();
        for (auto& f : feeds) {
            std::unique_lock l(f->mutex);
            f->wake.wait(l, [&] { return !f->delivering || f->deliverer == std::this_thread::get_id(); });
        }
        DispatchQueue::global()->async([self, feeds = std::move(feeds)]() mutable {
            for (auto& f : feeds)
                if (f->thread.joinable()) f->thread.join();
            feeds.clear();
            // The empty block just carries the reference to the main queue, so if it is the last
            // one the session is destroyed there.
            DispatchQueue::main()->async([self] {});
        });
        lock.lock();
        return;
    }
    // A thread cannot join itself. When a restart is made from within a feed's own delivery, that
    // thread is detached instead and ends when runFeed next checks stop.
    for (auto& f : feeds)
        if (f->thread.joinable() && f->thread.get_id() != std::this_thread::get_id()) f->thread.join();
        else if (f->thread.joinable()) f->thread.detach();
    lock.lock();
}

void CaptureSession::runFeed(const std::shared_ptr<Feed>& feed) {
    for (;;) {
        {
            std::lock_guard l(feed->mutex);
            if (feed->stop) return;
        }
        if (!produce(*feed)) return;
    }
}

// Takes one sample from the source, waits for its moment in real time, stamps it with host time
// and hands it to outputs and layers. False means the feed was stopped or its source has ended,
// and the caller must not go on with it.
bool CaptureSession::produce(Feed& feed) {
    std::string error;
    auto sample = feed.source->next(&error);
    // A null sample ends the feed whether the source failed or merely ran out; without an error
    // text a general message is reported.
    if (!sample) {
        sourceDied(error.empty() ? "The capture source stopped" : error);
        return false;
    }
    // The source's own time in nanoseconds: 3 at a timescale of 30 becomes 100000000.
    int64_t offset = sample->presentationTime.convertScale(kHostTimescale).value;
    if (manual_) {
        std::lock_guard l(feed.mutex);
        // Manual mode does not wait, so a stall shows only as a later timestamp.
        offset += feed.lateNs;
    } else {
        // Real time: each sample leaves when its moment has come. A sample
        // made later than that by more than its own length carries the time
        // it was really captured, as a sensor that cannot keep up would, so
        // sound and picture stay on one clock. A file's samples keep the
        // file's own times however late they are made: its picture and its
        // sound were taken together, and lateness the one feed meets and the
        // other does not would part them (a stall asked still holds it).
        std::unique_lock l(feed.mutex);
        const int64_t target = offset + feed.lateNs;
        const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(feed.startSteadyNs + target));
        feed.waiting = true;
        // Wakes wakeLateForTesting, which waits for the feed to get here.
        feed.wake.notify_all();
        // Returns true only when stop was set; reaching the due moment gives false. A moment
        // already past does not block.
        const bool stopped = feed.wake.wait_until(l, due, [&] { return feed.stop; });
        feed.waiting = false;
        if (stopped) return false;
        const MediaTime length = sample->totalDuration();
        const int64_t lengthNs = length.isValid() ? length.convertScale(kHostTimescale).value : kHostTimescale / 30;
        const int64_t actual = steadyNanoseconds() - feed.startSteadyNs + std::exchange(feed.wokenLateNs, 0);
        // For frames of 33 ms, one due at 100 ms and sent at 120 ms keeps the stamp 100. Sent at
        // 180 ms it is 80 ms late, so lateNs grows by 80, the stamp becomes 180 and the next frame
        // is due at about 213 ms.
        if (actual - target > lengthNs && feed.sourceFile.empty())
            feed.lateNs += actual - target;  // a stall asked meanwhile stays
        offset += feed.lateNs;
    }
    {
        // From here the sample goes out: a stop waits for it, or it is not sent.
        std::lock_guard l(feed.mutex);
        // Checked again because a stop may have come after the wait released the mutex. Setting
        // delivering in the same locked step leaves a stop no gap in which to miss this sample.
        if (feed.stop) return false;
        feed.delivering = true;
        feed.deliverer = std::this_thread::get_id();
    }
    // Clears the flag on every way out, exceptions included; a stop waiting for this delivery
    // would otherwise not wake.
    struct Delivered {
        Feed& feed;
        ~Delivered() {
            std::lock_guard l(feed.mutex);
            feed.delivering = false;
            feed.wake.notify_all();
        }
    } delivered{feed};
    sample->presentationTime = MediaTime::make(feed.baseNs + offset, kHostTimescale);
    ++feed.produced;
    feed.latestNs = feed.baseNs + offset;
    int64_t seen = nextBaseNs_.load();
    // Raises nextBaseNs_ to one past this timestamp and does not lower it. Feeds on other threads
    // do the same, and a failed exchange reloads seen, so the loop ends once either has stored a
    // value high enough.
    while (seen < feed.baseNs + offset + 1 && !nextBaseNs_.compare_exchange_weak(seen, feed.baseNs + offset + 1)) {
    }
    // Enabled is read for each sample, so switching a connection off needs no restart. No lock is
    // held here, which lets an output call back into the session.
    for (auto& [output, connection] : feed.routes)
        if (connection->isEnabled()) output->deliver(sample, connection);
    if (feed.camera) {
        std::vector<std::shared_ptr<CaptureVideoPreviewLayer>> layers;
        {
            // The layers are gathered under the lock but shown after it is released; the shared
            // pointers keep them alive until then.
            std::lock_guard lock(mutex_);
            for (auto& w : previews_)
                if (auto l = w.lock(); l && l->connection() && l->connection()->input() == feed.input)
                    layers.push_back(l);
        }
        for (auto& l : layers) l->show(sample);
    }
    return true;
}

// The shared pointer keeps the feed usable even if a restart replaces it in the meantime; callers
// find out through its stop flag.
std::shared_ptr<CaptureSession::Feed> CaptureSession::runningFeed(MediaType type) const {
    std::lock_guard lock(mutex_);
    if (!running_) return nullptr;
    std::shared_ptr<Feed> feed;
    for (auto& f : feeds_)
        if (f->input->mediaType() == type) feed = f;
    return feed;
}

// Produces on the calling thread, so the samples have been handed to the outputs on return, though
// delegates may still have them queued. False can come after part of the count has gone out.
bool CaptureSession::step(MediaType type, int count) {
    const std::shared_ptr<Feed> feed = runningFeed(type);
    if (!feed) return false;
    for (int i = 0; i < count; ++i) {
        {
            std::lock_guard l(feed->mutex);
            if (feed->stop) return false;
        }
        if (!produce(*feed)) return false;
    }
    return true;
}

MediaTime CaptureSession::hostTime() const {
    return manual_ ? MediaTime::invalid() : MediaTime::make(steadyNanoseconds(), kHostTimescale);
}

MediaTime CaptureSession::latestSampleTime(MediaType type) const {
    const std::shared_ptr<Feed> feed = runningFeed(type);
    // A negative value stands for no running feed or no sample yet, and becomes an invalid time.
    const int64_t latest = feed ? feed->latestNs.load() : -1;
    return latest < 0 ? MediaTime::invalid() : MediaTime::make(latest, kHostTimescale);
}

bool CaptureSession::stall(MediaType type, MediaTime length) {
    if (!length.isValid() || length < MediaTime::zero()) return false;
    const std::shared_ptr<Feed> feed = runningFeed(type);
    if (!feed) return false;
    std::lock_guard l(feed->mutex);
    // Stalls add up and hold for all later samples: two of 200 ms shift the timeline by 400 ms.
    feed->lateNs += length.convertScale(kHostTimescale).value;
    return true;
}

bool CaptureSession::wakeLateForTesting(MediaType type, MediaTime by) {
    if (!by.isValid() || by < MediaTime::zero()) return false;
    const std::shared_ptr<Feed> feed = runningFeed(type);
    if (!feed) return false;
    std::unique_lock l(feed->mutex);
    // Waits up to ten seconds for the feed to be waiting on a sample. The mutex is held again
    // afterwards, so the feed cannot leave its wait before the lateness is added. Manual feeds do
    // not wait, so this is skipped for them.
    if (!manual_ && !feed->wake.wait_for(l, std::chrono::seconds(10), [&] { return feed->waiting || feed->stop; }))
        return false;
    feed->wokenLateNs += by.convertScale(kHostTimescale).value;
    return true;
}

void CaptureSession::sourceDied(const std::string& message) {
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    // Queued because callers may hold mutex_ or be the feed thread itself, while stopRunning locks
    // mutex_. The weak pointer means a pending report does not keep the session alive.
    notificationQueue_->async([weak, message] {
        auto self = weak.lock();
        if (!self) return;
        // Stops every feed, not just the failed one, and does so before posting, so observers find
        // the session already stopped.
        self->stopRunning();
        NotificationCenter::defaultCenter().post(AVCaptureSessionRuntimeErrorNotification, self,
                                                 {{AVCaptureSessionErrorKey, message}});
    });
}

void CaptureSession::waitForNotifications() {
    // The queue is serial, so an empty block run to completion means the reports queued before it
    // are done.
    notificationQueue_->sync([] {});
}

}  // namespace qv
