/*
 * Opens screens for other pages by asking the installed openers for a screen and pushing it on the
 * source's navigation stack. Each pushing helper looks up the stack before it asks for the page,
 * so no page is built that could not be shown, and it returns without effect when either is
 * missing. The recording screen takes another path: its opener receives the presenting controller
 * and does the presenting itself.
 */
#include "app/core/UIViewControllerPushVC.h"

#include "app/core/AppSetting.h"
#include "app/core/ScreenOpeners.h"
#include "platform/base/DeviceProfile.h"
#include "platform/ui/NavigationController.h"

namespace qv {
namespace {
// The simulator's machine names.
bool runsOnSimulator() {
    // The suffix test catches names such as "i386"; "x86_64" ends in "64" and so needs a test of
    // its own.
    const std::string machine = DeviceProfile::current().machine;
    return machine.ends_with("86") || machine == "x86_64";
}
}  // namespace

void goToProjectDetailVC(ViewController&, ViewController& source, std::shared_ptr<ProjectListModel> model) {
    auto navigation = source.navigationController();
    if (!navigation) return;
    auto page = openScreen(ScreenOpeners::shared().projectPage, "project page", std::move(model));
    if (!page) return;
    page->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(page, true);
}

void goToMineVC(ViewController&, ViewController& source, const std::optional<std::string>& userID) {
    // Both sides of the comparison are optional: with nobody signed in the stored id is empty of
    // value, equals no given id, and the page opens.
    if (!userID || userID->empty() || userID == AppSetting::getUserID()) return;
    auto navigation = source.navigationController();
    if (!navigation) return;
    auto page = openScreen(ScreenOpeners::shared().userPage, "user page", *userID);
    if (!page) return;
    navigation->pushViewController(page, true);
}

void goToFeedbackVC(ViewController&, ViewController& source, const std::string& videoID, const std::string& projectID) {
    auto navigation = source.navigationController();
    if (!navigation) return;
    auto form = openScreen(ScreenOpeners::shared().reportScreen, "report screen", videoID, projectID);
    if (!form) return;
    navigation->pushViewController(form, true);
}

void goToCameraVC(ViewController& receiver, ViewController&, const std::string&) {
    // Tested before the opener is looked up, so a simulator without a recorder reports nothing
    // missing.
    if (runsOnSimulator()) return;
    const auto& present = ScreenOpeners::shared().presentRecorder;
    if (!present) {
        reportMissingOpener("recording screen");
        return;
    }
    present(receiver);
}

void goToLoginVC(ViewController&, ViewController&) {}

void pushUserPage(ViewController& source, const std::string& userID) {
    auto navigation = source.navigationController();
    if (!navigation) return;
    auto page = openScreen(ScreenOpeners::shared().userPage, "user page", userID);
    if (!page) return;
    page->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(page, true);
}

}  // namespace qv
