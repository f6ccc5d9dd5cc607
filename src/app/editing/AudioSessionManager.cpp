/*
 * Steers the shared audio session by named routes and keeps track of which output devices can be
 * offered. A request goes from setAudioRoute to a reconfiguration of the session, then to the
 * output override, and is announced by notification. Detection and route changes feed the headset
 * and Bluetooth flags, from which the device list is built and cached. The foreground and
 * background observers run from construction on, while those for route changes and interruptions
 * exist between start and stop.
 */
#include "app/editing/AudioSessionManager.h"

#include <any>
#include <map>

#include "platform/audio/AudioSession.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/UserDefaults.h"

namespace qv {

namespace {

// Stereo playback, hands-free and low energy ports all count as the one Bluetooth route.
bool isBluetoothPort(const std::string& port) {
    return port == AudioSession::PortBluetoothA2DP || port == AudioSession::PortBluetoothHFP ||
           port == AudioSession::PortBluetoothLE;
}

}  // namespace

AudioSessionManager& AudioSessionManager::sharedAudioSessionManager() {
    static AudioSessionManager* manager = new AudioSessionManager();  // lives for the whole process
    return *manager;
}

AudioSessionManager::AudioSessionManager() {
    // Capturing the bare this is sound because the single instance is never destroyed. stop leaves
    // these two observers in place.
    foreground_ = NotificationCenter::defaultCenter().addObserver(
        UIApplicationWillEnterForegroundNotification, [this](const Notification&) { willEnterForeground(); });
    background_ = NotificationCenter::defaultCenter().addObserver(
        UIApplicationDidEnterBackgroundNotification, [this](const Notification&) { didEnterBackground(); });
}

void AudioSessionManager::resetForTesting() {
    stop();
    mMode = kAudioSessionManagerMode_Record;
    mHeadsetDeviceAvailable = mBluetoothDeviceAvailable = mDefaultToSpeaker = false;
    // The flags above are cleared directly, not through their setters, so the cached list has to
    // be dropped by hand.
    mAvailableAudioDevices.reset();
    currentSetRoute_.clear();
}

void AudioSessionManager::setActive(bool active) { AudioSession::sharedInstance().setActive(active); }

bool AudioSessionManager::phoneDeviceAvailable() const {
    // Decides whether an earpiece is offered: a phone has one, an iPad does not.
    return AudioSession::deviceModel().find("iPhone") != std::string::npos;
}

std::string AudioSessionManager::audioRoute() const {
    const auto route = AudioSession::sharedInstance().currentRoute();
    // Only the first output counts when sound goes to several. No output, or a port outside the
    // groups below, reads as the unknown device.
    if (route.outputs.empty()) return kAudioSessionUnknownDevice;
    const std::string& port = route.outputs.front().portType;
    if (port == AudioSession::PortBuiltInReceiver) return kAudioSessionManagerDevice_Phone;
    if (port == AudioSession::PortBuiltInSpeaker) return kAudioSessionManagerDevice_Speaker;
    if (port == AudioSession::PortHeadphones) return kAudioSessionManagerDevice_Headset;
    if (isBluetoothPort(port)) return kAudioSessionManagerDevice_Bluetooth;
    return kAudioSessionUnknownDevice;
}

void AudioSessionManager::setAudioRoute(const std::string& route) {
    // Asking for the route in use costs nothing and posts nothing. The result of a reconfiguration
    // is dropped, so a caller that needs to know reads audioRoute afterwards.
    if (route != audioRoute()) configureAudioSessionWithDesiredAudioRoute(route);
}

bool AudioSessionManager::configureAudioSessionWithDesiredAudioRoute(const std::string& route) {
    AudioSession& session = AudioSession::sharedInstance();
    // The session is switched off before its category changes. Each false return below comes after
    // this step and before currentSetRoute_ is written, so that field keeps the last route that
    // was applied.
    session.setActive(false);
    // Record mode needs an input; playback mode goes on without one.
    if (mMode == kAudioSessionManagerMode_Record && !session.isInputAvailable()) return false;
    const std::string category = mMode == kAudioSessionManagerMode_Playback ? AudioSession::CategoryPlayback
                                                                            : AudioSession::CategoryPlayAndRecord;
    const unsigned options =
        route == kAudioSessionManagerDevice_Bluetooth ? AudioSession::CategoryOptionAllowBluetooth : 0;
    if (!session.setCategory(category, options)) return false;
    if (!session.setActive(true)) return false;
    // The override comes last, when category and activation are in place. Its notification is
    // posted before currentSetRoute_ is updated, so an observer should ask audioRoute for the
    // route.
    changeRoute(route);
    // Stores what the session reports, not what was asked for: a request for the headset with none
    // plugged in can read back as the phone's receiver.
    currentSetRoute_ = audioRoute();
    return true;
}

bool AudioSessionManager::changeRoute(const std::string& route) {
    AudioSession& session = AudioSession::sharedInstance();
    if (route == kAudioSessionManagerDevice_Speaker) {
        session.overrideOutputToSpeaker(true);
        postDeviceChanged(2);
    } else if (route == kAudioSessionManagerDevice_Headset || route == kAudioSessionManagerDevice_Phone) {
        // Headset and receiver share a branch because lifting the override leaves the choice to
        // the system, which prefers a plugged-in headset.
        session.overrideOutputToSpeaker(false);
        postDeviceChanged(0);
    } else if (route == kAudioSessionManagerDevice_Bluetooth) {
        // There is no override for Bluetooth; the category option set earlier lets the system
        // route there. The change is announced only if a device has been detected.
        if (mBluetoothDeviceAvailable) postDeviceChanged(1);
    }
    return true;
}

void AudioSessionManager::postDeviceChanged(unsigned value) {
    // The constant is both the notification's name and the key of its value. The value is stored
    // as unsigned, and std::any needs exactly that type when it is read.
    NotificationCenter::defaultCenter().post(kAudioSessionDeviceChangedNotification, this,
                                             {{kAudioSessionDeviceChangedNotification, value}});
}

void AudioSessionManager::setHeadsetFlag(bool value) {
    // The cached list is dropped only on a real change, so repeated detection does not rebuild it.
    if (mHeadsetDeviceAvailable == value) return;
    mHeadsetDeviceAvailable = value;
    mAvailableAudioDevices.reset();
}

void AudioSessionManager::setBluetoothFlag(bool value) {
    if (mBluetoothDeviceAvailable == value) return;
    mBluetoothDeviceAvailable = value;
    mAvailableAudioDevices.reset();
}

// A phone with only a wired headset gives headset, loudspeaker, receiver; an iPad with nothing
// attached gives the loudspeaker alone. The caller gets a copy and cannot disturb the cache.
std::vector<std::string> AudioSessionManager::availableAudioDevices() {
    if (!mAvailableAudioDevices) {
        std::vector<std::string> list;
        if (mBluetoothDeviceAvailable) list.push_back(kAudioSessionManagerDevice_Bluetooth);
        if (mHeadsetDeviceAvailable) list.push_back(kAudioSessionManagerDevice_Headset);
        list.push_back(kAudioSessionManagerDevice_Speaker);
        if (phoneDeviceAvailable()) list.push_back(kAudioSessionManagerDevice_Phone);
        mAvailableAudioDevices = std::move(list);
    }
    return *mAvailableAudioDevices;
}

void AudioSessionManager::detectAvailableDevices() {
    AudioSession& session = AudioSession::sharedInstance();
    // A wired headset is recognised only while sound goes to it. If the loudspeaker is forced at
    // that moment the headset is not seen, but a flag set earlier stays.
    for (const auto& output : session.currentRoute().outputs) {
        if (output.portType == AudioSession::PortHeadphones) setHeadsetFlag(true);
        else if (isBluetoothPort(output.portType)) setBluetoothFlag(true);
    }
    // A Bluetooth device can be offered as an input while sound goes elsewhere, so the inputs are
    // searched too; one match is enough.
    for (const auto& input : session.availableInputs()) {
        if (isBluetoothPort(input)) {
            setBluetoothFlag(true);
            break;
        }
    }
}

void AudioSessionManager::willEnterForeground() {
    UserDefaults::standard().setBool(kDisplayStatusLocked, false);
    // Written through at once, on the store's writer: the main thread does
    // not wait for the disk (nor for a write of the store under way).
    UserDefaults::standard().flush({});
    // Picks up devices attached while the application was away. Devices removed meanwhile keep
    // their flags, as detection only adds.
    detectAvailableDevices();
}

void AudioSessionManager::didEnterBackground() {
    const auto state = ApplicationLifecycle::state();
    // In the background state the stored lock flag decides; in the inactive state the notification
    // goes out whatever the flag says. Background with the flag false posts nothing.
    if ((state == ApplicationLifecycle::State::Background &&
         UserDefaults::standard().boolForKey(kDisplayStatusLocked)) ||
        state == ApplicationLifecycle::State::Inactive)
        NotificationCenter::defaultCenter().post(kAppScreenLockedNotification, std::any{});
}

void AudioSessionManager::start() {
    // A second start would repeat the session setup and replace the observers, so it is ignored
    // until stop has run.
    if (isInitialized) return;
    AudioSession& session = AudioSession::sharedInstance();
    // First detection: the session in play-and-record with Bluetooth allowed.
    session.setActive(false);
    // Bluetooth is allowed and the session activated before detection, because hands-free devices
    // are listed as inputs only under such a category. The session stays in this setup afterwards,
    // replacing an earlier route's configuration.
    session.setCategory(AudioSession::CategoryPlayAndRecord, AudioSession::CategoryOptionAllowBluetooth);
    session.setMode(AudioSession::ModeVoiceChat);
    session.setActive(true);
    detectAvailableDevices();
    routeChange_ = NotificationCenter::defaultCenter().addObserver(
        AudioSession::RouteChangeNotification, [this](const Notification& n) {
            auto it = n.userInfo.find("reason");
            // The pointer form of any_cast gives null for another type instead of throwing, so a
            // missing or differently typed reason is ignored, like any reason not named below.
            const auto* reason = it == n.userInfo.end() ? nullptr : std::any_cast<std::string>(&it->second);
            if (reason && *reason == "newDeviceAvailable") {
                detectAvailableDevices();
                NotificationCenter::defaultCenter().post(kAudioSessionNewDeviceAvailable, std::any{});
            } else if (reason && *reason == "oldDeviceUnavailable") {
                // Worked out before the flag is cleared, since afterwards it would always be
                // false. The flags are then updated before the notifications, so observers see the
                // new device list. Losing a Bluetooth device posts only the first notification;
                // losing a known headset posts both.
                const bool headsetGone =
                    !AudioSession::sharedInstance().isHeadsetPluggedIn() && mHeadsetDeviceAvailable;
                if (!AudioSession::sharedInstance().isHeadsetPluggedIn()) setHeadsetFlag(false);
                if (!AudioSession::sharedInstance().isBluetoothConnected()) setBluetoothFlag(false);
                NotificationCenter::defaultCenter().post(kAudioSessionOldDeviceUnavailable, std::any{});
                if (headsetGone)
                    NotificationCenter::defaultCenter().post(kAudioSessionRouteChangeNotification, std::any{});
            }
        });
    interruption_ = NotificationCenter::defaultCenter().addObserver(
        AudioSession::InterruptionNotification, [](const Notification& n) {
            // Passes the platform's interruption on under the manager's own name, with its details
            // unchanged.
            NotificationCenter::defaultCenter().post(kAudioSessionInterruptionNotification, std::any{}, n.userInfo);
        });
    isInitialized = true;
}

void AudioSessionManager::stop() {
    // Assigning empty tokens ends both observations, and clearing the flag lets start run again.
    // The session and the device flags stay as they are.
    routeChange_ = ObserverToken{};
    interruption_ = ObserverToken{};
    isInitialized = false;
}

bool AudioSessionManager::changeMode(const std::string& mode) {
    if (mode != kAudioSessionManagerMode_Record && mode != kAudioSessionManagerMode_Playback) return false;
    const std::string previous = mMode;
    // The mode is set first because the reconfiguration reads it to choose the category. On
    // failure the old name is put back, so mode keeps naming the last mode that was applied.
    mMode = mode;
    if (!configureAudioSessionWithDesiredAudioRoute(audioRoute())) {
        mMode = previous;
        return false;
    }
    return true;
}

bool AudioSessionManager::changeCategoryOptions(const std::string& category, unsigned options) {
    // Goes straight to the session and leaves mMode alone, so the next route or mode change sets
    // its own category over this one.
    return AudioSession::sharedInstance().setCategory(category, options);
}

// Stores the preference and announces a change; the route itself is not touched. The notification
// carries no value, so observers read defaultToSpeaker.
void AudioSessionManager::setDefaultToSpeaker(bool speaker) {
    if (mDefaultToSpeaker == speaker) return;
    mDefaultToSpeaker = speaker;
    NotificationCenter::defaultCenter().post(kAppDefaultToSpeakerChangeNotification, std::any{});
}

void AudioSessionManager::setAudioRouteWithSpeaker(bool speaker) {
    // With the loudspeaker off, a known headset comes before the receiver. Bluetooth is not chosen
    // here, even when its flag is set.
    setAudioRoute(speaker                   ? kAudioSessionManagerDevice_Speaker
                  : mHeadsetDeviceAvailable ? kAudioSessionManagerDevice_Headset
                                            : kAudioSessionManagerDevice_Phone);
}

}  // namespace qv
