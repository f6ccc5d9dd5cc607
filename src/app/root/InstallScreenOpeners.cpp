/*
 * Fills the shared ScreenOpeners table with functions, so that code knowing only the table can
 * reach concrete screens and services. The openers that return a screen build a new controller,
 * hand it its data and leave showing it to the caller. The remaining entries act or answer
 * directly through UIEngine, VPModelManager, VideoCell, QVUploadManager and QVPopShareView.
 * Installing creates no screen, and it has to come before the first use of an entry.
 */
#include "app/root/InstallScreenOpeners.h"

#include "app/accounts/QVPopShareView.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/PostModel.h"
#include "app/editing/VideoProcessViewController.h"
#include "app/engine/VPModelManager.h"
#include "app/feeds/VideoCell.h"
#include "app/personal/FeedBackViewController.h"
#include "app/personal/MineViewController.h"
#include "app/projects/ActivityViewController.h"
#include "app/projects/FindListViewController.h"
#include "app/projects/ProjectDetailViewController.h"
#include "app/projects/ProjectListViewController.h"
#include "app/publishing/PostVideoViewController.h"
#include "app/publishing/QVUploadManager.h"
#include "app/root/UIEngine.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qv {

void installScreenOpeners() {
    // The functions capture nothing and look up their managers when called, so a second
    // installation just assigns equal functions again.
    auto& openers = ScreenOpeners::shared();
    openers.userPage = [](const std::string& userID) -> ScreenOpeners::Screen {
        auto page = std::make_shared<MineViewController>();
        page->setUserID(userID);
        return page;
    };
    openers.projectPage = [](std::shared_ptr<ProjectListModel> project) -> ScreenOpeners::Screen {
        auto page = std::make_shared<ProjectDetailViewController>();
        // The shared pointer is passed on, not a copy of the project.
        page->setDataToPjDetailVCWithPjModel(std::move(project));
        return page;
    };
    openers.activityPage = [](std::shared_ptr<ActivityModel> activity) -> ScreenOpeners::Screen {
        auto page = std::make_shared<ActivityViewController>();
        page->setActivityModel(std::move(activity));
        return page;
    };
    openers.findList = []() -> ScreenOpeners::Screen { return std::make_shared<FindListViewController>(); };
    openers.reportScreen = [](const std::string& videoID, const std::string& projectID) -> ScreenOpeners::Screen {
        auto form = std::make_shared<FeedBackViewController>();
        // Reporting and naming a diary use the same form class; the input type tells them apart,
        // and only this opener sets the two ids.
        form->setInputTextViewType(InputTextViewType_Report);
        form->setReportVideoID(videoID);
        form->setReportProjectID(projectID);
        return form;
    };
    openers.diaryNameInput = [](const std::string& name, int64_t maxNum,
                                std::weak_ptr<FeedBackViewControllerDelegate> delegate) -> ScreenOpeners::Screen {
        auto form = std::make_shared<FeedBackViewController>();
        form->setInputTextViewType(InputTextViewType_DiaryName);
        // The delegate travels as a weak pointer, so this opener adds no ownership of the screen
        // that asked for the name.
        form->setDelegate(std::move(delegate));
        form->setTextContent(name);
        form->setMaxNum(maxNum);
        return form;
    };
    openers.editor = [](const std::string& videoPath, std::shared_ptr<PostModel> post) -> ScreenOpeners::Screen {
        auto editor = std::make_shared<VideoProcessViewController>();
        // Path and post are public fields without setters; both are filled before the editor is
        // returned, so they are in place before it can be shown.
        editor->videoPath = videoPath;
        editor->postModel = std::move(post);
        return editor;
    };
    openers.postScreen = [](std::shared_ptr<PostModel> post, bool isFromDraftbox) -> ScreenOpeners::Screen {
        auto screen = std::make_shared<PostVideoViewController>();
        screen->setPostModel(std::move(post));
        screen->setIsFromDraftbox(isFromDraftbox);
        return screen;
    };
    openers.projectChooser = [](std::shared_ptr<PostModel> post,
                                std::weak_ptr<ProjectListVCDelegate> delegate) -> ScreenOpeners::Screen {
        auto chooser = std::make_shared<ProjectListViewController>();
        chooser->setPostModel(std::move(post));
        chooser->setDelegate(std::move(delegate));
        return chooser;
    };
    // Unlike the openers above, this one presents the screen itself, from the given controller,
    // and returns nothing.
    openers.presentRecorder = [](ViewController& from) { UIEngine::presentQVRecordVC(from); };

    openers.renderedVideoName = [](const Json& filterDict, int64_t filterType) {
        return VPModelManager::sharedVPModelManager()->getOutputFileName(filterDict, filterType);
    };
    openers.videoCellHeight = [](const ProjectListModel& project, bool isHomePage) {
        return VideoCell::GetCellHeight(project, isHomePage);
    };
    // The interface root is the delegate of the window's tab bar controller.
    openers.selectTab = [](int64_t index) {
        // Found anew at each call, so a changed window root is followed. The chain yields null
        // when there is no key window, when its root is not a TabBarController, or when the
        // delegate is gone or not a UIEngine; each case ends in the log line below with no tab
        // change.
        auto window = Window::keyWindow();
        auto tabs = window ? std::dynamic_pointer_cast<TabBarController>(window->rootViewController()) : nullptr;
        auto root = tabs ? std::dynamic_pointer_cast<UIEngine>(tabs->delegate().lock()) : nullptr;
        if (!root) {
            logMessage(LogLevel::Error, "the window shows no interface root; the tab stays as it is");
            return;
        }
        root->tabBarSelectIndex(index);
    };
    openers.uploadVideoData = [](const std::shared_ptr<PostModel>& post) {
        QVUploadManager::shareInstance().uploadVideoData(post);
    };
    openers.sharePresenter = [](std::function<void()> succeeded) {
        // Only success has a callback; this entry gives the caller no word of a share that fails
        // or is cancelled.
        QVPopShareView::showWithSuccess(std::move(succeeded));
    };
}

}  // namespace qv
