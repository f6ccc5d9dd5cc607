#pragma once
// The post screen's form: the clip strip with the cover, the tabs "发布视频"
// and "发给好友" over two pages (the publish form and sending to friends),
// and the buttons "存  草  稿" and "发    布" under the publish page. It
// works on its own deep copy of the screen's post, validates it before
// publishing, shows the render overlay and its end, and passes every request
// on to the screen (its delegate, held weakly).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/publishing/SendToFriendView.h"
#include "app/publishing/SendToNetView.h"
#include "app/toolkit/TopBarView.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace qv {

class AddLabelModel;
class Button;
class ImageView;
class Label;
class PostModel;
class PostVideoProgressView;
class PostVideoView;
struct Notification;

class PostVideoViewDelegate {
public:
    virtual ~PostVideoViewDelegate() = default;
    virtual void postVideoViewChangeImageClick(PostVideoView& /*form*/) {}
    virtual void postVideoViewVideoImageClick(PostVideoView& /*form*/) {}
    virtual void postVideoViewToProjectListVC(PostVideoView& /*form*/) {}
    virtual void postVideoViewToSend(PostVideoView& /*form*/) {}
    virtual void postVideoViewToSaveDraft(PostVideoView& /*form*/) {}
    virtual void postVideoViewToAddLabelVC(PostVideoView& /*form*/) {}
    virtual void postVideoViewNeedLogin(PostVideoView& /*form*/, std::function<void()> /*sucess*/) {}
};

class PostVideoView : public View,
                      public ScrollViewDelegate,
                      public TopBarViewDelegate,
                      public TopBarViewDataSource,
                      public SendToNetViewDelegate,
                      public SendToFriendViewDelegate {
public:
    static constexpr int kOuterScrollTag = 10001;
    static constexpr int kPagesTag = 10002;
    static constexpr double kPagesHeight = 370;
    static constexpr double kPagesHeightWithoutBesides = 335;
    static constexpr const char* kSaveTitle = "存  草  稿";
    static constexpr const char* kSendTitle = "发    布";
    static constexpr const char* kPublishTab = "发布视频";
    static constexpr const char* kFriendsTab = "发给好友";
    static constexpr const char* kCoverCaption = "设置封面";
    static constexpr const char* kBrokenVideoText = "视频生成失败";
    static constexpr const char* kEmojiRefusal = "含无效字符";
    static constexpr const char* kTooLongRefusal = "最多不超过140个字";
    static constexpr size_t kMaxDescriptionUnits = 140;

    static std::shared_ptr<PostVideoView> initWithFrame(const Rect& frame);
    explicit PostVideoView(const Rect& frame);
    ~PostVideoView() override;
    std::string className() const override { return "PostVideoView"; }

    void setIsFromDraftBox(bool fromDraft) { isFromDraftBox_ = fromDraft; }
    void setDelegate(std::weak_ptr<PostVideoViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // Takes a new deep copy of the post and fills both pages with it.
    void setPostVideoView(const std::shared_ptr<PostModel>& post);
    // After a login: the login-dependent share lines and page heights
    // follow the new account; what was entered stays.
    void refreshAfterLogin();
    void setButtonEnable(bool enabled);
    void convertBegin();
    // Any thread: hands the percentage to the overlay.
    void setPostVideoProgress(double percent);
    void convertFinished(const Notification& notification);
    void convertError();
    void refreshIVideo();
    void refreshSelectProjectViewAndShareView();
    void setLabelName(const std::shared_ptr<AddLabelModel>& label);
    bool isValidPostModel();
    void hiddenKeyboard();
    const std::shared_ptr<PostModel>& postModel() const { return postModel_; }

    void buttonSend();
    void buttonSaveToDraft();
    void receiveProjectName(const Notification& notification);
    void setSendAndSaveButtonHidden(bool hidden);

    void layoutSubviews() override;

    // ScrollViewDelegate
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    // TopBarView
    void topBarViewDidSelectIndex(TopBarView& bar, int64_t index) override;
    void topBarViewWithCotentMarray(TopBarView& bar, std::vector<std::string>& titles) override;
    // SendToNetViewDelegate
    void sendToNetViewToProjectListVC(SendToNetView& form) override;
    void sendToNetViewToPostVideoViewToAddLabelVC(SendToNetView& form) override;
    void sendToNetViewTextViewDidBeginEditing(SendToNetView& form) override;
    void sendToNetViewTextViewDidEndEditing(SendToNetView& form) override;
    // SendToFriendViewDelegate
    void sendToFriendViewNeedLogin(SendToFriendView& page, std::function<void()> sucess) override;

    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ImageView>& iVideo() const { return iVideo_; }
    const std::shared_ptr<ImageView>& imageViewChange() const { return imageViewChange_; }
    const std::shared_ptr<TopBarView>& topBar() const { return topBar_; }
    const std::shared_ptr<ScrollView>& scrollViewSub() const { return scrollViewSub_; }
    const std::shared_ptr<SendToNetView>& sendNetView() const { return sendNetView_; }
    const std::shared_ptr<SendToFriendView>& sendFriendView() const { return sendFriendView_; }
    const std::shared_ptr<PostVideoProgressView>& progressView() const { return progressView_; }
    const std::shared_ptr<Label>& errorLabel() const { return errorLabel_; }
    const std::shared_ptr<Button>& buttonSaveDraft() const { return buttonSaveDraft_; }
    const std::shared_ptr<Button>& buttonSendView() const { return buttonSend_; }

private:
    void drawMainUI();
    std::shared_ptr<PostVideoViewDelegate> delegate() const { return delegate_.lock(); }

    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<ImageView> iVideo_;
    std::shared_ptr<ImageView> imageViewChange_;
    std::shared_ptr<TopBarView> topBar_;
    std::shared_ptr<ScrollView> scrollViewSub_;
    std::shared_ptr<SendToNetView> sendNetView_;
    std::shared_ptr<SendToFriendView> sendFriendView_;
    std::shared_ptr<PostVideoProgressView> progressView_;
    std::shared_ptr<Label> errorLabel_;
    std::shared_ptr<PostModel> postModel_;
    // The clip's blurred first picture behind the form, made on a worker.
    void showBlurredFirstPicture();
    uint64_t blurredAsked_ = 0;  // the latest asked for
    std::shared_ptr<Button> buttonSaveDraft_;
    std::shared_ptr<Button> buttonSend_;
    bool isFromDraftBox_ = false;
    std::weak_ptr<PostVideoViewDelegate> delegate_;
    ObserverToken diaryObserver_;
};

}  // namespace qv
