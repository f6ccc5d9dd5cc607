// The sound device, kept apart from the outputs' choice: only a process that
// shows a window reports it (setWindowShown), and only such a process links
// this file and with it SDL. One that draws and exports without a window
// never loads SDL's libraries.
//
// Every call into SDL's audio is made on one worker thread of its own:
// opening a device connects to the sound server, and closing one waits for
// SDL's audio thread, which waits for the server; a server that stalls or
// never answers holds the worker for as long, never the caller. The worker
// starts and stops SDL's audio part alone (SDL_AudioInit, SDL_AudioQuit),
// not through SDL_InitSubSystem, whose counts of started parts and start of
// the event queue the window's thread shares when it starts or ends its
// window.
//
// While outputs play, the worker looks at their devices a few times a
// second: a device that lost its sound server (killed, restarted) is closed
// and its output plays into the null output, at the device's pace, until a
// device opens again on the same driver, which the worker tries every
// second; so a server that came back is heard again, where the sound had
// been by then.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioOutput.h"
#include "platform/base/Log.h"

namespace qv {

namespace {

constexpr uint32_t kDeviceFrames = 4096;
using Clock = std::chrono::steady_clock;
// How often the worker looks at the devices that play, and how often it
// tries to open a device for an output that plays into the null output.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);
constexpr auto kRetryInterval = std::chrono::seconds(1);

// What a device output shares with the worker and with the thread that pulls
// its sound (SDL's audio thread, or the null output's standing in for it).
struct DeviceLink {
    std::mutex mutex;
    AudioOutput::Source source;  // empty once stopped
    std::atomic<bool> fellBack{false};
    // What the device holds before the slice being pulled, in seconds (see
    // AudioOutput::delay): SDL's audio thread's own while it pulls.
    std::atomic<double> ahead{0};
    // The seconds of sound a device holds when it asks for more (the worker
    // sets it before the device starts pulling).
    std::atomic<double> deviceSeconds{0};
    // The worker's own: the open device, or the null output standing in for
    // it (neither before it opens and after it closes).
    SDL_AudioDeviceID device = 0;
    std::unique_ptr<AudioOutput> standIn;
    // SDL's audio thread's own.
    float left[AudioOutput::kSliceFrames] = {};
    float right[AudioOutput::kSliceFrames] = {};

    // The source's slices, or silence once it was let go.
    void pull(float* l, float* r, uint32_t frames) {
        std::lock_guard<std::mutex> lock(mutex);
        if (source) return source(l, r, frames);
        std::fill_n(l, frames, 0.0f);
        std::fill_n(r, frames, 0.0f);
    }
};

// The thread every SDL audio call is made on, in the order asked. It is never
// joined: a server that does not answer may hold it while the process ends.
class AudioWorker {
public:
    static AudioWorker& shared() {
        static auto* worker = new AudioWorker();
        return *worker;
    }

    void post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    void open(const std::shared_ptr<DeviceLink>& link);
    void close(const std::shared_ptr<DeviceLink>& link);

private:
    AudioWorker() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                const auto ready = [&] { return !tasks_.empty(); };
                if (playing_.empty()) wake_.wait(lock, ready);
                else wake_.wait_until(lock, nextWatch_, ready);
                if (!tasks_.empty()) {
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                }
            }
            if (task) task();
            if (!playing_.empty() && Clock::now() >= nextWatch_) {
                watch();
                nextWatch_ = Clock::now() + kWatchInterval;
            }
        }
    }

    SDL_AudioDeviceID openDevice(DeviceLink& link, std::string& error);
    // Opens a device for a playing link, or plays it into the null output.
    void connect(DeviceLink& link);
    // Closes the devices that lost their server and tries again, at most
    // every kRetryInterval, for the links in the null output.
    void watch();
    // SDL's audio part started afresh: it finds the sound server again (its
    // connection to a server that restarted is dead) and chooses its driver
    // again. Only while no device is open.
    void restartAudio() {
        if (started_) SDL_AudioQuit();
        started_ = false;
        restartWanted_ = false;
    }

    // The sound driver and server the environment asks for.
    static std::string asked() {
        std::string names;
        for (const char* name : {"SDL_AUDIODRIVER", "PULSE_SERVER"}) {
            const char* value = SDL_getenv(name);
            names += std::string(value ? value : "") + '\n';
        }
        return names;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    // The worker thread's own.
    std::vector<std::shared_ptr<DeviceLink>> playing_;  // opened and not yet closed
    Clock::time_point nextWatch_;
    Clock::time_point nextRetry_;
    bool started_ = false;        // SDL's audio part is started
    bool restartWanted_ = false;  // a device lost its server: start afresh before the next open
    bool failing_ = false;        // the last open failed (logged once until one succeeds)
    int open_ = 0;                // devices open
    std::string askedAtStart_;    // asked() when SDL's audio part started
    std::string driver_;          // SDL's driver the last device opened on
};

SDL_AudioDeviceID AudioWorker::openDevice(DeviceLink& link, std::string& error) {
    // The audio part of SDL stays started between devices: letting it go
    // waits for its device-watching thread, up to a tenth of a second.
    if (!started_) {
        // A driver that played is the one tried again (a sound server that
        // went away is waited for, not swapped for another driver), unless
        // the environment names one.
        const char* name = SDL_getenv("SDL_AUDIODRIVER");
        const bool named = name && *name;
        if (SDL_AudioInit(!named && !driver_.empty() ? driver_.c_str() : nullptr) != 0) {
            error = std::string("cannot start SDL audio: ") + SDL_GetError();
            return 0;
        }
        started_ = true;
        askedAtStart_ = asked();
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(AudioOutput::kSampleRate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // SDL asks the server for a buffer of this many frames: 93 ms, so that
    // a busy machine's late slice does not break the sound off (the
    // picture follows the sound heard, so the buffer's length costs no
    // sync).
    want.samples = static_cast<Uint16>(kDeviceFrames);
    want.callback = [](void* userdata, Uint8* stream, int length) {
        // SDL's audio thread: the source's planes interleaved into SDL's buffer.
        auto* self = static_cast<DeviceLink*>(userdata);
        auto* out = reinterpret_cast<float*>(stream);
        uint32_t frames = static_cast<uint32_t>(length) / (2 * sizeof(float));
        // The device asks for a buffer when it holds about one: each slice of
        // it is heard after that and after the slices before it.
        double ahead = self->deviceSeconds.load(std::memory_order_relaxed);
        while (frames > 0) {
            const uint32_t slice = std::min(frames, AudioOutput::kSliceFrames);
            self->ahead.store(ahead, std::memory_order_relaxed);
            ahead += slice / AudioOutput::kSampleRate;
            self->pull(self->left, self->right, slice);
            for (uint32_t i = 0; i < slice; ++i) {
                *out++ = self->left[i];
                *out++ = self->right[i];
            }
            frames -= slice;
        }
    };
    want.userdata = &link;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) error = std::string("cannot open the sound device: ") + SDL_GetError();
    // SDL's PulseAudio driver fills a buffer while the server still holds
    // about three quarters of one (bench/av-sync measures it).
    else link.deviceSeconds = (have.samples > 0 ? have.samples : kDeviceFrames) * 0.75 / AudioOutput::kSampleRate;
    return id;
}

void AudioWorker::open(const std::shared_ptr<DeviceLink>& link) {
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (!link->source) return;  // stopped before its turn: nothing to open
    }
    if (playing_.empty()) nextWatch_ = Clock::now() + kWatchInterval;
    playing_.push_back(link);
    connect(*link);
}

void AudioWorker::connect(DeviceLink& link) {
    // The driver or the server asked for changed (the person's settings):
    // SDL reads them when its audio part starts.
    if (open_ == 0 && started_ && asked() != askedAtStart_) restartWanted_ = true;
    if (restartWanted_ && open_ == 0) restartAudio();
    std::string error;
    SDL_AudioDeviceID id = openDevice(link, error);
    if (id == 0 && open_ == 0) {
        // The server may be back after it went away: once more, afresh.
        restartAudio();
        id = openDevice(link, error);
    }
    if (id == 0) {
        if (!failing_) logMessage(LogLevel::Warning, "AudioOutput: " + error + "; playing into the null output");
        failing_ = true;
        restartWanted_ = true;
        link.fellBack = true;
        nextRetry_ = Clock::now() + kRetryInterval;
        if (!link.standIn) {
            DeviceLink* raw = &link;  // the stand-in is stopped before the link goes
            link.standIn = AudioOutput::makeNull();
            link.standIn->start([raw](float* l, float* r, uint32_t frames) { raw->pull(l, r, frames); });
        }
        return;
    }
    if (failing_) logMessage(LogLevel::Info, "AudioOutput: the sound device plays again");
    failing_ = false;
    // The device opened paused: the stand-in lets go of the link before the
    // device pulls from it.
    if (link.standIn) {
        link.standIn->stop();
        link.standIn.reset();
    }
    link.fellBack = false;
    if (const char* name = SDL_GetCurrentAudioDriver()) driver_ = name;
    link.device = id;
    ++open_;
    SDL_PauseAudioDevice(id, 0);
}

void AudioWorker::watch() {
    const bool retry = Clock::now() >= nextRetry_;
    for (const auto& link : playing_) {
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            if (!link->source) continue;  // stopped: its close is on its way
        }
        if (link->device != 0) {
            // SDL reports a device whose server went away stopped.
            if (SDL_GetAudioDeviceStatus(link->device) != SDL_AUDIO_STOPPED) continue;
            logMessage(LogLevel::Warning, "AudioOutput: the sound device was lost; playing into the null output");
            failing_ = true;
            SDL_CloseAudioDevice(link->device);
            link->device = 0;
            --open_;
            restartWanted_ = true;
            connect(*link);
        } else if (retry && link->standIn && !driver_.empty()) {
            // Only where a device played before: one that never opened is
            // tried again by the next output.
            connect(*link);
        }
    }
}

void AudioWorker::close(const std::shared_ptr<DeviceLink>& link) {
    playing_.erase(std::remove(playing_.begin(), playing_.end(), link), playing_.end());
    if (link->device != 0) {
        // A device whose server went away is reported stopped.
        if (SDL_GetAudioDeviceStatus(link->device) == SDL_AUDIO_STOPPED) restartWanted_ = true;
        SDL_CloseAudioDevice(link->device);  // waits for SDL's audio thread
        link->device = 0;
        --open_;
    }
    if (link->standIn) {
        link->standIn->stop();
        link->standIn.reset();
    }
}

// The sound device through SDL2: stereo 32-bit float at 44.1 kHz, which SDL
// converts to whatever the device takes. The device is opened when the output
// starts and closed when it stops, both on the worker; meanwhile the output
// lets go of its source at once.
class SdlAudioOutput final : public AudioOutput {
public:
    ~SdlAudioOutput() override { stop(); }

    AudioOutputKind kind() const override {
        return link_->fellBack.load() ? AudioOutputKind::Null : AudioOutputKind::Device;
    }

    double delay() const override {
        // Only asked from within the source, which runs under the link's
        // lock, before stop() can swap the link.
        // The null output standing in for a lost device: heard as pulled.
        return link_->fellBack.load() ? 0.0 : link_->ahead.load(std::memory_order_relaxed);
    }

    bool start(Source source) override {
        if (started_ || !source) return false;
        started_ = true;
        {
            std::lock_guard<std::mutex> lock(link_->mutex);
            link_->source = std::move(source);
        }
        AudioWorker::shared().post([link = link_] { AudioWorker::shared().open(link); });
        return true;
    }

    void stop() override {
        if (!started_) return;
        started_ = false;
        Source gone;
        {
            // Taken between two slices: once it is let go, it is not called.
            std::lock_guard<std::mutex> lock(link_->mutex);
            gone = std::move(link_->source);
            link_->source = nullptr;
        }
        AudioWorker::shared().post([link = link_] { AudioWorker::shared().close(link); });
        // A start after this opens a device of its own.
        link_ = std::make_shared<DeviceLink>();
    }

private:
    std::shared_ptr<DeviceLink> link_ = std::make_shared<DeviceLink>();
    bool started_ = false;
};

std::unique_ptr<AudioOutput> makeSdlDevice() { return std::make_unique<SdlAudioOutput>(); }

}  // namespace

void AudioOutput::setWindowShown(bool shown) { choose(shown, &makeSdlDevice); }

}  // namespace qv
