/*
 * Keeps the session's settings in plain fields under one mutex and works out the route from them
 * on demand. The route is not stored: currentOutputPort() and availableInputs() derive it from the
 * override, the plugged devices and the category, and currentRoute() joins the two. Plugging
 * changes and interruptions are also posted through the NotificationCenter, outside the lock, so
 * that an observer may query the session from its handler. Interruptions are announcements only
 * and leave the fields, the active flag included, as they are.
 */
#include "platform/audio/AudioSession.h"

#include "platform/base/DeviceProfile.h"
#include "platform/base/NotificationCenter.h"

#include <any>
#include <map>

namespace qv {

AudioSession& AudioSession::sharedInstance() {
    // Allocated once and not deleted, so the session stays usable while other static objects are
    // destroyed at exit.
    static AudioSession* session = new AudioSession();
    return *session;
}

bool AudioSession::setCategory(const std::string& category, unsigned options) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested before the first assignment, so a refused call leaves the category, the options and
    // the speaker override untouched.
    if (refuseCategory_ || category.empty()) return false;
    // A new category or new options end an output override, as on the phone.
    if (category != category_ || options != options_) speakerOverride_ = false;
    category_ = category;
    options_ = options;
    return true;
}

bool AudioSession::setMode(const std::string& mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode.empty()) return false;
    mode_ = mode;
    return true;
}

bool AudioSession::setActive(bool active) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only activation can be refused; a session can be deactivated even while the refusal flag is
    // set.
    if (active && refuseActivation_) return false;
    active_ = active;
    return true;
}

bool AudioSession::overrideOutputToSpeaker(bool speaker) {
    std::lock_guard<std::mutex> lock(mutex_);
    speakerOverride_ = speaker;
    return true;
}

std::string AudioSession::category() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return category_;
}
unsigned AudioSession::categoryOptions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return options_;
}
std::string AudioSession::mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}
bool AudioSession::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}
bool AudioSession::isOutputOverriddenToSpeaker() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return speakerOverride_;
}

std::string AudioSession::currentOutputPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (speakerOverride_) return PortBuiltInSpeaker;
    if (headset_) return PortHeadphones;
    if (bluetooth_) return PortBluetoothHFP;
    // With nothing plugged in and no override the category decides: play-and-record gives the
    // receiver, every other category the speaker.
    return category_ == CategoryPlayAndRecord ? PortBuiltInReceiver : PortBuiltInSpeaker;
}

std::vector<std::string> AudioSession::availableInputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> inputs;
    if (!inputAvailable_) return inputs;
    // The order matters to currentRoute(), which takes the last entry: the built-in microphone
    // comes first so that a plugged device wins over it.
    inputs.push_back(PortBuiltInMic);
    if (headset_) inputs.push_back(PortHeadsetMic);
    if (bluetooth_) inputs.push_back(PortBluetoothHFP);
    return inputs;
}

AudioSession::RouteDescription AudioSession::currentRoute() const {
    RouteDescription route;
    // Called without holding mutex_: the getters used here each lock it themselves, and a
    // std::mutex must not be locked twice by one thread.
    const std::string out = currentOutputPort();
    const std::string names[][2] = {{PortBuiltInSpeaker, "Speaker"},       {PortBuiltInReceiver, "Receiver"},
                                    {PortHeadphones, "Headphones"},        {PortBluetoothHFP, "Bluetooth"},
                                    {PortBuiltInMic, "iPhone Microphone"}, {PortHeadsetMic, "Headset Microphone"}};
    auto named = [&](const std::string& type) {
        for (const auto& n : names)
            if (n[0] == type) return PortDescription{type, n[1]};
        // A port type without an entry in the table serves as its own display name.
        return PortDescription{type, type};
    };
    route.outputs.push_back(named(out));
    const std::string cat = category();
    if (cat == CategoryPlayAndRecord || cat == CategoryRecord) {
        const auto inputs = availableInputs();
        // With only a headset plugged in, the list is built-in microphone, then headset
        // microphone, and the route records from the latter. An empty list leaves the route
        // without an input.
        if (!inputs.empty()) route.inputs.push_back(named(inputs.back()));
    }
    return route;
}

bool AudioSession::isInputAvailable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputAvailable_;
}

void AudioSession::setInputAvailable(bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    inputAvailable_ = available;
}

std::string AudioSession::deviceModel() {
    const std::string machine = DeviceProfile::current().machine;
    if (machine.starts_with("iPad")) return "iPad";
    if (machine.starts_with("iPod")) return "iPod touch";
    if (machine.starts_with("iPhone")) return "iPhone";
    // An identifier with none of these prefixes is returned whole.
    return machine;
}

namespace {
void postRouteChange(AudioSession* session, bool available) {
    std::map<std::string, std::any> info;
    // Stored as a std::string, not as a character pointer, so an observer must any_cast it to
    // std::string.
    info["reason"] = std::string(available ? "newDeviceAvailable" : "oldDeviceUnavailable");
    NotificationCenter::defaultCenter().post(AudioSession::RouteChangeNotification, session, info);
}
}  // namespace

void AudioSession::setHeadsetPluggedIn(bool plugged) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting the state it already has posts nothing; observers hear of real changes only.
        if (headset_ == plugged) return;
        headset_ = plugged;
    }
    postRouteChange(this, plugged);
}

void AudioSession::setBluetoothConnected(bool connected) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bluetooth_ == connected) return;
        bluetooth_ = connected;
    }
    postRouteChange(this, connected);
}

bool AudioSession::isHeadsetPluggedIn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return headset_;
}
bool AudioSession::isBluetoothConnected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bluetooth_;
}

void AudioSession::setRefusesActivation(bool refuses) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseActivation_ = refuses;
}
void AudioSession::setRefusesCategory(bool refuses) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseCategory_ = refuses;
}

void AudioSession::beginInterruption() {
    NotificationCenter::defaultCenter().post(InterruptionNotification, this,
                                             {{InterruptionTypeKey, InterruptionTypeBegan}});
}

void AudioSession::endInterruption(bool shouldResume) {
    // The option key is present in both cases, with the value 0 when the session should not
    // resume.
    NotificationCenter::defaultCenter().post(
        InterruptionNotification, this,
        {{InterruptionTypeKey, InterruptionTypeEnded},
         {InterruptionOptionKey, shouldResume ? InterruptionOptionShouldResume : 0u}});
}

void AudioSession::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // These values repeat the member initialisers in the header and must change along with them.
    // Unlike unplugging through the setters, clearing the plugged devices here posts no route
    // change.
    category_ = CategorySoloAmbient;
    options_ = 0;
    mode_ = "AVAudioSessionModeDefault";
    active_ = speakerOverride_ = headset_ = bluetooth_ = false;
    refuseActivation_ = refuseCategory_ = false;
    inputAvailable_ = true;
}

}  // namespace qv
