// The sound device, kept apart from the outputs' choice: only a process that
// shows a window reports it (setWindowShown), and only such a process links
// this file and with it SDL. One that draws and exports without a window
// never loads SDL's libraries.
#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/audio/AudioOutput.h"

namespace qv {

namespace {

// The sound device through SDL2: stereo 32-bit float at 44.1 kHz, which SDL
// converts to whatever the device takes. SDL calls back on its own audio
// thread with interleaved samples; the source fills planes that are then
// interleaved into SDL's buffer.
class SdlAudioOutput final : public AudioOutput {
public:
    // Opens the device, paused; null with the reason when it cannot.
    static std::unique_ptr<SdlAudioOutput> open(std::string& error) {
        // The audio part of SDL starts once and stays: letting it go waits
        // for its device-watching thread, up to a tenth of a second, on
        // every stop of a preview. (Outputs are made one at a time, under
        // the choice's lock.)
        static bool started = false;
        if (!started) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                error = std::string("cannot start SDL audio: ") + SDL_GetError();
                return nullptr;
            }
            started = true;
        }
        std::unique_ptr<SdlAudioOutput> output(new SdlAudioOutput());
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(kSampleRate);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = static_cast<Uint16>(kSliceFrames);
        want.callback = &SdlAudioOutput::callback;
        want.userdata = output.get();
        SDL_AudioSpec have{};
        output->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (output->device_ == 0) {
            error = std::string("cannot open the sound device: ") + SDL_GetError();
            return nullptr;
        }
        return output;
    }

    ~SdlAudioOutput() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for SDL's audio thread
    }

    AudioOutputKind kind() const override { return AudioOutputKind::Device; }

    bool start(Source source) override {
        if (device_ == 0 || started_) return false;
        source_ = std::move(source);
        started_ = true;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void stop() override {
        if (!started_) return;
        // Pausing takes the device's lock, which SDL holds around every
        // callback: once it returns, the source is not called any more.
        SDL_PauseAudioDevice(device_, 1);
        started_ = false;
    }

private:
    SdlAudioOutput() = default;

    static void SDLCALL callback(void* userdata, Uint8* stream, int length) {
        auto* self = static_cast<SdlAudioOutput*>(userdata);
        auto* out = reinterpret_cast<float*>(stream);
        uint32_t frames = static_cast<uint32_t>(length) / (2 * sizeof(float));
        while (frames > 0) {
            const uint32_t slice = std::min(frames, kSliceFrames);
            self->source_(self->left_, self->right_, slice);
            for (uint32_t i = 0; i < slice; ++i) {
                *out++ = self->left_[i];
                *out++ = self->right_[i];
            }
            frames -= slice;
        }
    }

    SDL_AudioDeviceID device_ = 0;
    bool started_ = false;
    Source source_;
    float left_[kSliceFrames] = {};
    float right_[kSliceFrames] = {};
};

std::unique_ptr<AudioOutput> openSdlDevice(std::string& error) { return SdlAudioOutput::open(error); }

}  // namespace

void AudioOutput::setWindowShown(bool shown) { choose(shown, &openSdlDevice); }

}  // namespace qv
