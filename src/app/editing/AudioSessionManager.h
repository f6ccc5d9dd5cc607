#pragma once
// The one chooser of where sound goes (loudspeaker, receiver, wired headset,
// Bluetooth) over the platform's shared audio session. The library import's
// preview turns the session on and sends sound to the loudspeaker while it
// plays, and back to the most private output when it stops. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"

namespace qv {

inline constexpr const char* kAudioSessionManagerMode_Record = "AudioSessionManagerMode_Record";
inline constexpr const char* kAudioSessionManagerMode_Playback = "AudioSessionManagerMode_Playback";
inline constexpr const char* kAudioSessionManagerDevice_Headset = "AudioSessionManagerDevice_Headset";
inline constexpr const char* kAudioSessionManagerDevice_Bluetooth = "AudioSessionManagerDevice_Bluetooth";
inline constexpr const char* kAudioSessionManagerDevice_Phone = "AudioSessionManagerDevice_Phone";
inline constexpr const char* kAudioSessionManagerDevice_Speaker = "AudioSessionManagerDevice_Speaker";
inline constexpr const char* kAudioSessionUnknownDevice = "Unknown Device";

inline constexpr const char* kAudioSessionRouteChangeNotification = "AudioSessionRouteChangeNotification";
inline constexpr const char* kAudioSessionInterruptionNotification = "AudioSessionInterruptionNotification";
inline constexpr const char* kAudioSessionDeviceChangedNotification = "AudioSessionDeviceChangedNotification";
inline constexpr const char* kAudioSessionOldDeviceUnavailable = "AudioSessionOldDeviceUnavailable";
inline constexpr const char* kAudioSessionNewDeviceAvailable = "AudioSessionNewDeviceAvailable";
inline constexpr const char* kAppDefaultToSpeakerChangeNotification = "AppDefaultToSpeakerChangeNotification";
inline constexpr const char* kAppScreenLockedNotification = "AppScreenLockedNotification";
inline constexpr const char* kDisplayStatusLocked = "kDisplayStatusLocked";

class AudioSessionManager {
public:
    static AudioSessionManager& sharedAudioSessionManager();

    // Errors are ignored.
    void setActive(bool active);
    // The route in use: the first output's port as a route constant, or
    // kAudioSessionUnknownDevice.
    std::string audioRoute() const;
    // Configures the session for the route unless it is already in use.
    void setAudioRoute(const std::string& route);

    bool headsetDeviceAvailable() const { return mHeadsetDeviceAvailable; }
    bool bluetoothDeviceAvailable() const { return mBluetoothDeviceAvailable; }
    bool phoneDeviceAvailable() const;
    bool speakerDeviceAvailable() const { return true; }
    bool defaultToSpeaker() const { return mDefaultToSpeaker; }
    const std::string& currentSetRoute() const { return currentSetRoute_; }
    const std::string& mode() const { return mMode; }
    // Bluetooth, headset, loudspeaker, receiver, as available; cached until a flag changes.
    std::vector<std::string> availableAudioDevices();
    // Sets the flags from the current route and the available inputs (never clears them).
    void detectAvailableDevices();

    // Idle operations: nothing in the application calls them.
    void start();
    void stop();
    bool changeMode(const std::string& mode);
    bool changeCategoryOptions(const std::string& category, unsigned options);
    void setDefaultToSpeaker(bool speaker);
    void setAudioRouteWithSpeaker(bool speaker);

    // Tests: back to the state after creation.
    void resetForTesting();

private:
    AudioSessionManager();
    bool configureAudioSessionWithDesiredAudioRoute(const std::string& route);
    bool changeRoute(const std::string& route);
    void postDeviceChanged(unsigned value);
    void setHeadsetFlag(bool value);
    void setBluetoothFlag(bool value);
    void willEnterForeground();
    void didEnterBackground();

    std::string mMode = kAudioSessionManagerMode_Record;
    bool mHeadsetDeviceAvailable = false;
    bool mBluetoothDeviceAvailable = false;
    bool mDefaultToSpeaker = false;
    std::optional<std::vector<std::string>> mAvailableAudioDevices;
    std::string currentSetRoute_;
    bool isInitialized = false;
    ObserverToken foreground_;
    ObserverToken background_;
    ObserverToken routeChange_;
    ObserverToken interruption_;
};

}  // namespace qv
