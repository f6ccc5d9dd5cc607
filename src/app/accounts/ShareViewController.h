#pragma once
// The Weibo compose screen: the user writes the text of a Weibo status for
// a clip's page when the Weibo application is not installed. The share
// sheet presents it in a navigation controller of its own with the Weibo
// message of the payload and the sheet's success block. Sending posts the
// status through the Weibo manager, authorising first when no Weibo token is
// stored, and follows the manager's notifications: closed on success or on
// a repeated status, kept with a toast on any other failure.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ObserverToken.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class Control;
class ImageView;
class InputTextView;
class Label;
class QVMessageObject;
struct Notification;

class ShareViewController : public ViewController {
public:
    static constexpr const char* kTitle = "分享到新浪微博";
    static constexpr const char* kTooLong = "不能超过140个字哦";
    static constexpr const char* kSending = "正在发送...";
    static constexpr const char* kShared = "分享成功";
    static constexpr const char* kAlreadyShared = "已分享";
    static constexpr const char* kShareFailed = "分享失败";
    static constexpr int kStatusLimit = 140;
    static constexpr int kErrorRepeated = 20019;

    ShareViewController();
    ~ShareViewController() override;
    std::string className() const override { return "ShareViewController"; }

    void viewDidLoad() override;
    void drawMainUI();
    void drawImageView();
    void buttonSendClick(Control& sender);
    void share();
    void shareSuccess(const Notification& notification);
    void shareFail(const Notification& notification);
    void buttonCloseClick(Control& sender);
    void keyboardDidChange(const Notification& notification);

    const std::shared_ptr<QVMessageObject>& message() const { return message_; }
    void setMessage(std::shared_ptr<QVMessageObject> message) { message_ = std::move(message); }
    const std::function<void()>& success() const { return success_; }
    void setSuccess(std::function<void()> success) { success_ = std::move(success); }

    const std::shared_ptr<InputTextView>& inputTextView() const { return inputTextView_; }
    const std::shared_ptr<Label>& labelTitle() const { return labelTitle_; }
    const std::shared_ptr<Label>& labelProjectDes() const { return labelProjectDes_; }
    const std::shared_ptr<Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<Button>& sendButton() const { return sendButton_; }
    // The text sent when the input is empty.
    const std::string& placeholder() const { return placeholder_; }

private:
    void close();

    std::shared_ptr<QVMessageObject> message_;
    std::function<void()> success_;
    std::shared_ptr<InputTextView> inputTextView_;
    std::shared_ptr<ImageView> imageViewBG_;
    std::shared_ptr<ImageView> iconProject_;
    std::shared_ptr<Label> labelTitle_;
    std::shared_ptr<Label> labelProjectDes_;
    std::shared_ptr<Button> closeButton_;
    std::shared_ptr<Button> sendButton_;
    std::string placeholder_;
    std::vector<ObserverToken> observers_;
};

}  // namespace qv
