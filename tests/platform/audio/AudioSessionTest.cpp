#include "platform/audio/AudioSession.h"

#include "platform/base/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace qv;

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override { AudioSession::sharedInstance().reset(); }
    void TearDown() override { AudioSession::sharedInstance().reset(); }
};

// The output port follows the override first, then what is plugged in, then
// the category's default device.
TEST_F(AudioSessionTest, OutputPortFollowsOverrideThenDevicesThenCategory) {
    struct Case {
        const char* category;
        bool speaker, headset, bluetooth;
        const char* port;
    } cases[] = {
        {AudioSession::CategoryPlayback, false, false, false, AudioSession::PortBuiltInSpeaker},
        {AudioSession::CategoryPlayAndRecord, false, false, false, AudioSession::PortBuiltInReceiver},
        {AudioSession::CategoryPlayAndRecord, true, false, false, AudioSession::PortBuiltInSpeaker},
        {AudioSession::CategoryPlayAndRecord, false, true, true, AudioSession::PortHeadphones},
        {AudioSession::CategoryPlayback, false, false, true, AudioSession::PortBluetoothHFP},
        {AudioSession::CategoryPlayback, true, true, false, AudioSession::PortBuiltInSpeaker},
    };
    for (const Case& c : cases) {
        AudioSession& s = AudioSession::sharedInstance();
        s.reset();
        ASSERT_TRUE(s.setCategory(c.category));
        s.overrideOutputToSpeaker(c.speaker);
        s.setHeadsetPluggedIn(c.headset);
        s.setBluetoothConnected(c.bluetooth);
        EXPECT_EQ(s.currentOutputPort(), c.port) << c.category << c.speaker << c.headset << c.bluetooth;
    }
}

// A refused activation or category must leave the session as it was, so a
// caller can tell and carry on without sound.
TEST_F(AudioSessionTest, RefusalsChangeNothing) {
    AudioSession& s = AudioSession::sharedInstance();
    ASSERT_TRUE(s.setCategory(AudioSession::CategoryPlayback));
    s.setRefusesActivation(true);
    s.setRefusesCategory(true);
    EXPECT_FALSE(s.setActive(true));
    EXPECT_FALSE(s.isActive());
    EXPECT_FALSE(s.setCategory(AudioSession::CategoryAudioProcessing));
    EXPECT_EQ(s.category(), AudioSession::CategoryPlayback);
    EXPECT_TRUE(s.setActive(false));
}

// Plugging a device in or out is announced once per change, with its reason.
TEST_F(AudioSessionTest, RouteChangesArePostedOncePerChange) {
    std::vector<std::string> reasons;
    auto token = NotificationCenter::defaultCenter().addObserver(
        AudioSession::RouteChangeNotification,
        [&](const Notification& n) { reasons.push_back(std::any_cast<std::string>(n.userInfo.at("reason"))); });
    AudioSession& s = AudioSession::sharedInstance();
    s.setHeadsetPluggedIn(true);
    s.setHeadsetPluggedIn(true);
    s.setHeadsetPluggedIn(false);
    EXPECT_EQ(reasons, (std::vector<std::string>{"newDeviceAvailable", "oldDeviceUnavailable"}));
    EXPECT_EQ(s.availableInputs().size(), 1u);
}
