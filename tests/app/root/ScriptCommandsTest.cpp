// Guards the application's script commands: ScriptCommands.h lists exactly
// what they are (their help from the runner's table), and a line they cannot
// read fails with its reason before anything happens.
#include <gtest/gtest.h>

#include "app/accounts/LoginEngine.h"
#include "app/root/ScriptCommands.h"
#include "app/root/StartupFixture.h"
#include "platform/ui/ScriptRunner.h"
#include "support/CommandList.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

TEST_F(StartupTest, ScriptCommandsAreListedAndReadTheirArguments) {
    auto app = launch();
    registerScriptCommands();
    EXPECT_EQ(commandListOf(std::string(qv::test::sourceDir()) + "/src/app/root/ScriptCommands.h"),
              ScriptRunner::help(ScriptRunner::addedCommands()));

    ScriptRunner runner(app->window());
    struct Case {
        const char* line;
        const char* reason;
    };
    const char* const kLoginWays = "expects a phone number (and a code), or messenger, wechat, qq or weibo";
    for (const Case c :
         {Case{"login", kLoginWays}, Case{"login 13800000000 123456 9", kLoginWays},
          Case{"login qq now", "login qq takes nothing more"},
          Case{"login messenger x", "login messenger takes nothing more"},
          Case{"wait-camera", "expects seconds (0 to 3600)"}, Case{"wait-camera 1 2", "expects seconds (0 to 3600)"},
          Case{"wait-camera 3601", "expects seconds (0 to 3600)"},
          Case{"wait-preview -1", "expects seconds (0 to 3600)"},
          Case{"wait-preview 2s", "expects seconds (0 to 3600)"},
          Case{"network 5g", "network takes wifi, mobile or none"},
          Case{"network", "network takes wifi, mobile or none"}}) {
        std::string error;
        EXPECT_FALSE(runner.runLines({c.line}, &error)) << c.line;
        EXPECT_EQ(error, std::string("line 1: ") + c.line + ": " + c.reason);
    }
    // No login was tried: the chooser never came up.
    EXPECT_FALSE(LoginEngine::shareInstance().isLoginAlertShown());
}

}  // namespace
}  // namespace qv
