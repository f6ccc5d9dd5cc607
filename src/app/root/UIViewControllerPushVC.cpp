/*
 * Opens secondary screens on behalf of other view controllers. The functions that show a page
 * build it, hand it its data and push it onto the navigation stack of the source screen; when the
 * source is in no stack, nothing happens. The camera is presented instead of pushed.
 * installVideoDetailOpeners hands the video detail screen two such routes as callbacks, one to a
 * user page and one to the report form.
 */
#include "app/root/UIViewControllerPushVC.h"

#include "app/core/AppSetting.h"
#include "app/root/UIEngine.h"
#include "app/feeds/VideoDetailViewController.h"
#include "app/personal/FeedBackViewController.h"
#include "app/personal/MineViewController.h"
#include "app/projects/ProjectDetailViewController.h"
#include "platform/base/DeviceProfile.h"
#include "platform/ui/NavigationController.h"

namespace qv {
namespace {
// The simulator's machine names.
bool runsOnSimulator() {
    const std::string machine = DeviceProfile::current().machine;
    // "i386" passes the suffix test, but "x86_64" ends in 64 and so needs its own comparison.
    return machine.ends_with("86") || machine == "x86_64";
}
}  // namespace

void goToProjectDetailVC(ViewController&, ViewController& source, std::shared_ptr<ProjectListModel> model) {
    auto navigation = source.navigationController();
    if (!navigation) return;
    auto page = std::make_shared<ProjectDetailViewController>();
    page->setDataToPjDetailVCWithPjModel(std::move(model));
    page->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(page, true);
}

void goToMineVC(ViewController&, ViewController& source, const std::optional<std::string>& userID) {
    // A missing id, an empty id and the signed-in user's own id are all ignored, so this route
    // opens only other users' pages.
    if (!userID || userID->empty() || userID == AppSetting::getUserID()) return;
    auto navigation = source.navigationController();
    if (!navigation) return;
    auto page = std::make_shared<MineViewController>();
    page->setUserID(userID);
    navigation->pushViewController(page, true);
}

void goToFeedbackVC(ViewController&, ViewController& source, const std::string& videoID, const std::string& projectID) {
    auto navigation = source.navigationController();
    if (!navigation) return;
    auto form = std::make_shared<FeedBackViewController>();
    form->setInputTextViewType(FeedBackViewController::kInputTypeReport);
    form->setReportVideoID(videoID);
    form->setReportProjectID(projectID);
    navigation->pushViewController(form, true);
}

// Presents from the receiver, where the page functions use the source. No navigation stack is
// required here, because presentQVRecordVC makes its own.
void goToCameraVC(ViewController& receiver, ViewController&, const std::string&) {
    if (runsOnSimulator()) return;
    UIEngine::presentQVRecordVC(receiver);
}

void goToLoginVC(ViewController&, ViewController&) {}

void installVideoDetailOpeners() {
    // The callbacks capture nothing, so they stay valid however long they are kept.
    VideoDetailOpeners openers;
    // Any id, the signed-in user's own included (a comment row's name).
    openers.userPage = [](ViewController& source, const std::string& userID) {
        auto navigation = source.navigationController();
        if (!navigation) return;
        auto page = std::make_shared<MineViewController>();
        page->setUserID(userID);
        // Unlike goToMineVC, this route also hides the bottom bar.
        page->setHidesBottomBarWhenPushed(true);
        navigation->pushViewController(page, true);
    };
    openers.report = [](ViewController& source, const std::string& videoID, const std::string& projectID) {
        // The source fills the receiver's place too, since goToFeedbackVC does not use its
        // receiver.
        goToFeedbackVC(source, source, videoID, projectID);
    };
    VideoDetailViewController::setOpeners(std::move(openers));
}

}  // namespace qv
