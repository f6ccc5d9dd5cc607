// Guards the script's network switch: the application's stored network kind
// and auto-play flag follow it before the next line runs, and a word it does
// not know fails the line without changing the network.
#include <gtest/gtest.h>

#include "app/core/AppSetting.h"
#include "app/root/ScriptCommands.h"
#include "app/root/StartupFixture.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ScriptRunner.h"

namespace qv {
namespace {

TEST_F(StartupTest, NetworkCommandChangesWhatTheApplicationSees) {
    auto app = launch();
    registerScriptCommands();
    ScriptRunner runner(app->window());
    struct Case {
        const char* line;
        int64_t stored;
        bool autoPlay;
    };
    for (const Case c :
         {Case{"network none", 0, false}, Case{"network mobile", 1, false}, Case{"network wifi", 2, true}}) {
        std::string error;
        ASSERT_TRUE(runner.runLines({c.line}, &error)) << error;
        EXPECT_EQ(AppSetting::getCurrentNetStatus(), c.stored) << c.line;
        EXPECT_EQ(AppSetting::getAutoPlayStatus(), c.autoPlay) << c.line;
    }
    std::string error;
    EXPECT_FALSE(runner.runLines({"network", "network 5g"}, &error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_EQ(Reachability::networkStatus(), NetworkStatus::ReachableViaWiFi);
}

}  // namespace
}  // namespace qv
