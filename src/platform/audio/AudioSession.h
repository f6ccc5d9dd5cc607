#pragma once
// The application's shared audio session: category, mode, activation, output
// route and the inputs a device offers. The hardware runs at 44.1 kHz; the
// routes a test plugs in stand for headsets and Bluetooth devices.
#include <mutex>
#include <string>
#include <vector>

namespace qv {

class AudioSession {
public:
    static constexpr const char* CategoryAmbient = "AVAudioSessionCategoryAmbient";
    static constexpr const char* CategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
    static constexpr const char* CategoryPlayback = "AVAudioSessionCategoryPlayback";
    static constexpr const char* CategoryRecord = "AVAudioSessionCategoryRecord";
    static constexpr const char* CategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
    static constexpr const char* CategoryAudioProcessing = "AVAudioSessionCategoryAudioProcessing";

    // Output ports.
    static constexpr const char* PortBuiltInReceiver = "Receiver";
    static constexpr const char* PortBuiltInSpeaker = "Speaker";
    static constexpr const char* PortHeadphones = "Headphones";
    static constexpr const char* PortBluetoothHFP = "BluetoothHFP";
    static constexpr const char* PortBluetoothA2DP = "BluetoothA2DPOutput";
    static constexpr const char* PortBluetoothLE = "BluetoothLE";
    static constexpr const char* PortBuiltInMic = "MicrophoneBuiltIn";
    static constexpr const char* PortHeadsetMic = "MicrophoneWired";

    // Posted on the posting thread when a route is plugged in or out; the
    // object is the session, userInfo "reason" holds "newDeviceAvailable" or
    // "oldDeviceUnavailable".
    static constexpr const char* RouteChangeNotification = "AVAudioSessionRouteChangeNotification";
    static constexpr const char* InterruptionNotification = "AVAudioSessionInterruptionNotification";
    // userInfo of an interruption: its type (1 began, 0 ended) and, when it
    // ended, the option value (1: the session may resume).
    static constexpr const char* InterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
    static constexpr const char* InterruptionOptionKey = "AVAudioSessionInterruptionOptionKey";
    static constexpr unsigned InterruptionTypeBegan = 1;
    static constexpr unsigned InterruptionTypeEnded = 0;
    static constexpr unsigned InterruptionOptionShouldResume = 1;

    // Category options.
    static constexpr unsigned CategoryOptionMixWithOthers = 1;
    static constexpr unsigned CategoryOptionDuckOthers = 2;
    static constexpr unsigned CategoryOptionAllowBluetooth = 4;
    static constexpr unsigned CategoryOptionDefaultToSpeaker = 8;

    // Modes.
    static constexpr const char* ModeDefault = "AVAudioSessionModeDefault";
    static constexpr const char* ModeVoiceChat = "AVAudioSessionModeVoiceChat";
    static constexpr const char* ModeVideoChat = "AVAudioSessionModeVideoChat";
    static constexpr const char* ModeVideoRecording = "AVAudioSessionModeVideoRecording";

    struct PortDescription {
        std::string portType;
        std::string portName;
        bool operator==(const PortDescription&) const = default;
    };
    struct RouteDescription {
        std::vector<PortDescription> inputs;
        std::vector<PortDescription> outputs;
    };

    static AudioSession& sharedInstance();

    // Each returns false (and changes nothing) when the session refuses. A
    // category or options that differ from the current ones end an output
    // override.
    bool setCategory(const std::string& category, unsigned options = 0);
    bool setMode(const std::string& mode);
    bool setActive(bool active);
    // Sends playback to the loudspeaker (true) or back to the route's default.
    bool overrideOutputToSpeaker(bool speaker);

    std::string category() const;
    unsigned categoryOptions() const;
    std::string mode() const;
    bool isActive() const;
    bool isOutputOverriddenToSpeaker() const;
    double sampleRate() const { return 44100.0; }

    // The current output port: the override, else a plugged headset, else
    // Bluetooth, else the receiver (play-and-record) or the speaker.
    std::string currentOutputPort() const;
    std::vector<std::string> availableInputs() const;
    // The route in use: its one output (currentOutputPort) and, in a
    // recording category, its input.
    RouteDescription currentRoute() const;
    // Whether any input can record (false: the device stand-in has none).
    bool isInputAvailable() const;
    // The device's model name ("iPhone", "iPad", "iPod touch") from its machine identifier.
    static std::string deviceModel();

    // Device stand-ins: plug a wired headset or a Bluetooth device in or out.
    void setHeadsetPluggedIn(bool plugged);
    void setBluetoothConnected(bool connected);
    // Device stand-in: a device without any microphone.
    void setInputAvailable(bool available);
    bool isHeadsetPluggedIn() const;
    bool isBluetoothConnected() const;

    // Device stand-ins: another application (a call, an alarm) takes the
    // sound and gives it back. Each posts InterruptionNotification with the
    // session as its object, on the calling thread; the end carries the
    // should-resume option when asked.
    void beginInterruption();
    void endInterruption(bool shouldResume);

    // Makes a later call refuse (tests of what callers do on refusal).
    void setRefusesActivation(bool refuses);
    void setRefusesCategory(bool refuses);

    // Back to the start state (inactive, solo ambient, nothing plugged).
    void reset();

private:
    AudioSession() = default;
    mutable std::mutex mutex_;
    std::string category_ = CategorySoloAmbient;
    unsigned options_ = 0;
    std::string mode_ = "AVAudioSessionModeDefault";
    bool active_ = false;
    bool speakerOverride_ = false;
    bool headset_ = false;
    bool bluetooth_ = false;
    bool refuseActivation_ = false;
    bool refuseCategory_ = false;
    bool inputAvailable_ = true;
};

}  // namespace qv
