// The audio session manager: where the trim preview's sound goes when it
// stops, by the devices seen and the phone model; a route already in use is
// left alone; detection only ever sets flags.
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "app/editing/AudioSessionManager.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/NotificationCenter.h"

namespace qv {
namespace {

// Drives the shared audio session manager against the platform's simulated session and checks
// where sound is routed. SetUp resets both singletons and subscribes to device-change
// notifications, whose values collect in a list that the second test compares. The first test
// walks a table of devices and phone models through one preview cycle: detect, activate, route to
// the loudspeaker, route to the stop choice, deactivate. The second follows one session through
// repeated, changed and failing route requests. Detection must come before the stop choice,
// because that choice reads the flags detection sets.
class AudioSessionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioSession::sharedInstance().reset();
        AudioSessionManager::sharedAudioSessionManager().resetForTesting();
        changed = NotificationCenter::defaultCenter().addObserver(
            kAudioSessionDeviceChangedNotification, [this](const Notification& n) {
                // The value sits under the notification's own name. The cast needs exactly
                // unsigned; any other stored type, even int, throws std::bad_any_cast.
                values.push_back(std::any_cast<unsigned>(n.userInfo.at(kAudioSessionDeviceChangedNotification)));
            });
    }
    void TearDown() override {
        AudioSession::sharedInstance().reset();
        AudioSessionManager::sharedAudioSessionManager().resetForTesting();
        // The first test replaces the current device profile, so it is put back here to keep its
        // model out of later tests.
        DeviceProfile::reset();
    }
    // What the trim screen does when its preview stops.
    static std::string stopRoute(AudioSessionManager& m) {
        // The order is the priority: with both a Bluetooth device and a headset flagged, Bluetooth
        // wins. The loudspeaker is the fallback when no flag is set.
        if (m.bluetoothDeviceAvailable()) return kAudioSessionManagerDevice_Bluetooth;
        if (m.headsetDeviceAvailable()) return kAudioSessionManagerDevice_Headset;
        if (m.phoneDeviceAvailable()) return kAudioSessionManagerDevice_Phone;
        return kAudioSessionManagerDevice_Speaker;
    }

    ObserverToken changed;
    // Starts empty in each test because gtest builds a new fixture object; SetUp does not clear
    // it.
    std::vector<unsigned> values;
};

TEST_F(AudioSessionManagerTest, PreviewStopRoutesByDevicesSeenAndModel) {
    struct Case {
        const char* name;
        const char* machine;
        bool bluetooth, headset;
        const char* route;  // chosen when the preview stops
        const char* port;   // the session's output afterwards
        // Compared as a vector, so order counts: the external device first, then Speaker, then
        // Phone on the iPhone model.
        std::vector<std::string> devices;
    };
    const Case cases[] = {
        {"bluetooth",
         "iPhone5,2",
         true,
         false,
         kAudioSessionManagerDevice_Bluetooth,
         AudioSession::PortBluetoothHFP,
         {kAudioSessionManagerDevice_Bluetooth, kAudioSessionManagerDevice_Speaker, kAudioSessionManagerDevice_Phone}},
        {"headset",
         "iPhone5,2",
         false,
         true,
         kAudioSessionManagerDevice_Headset,
         AudioSession::PortHeadphones,
         {kAudioSessionManagerDevice_Headset, kAudioSessionManagerDevice_Speaker, kAudioSessionManagerDevice_Phone}},
        {"receiver",
         "iPhone5,2",
         false,
         false,
         kAudioSessionManagerDevice_Phone,
         AudioSession::PortBuiltInReceiver,
         {kAudioSessionManagerDevice_Speaker, kAudioSessionManagerDevice_Phone}},
        {"speaker",
         "iPad4,1",
         false,
         false,
         kAudioSessionManagerDevice_Speaker,
         AudioSession::PortBuiltInSpeaker,
         {kAudioSessionManagerDevice_Speaker}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags outlive a detection, so each case needs its own reset. Otherwise Bluetooth from
        // the first case would still win in the headset case.
        SetUp();
        DeviceProfile profile;
        profile.machine = c.machine;
        // Set before detection, since the model decides whether Phone is listed: iPhone5,2 has it,
        // iPad4,1 does not.
        DeviceProfile::setCurrent(profile);
        auto& m = AudioSessionManager::sharedAudioSessionManager();
        AudioSession::sharedInstance().setBluetoothConnected(c.bluetooth);
        AudioSession::sharedInstance().setHeadsetPluggedIn(c.headset);
        m.detectAvailableDevices();
        EXPECT_EQ(m.availableAudioDevices(), c.devices);
        // Preview starts: on, to the loudspeaker.
        m.setActive(true);
        m.setAudioRoute(kAudioSessionManagerDevice_Speaker);
        EXPECT_EQ(m.audioRoute(), kAudioSessionManagerDevice_Speaker);
        EXPECT_TRUE(AudioSession::sharedInstance().isActive());
        // Preview stops.
        m.setAudioRoute(stopRoute(m));
        m.setActive(false);
        // Asked again after deactivation: the flags, and so the choice, must survive the stop.
        EXPECT_EQ(stopRoute(m), c.route);
        EXPECT_EQ(AudioSession::sharedInstance().currentOutputPort(), c.port);
        EXPECT_FALSE(AudioSession::sharedInstance().isActive());
        // gtest calls TearDown once more after the body, so it has to tolerate being repeated.
        TearDown();
    }
}

TEST_F(AudioSessionManagerTest, RouteInUseIsLeftAloneAndFlagsStaySet) {
    auto& m = AudioSessionManager::sharedAudioSessionManager();
    m.setActive(true);
    m.setAudioRoute(kAudioSessionManagerDevice_Speaker);
    EXPECT_TRUE(values.empty()) << "a fresh session already plays through the loudspeaker";
    m.setAudioRoute(kAudioSessionManagerDevice_Phone);
    m.setAudioRoute(kAudioSessionManagerDevice_Speaker);
    // Three requests, two values: the opening Speaker request adds nothing, the move to Phone
    // gives 0 and the return to Speaker gives 2.
    ASSERT_EQ(values, (std::vector<unsigned>{0, 2}));
    EXPECT_EQ(m.currentSetRoute(), kAudioSessionManagerDevice_Speaker);
    m.setAudioRoute(kAudioSessionManagerDevice_Speaker);
    EXPECT_EQ(values.size(), 2u) << "no deactivation, no notification for the route in use";
    EXPECT_TRUE(AudioSession::sharedInstance().isActive());
    // A headset seen once stays available after it is unplugged.
    AudioSession::sharedInstance().setHeadsetPluggedIn(true);
    AudioSession::sharedInstance().overrideOutputToSpeaker(false);
    m.detectAvailableDevices();
    AudioSession::sharedInstance().setHeadsetPluggedIn(false);
    // This second detection finds the headset unplugged, yet must leave the flag from the first
    // one set.
    m.detectAvailableDevices();
    EXPECT_TRUE(m.headsetDeviceAvailable());
    // Without any input, record mode cannot configure a route: the session stays off.
    AudioSession::sharedInstance().setInputAvailable(false);
    m.setAudioRoute(kAudioSessionManagerDevice_Speaker);
    // The same Speaker request left the session active earlier, when that route was already in
    // use.
    EXPECT_FALSE(AudioSession::sharedInstance().isActive());
}

}  // namespace
}  // namespace qv
