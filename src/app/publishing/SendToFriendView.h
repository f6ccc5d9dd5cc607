#pragma once
// Page 1 of the post form: sending the clip privately instead of publishing
// it. Six round targets in three columns: a messenger friend, a QQ friend, a
// WeChat friend, the WeChat timeline, QZone and the photo album. Four of
// them first upload the clip as an anonymous video (reachable only by its
// link) and hand the link to the target's share service; the WeChat friend
// receives the clip file itself and the album a copy of it. While the
// upload runs a window-wide bar overlay tells how far it is; a failed send
// offers to try again.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"

namespace qv {

class Button;
class ImageView;
class Label;
class PostModel;
class ProgressHUD;
class SendToFriendView;

class SendToFriendViewDelegate {
public:
    virtual ~SendToFriendViewDelegate() = default;
    virtual void sendToFriendViewNeedLogin(SendToFriendView& /*page*/, std::function<void()> /*sucess*/) {}
};

class SendToFriendView : public View, public AlertViewDelegate {
public:
    static constexpr int kTargetCount = 6;
    static constexpr int kTagBase = 10000;
    // The targets by index (button tag - 10000).
    enum Target : int { Quelmo = 0, QQ = 1, WeiXinSession = 2, WeiXinTimeline = 3, QZone = 4, SaveAlbum = 5 };
    static constexpr const char* kFailedTitle = "发送失败";
    static constexpr const char* kFailedMessage = "发送失败，是否重新发送？";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kRetryTitle = "重新发送";
    static constexpr const char* kSavingText = "保存到相册";

    // The captions in target order.
    static const std::vector<std::string>& captions();
    // The overlay's text at an upload fraction for a target.
    static std::string progressText(double fraction, int64_t target);

    // Builds the targets (drawMainUI).
    static std::shared_ptr<SendToFriendView> initWithFrame(const Rect& frame);
    explicit SendToFriendView(const Rect& frame);
    ~SendToFriendView() override;
    std::string className() const override { return "SendToFriendView"; }

    // The delegate is held weakly; the panel itself sends it nothing.
    void setDelegate(std::weak_ptr<SendToFriendViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void setSendFriendView(std::shared_ptr<PostModel> post) { postModel_ = std::move(post); }
    void setPostModel(std::shared_ptr<PostModel> post) { postModel_ = std::move(post); }
    const std::shared_ptr<PostModel>& postModel() const { return postModel_; }
    // Enabled: every target but those whose application is missing.
    void setButtonEnable(bool enabled);
    bool buttonEnable() const { return buttonEnable_; }
    void buttonStatus(bool enabled);
    void buttonClick(Button& button);
    // Sends the post to a target (index 0 to 5).
    void buttonIndex(int64_t index);
    // "重新发送" (index 1) sends to the failed target again; "取消" nothing.
    void clickedButtonAtIndex(AlertView& alert, int index) override;

    // The check mark laid over the album target, made on first use.
    const std::shared_ptr<ImageView>& saveSucess();
    void setSaveSucess(std::shared_ptr<ImageView> view) { saveSucess_ = std::move(view); }
    const std::vector<std::shared_ptr<Button>>& marrayButtons() const { return marrayButtons_; }
    const std::vector<std::shared_ptr<Label>>& marrayLabels() const { return marrayLabels_; }
    const std::shared_ptr<Button>& buttonSaveAlbum() const { return buttonSaveAlbum_; }
    int64_t indexCurrentFailed() const { return indexCurrentFailed_; }
    // The sending overlay while a send runs.
    const std::shared_ptr<ProgressHUD>& hud() const { return hud_; }
    bool hasSaveSucess() const { return saveSucess_ != nullptr; }

private:
    void drawMainUI();
    void dropHud();
    void sendShare(int64_t index);
    void sendFailed(int64_t index);
    void saveToAlbum();
    std::weak_ptr<SendToFriendView> weakSelf();

    std::vector<std::shared_ptr<Button>> marrayButtons_;
    std::vector<std::shared_ptr<Label>> marrayLabels_;
    int64_t indexCurrentFailed_ = 0;
    std::shared_ptr<Button> buttonSaveAlbum_;
    std::shared_ptr<ProgressHUD> hud_;
    std::shared_ptr<PostModel> postModel_;
    std::weak_ptr<SendToFriendViewDelegate> delegate_;
    std::shared_ptr<ImageView> saveSucess_;
    bool buttonEnable_ = false;
};

}  // namespace qv
