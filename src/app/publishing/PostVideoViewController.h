#pragma once
// The post screen, the last screen on the road of a new clip. The editing
// screen pushes it with its post; the first time it is shown it has the
// engine render the final file (unless one already lies there) and shows the
// render's progress over the clip. The form (PostVideoView) collects the
// description, label, diary and share choices on its own copy of the post;
// the screen does the navigation, the login gate, the draft box and the
// hand-over of the copy to GlobalData for upload.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/editing/VideoProcessPostScreen.h"
#include "app/publishing/AddLabelViewController.h"
#include "app/publishing/CoverChooserViewController.h"
#include "app/publishing/PostVideoView.h"
#include "app/publishing/ProjectListVCDelegate.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ViewController.h"

namespace qv {

class AddLabelModel;
class Button;
class Image;
class PostModel;
struct Notification;

class PostVideoViewController : public ViewController,
                                public PostVideoViewDelegate,
                                public ActionSheetDelegate,
                                public ProjectListVCDelegate,
                                public AddLabelViewControllerDelegate,
                                public CoverChooserDelegate,
                                public VideoProcessPostScreen {
public:
    static constexpr const char* kGiveUpTitle = "放弃该视频";
    static constexpr const char* kEditAgainTitle = "重新编辑";
    static constexpr const char* kCancelTitle = "取消";

    PostVideoViewController();
    ~PostVideoViewController() override;
    std::string className() const override { return "PostVideoViewController"; }

    void setPostModel(std::shared_ptr<PostModel> model) { postModel_ = std::move(model); }
    const std::shared_ptr<PostModel>& postModel() const { return postModel_; }
    void setIsFromDraftbox(bool fromDraft) { isFromDraftbox_ = fromDraft; }
    bool isFromDraftbox() const { return isFromDraftbox_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The render events the editor relays.
    void videoProcessProgress(double percent) override;
    void convertFinished(const Notification& notification) override;
    void videoProcessErrorOccured() override;

    // Actions.
    void setButtonEnable(bool enabled);
    void completeButtonPress();
    void buttonPressValid();
    void buttonSaveDraftBox();
    void stackBackAction1();
    void goonEditVideo();
    void giveUpVideo();
    void loginSucceed(const Notification& notification);
    void turnToProjectListVC();
    // The application ends under the screen: the form's post is kept as a
    // draft, as the draft box button keeps it, unless the screen was left
    // (published, saved, given up or handed back for editing).
    void applicationWillTerminate();

    // Chooser results.
    void projectListVCBackToPostVC();
    void projectListVCBackToPostVC(ViewController& chooser) override;
    void selectLabelAction(const std::shared_ptr<AddLabelModel>& label) override;
    void CoverBeenChosed(const std::shared_ptr<Image>& image) override;

    // PostVideoViewDelegate
    void postVideoViewChangeImageClick(PostVideoView& form) override;
    void postVideoViewVideoImageClick(PostVideoView& form) override;
    void postVideoViewToProjectListVC(PostVideoView& form) override;
    void postVideoViewToSend(PostVideoView& form) override;
    void postVideoViewToSaveDraft(PostVideoView& form) override;
    void postVideoViewToAddLabelVC(PostVideoView& form) override;
    void postVideoViewNeedLogin(PostVideoView& form, std::function<void()> sucess) override;
    // ActionSheetDelegate: the back sheet.
    void clickedButtonAtIndex(ActionSheet& sheet, int index) override;

    const std::shared_ptr<PostVideoView>& postVideoView() const { return postVideoView_; }
    const std::shared_ptr<Button>& backButton() const { return backButton_; }
    const std::shared_ptr<ActionSheet>& backSheet() const { return backSheet_; }
    bool hasCoverted() const { return hasCoverted_; }
    double lastProgress() const { return lastProgress_; }
    int finishedCount() const { return finishedCount_; }
    int errorCount() const { return errorCount_; }
    bool renderStarted() const { return renderStarted_; }

private:
    std::shared_ptr<PostVideoViewController> self();
    void leaveAfterPublishing();
    void selectTab(int64_t index);

    std::shared_ptr<PostModel> postModel_;
    bool isFromDraftbox_ = false;
    std::shared_ptr<PostVideoView> postVideoView_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<ActionSheet> backSheet_;
    bool isCoverting_ = false;
    bool hasCoverted_ = false;
    bool renderFailed_ = false;
    bool renderStarted_ = false;
    double lastProgress_ = 0;
    int finishedCount_ = 0;
    int errorCount_ = 0;
    // The screen has been left: the close keeps nothing more of it.
    bool left_ = false;
    ObserverToken loginObserver_;
    ObserverToken terminateObserver_;
};

}  // namespace qv
