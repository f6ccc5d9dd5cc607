#pragma once
// The text input screen for four short texts, chosen by the opener before
// the screen is pushed: feedback to the service (0), the user's
// self-introduction (1), a report of a video or of a project (2) and a new
// diary name (3). The kind decides the title, the placeholder, the limit,
// the checks, the request and what a success does. Feedback, introduction
// and report are sent by the screen; the diary name is only handed back to
// the delegate.
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/FeedBackViewControllerDelegate.h"
#include "app/data/IdempotencyKey.h"
#include "app/data/ServerConnection.h"
#include "app/toolkit/InputTextView.h"
#include "app/toolkit/StackViewController.h"

namespace qv {

class API;
class Button;
class ProgressHUD;

class FeedBackViewController : public StackViewController,
                               public ServerConnectionDelegate,
                               public InputTextViewDelegate {
public:
    // The form's mode that reports a video.
    static constexpr int32_t kInputTypeReport = InputTextViewType_Report;
    static constexpr int64_t kTextLimit = 140;
    static constexpr int64_t kDiaryNameLimit = 30;
    static constexpr const char* kEmojiText = "含无效字符";
    static constexpr const char* kDiaryNameTooLongText = "最多不超过30个字";
    static constexpr const char* kIntroductionPlaceholder = "几句话介绍下自己。";
    static constexpr const char* kIntroductionChangedText = "修改简介成功";

    FeedBackViewController();
    ~FeedBackViewController() override;
    std::string className() const override { return "FeedBackViewController"; }
    void viewDidLoad() override;

    int32_t inputTextViewType() const { return inputTextViewType_; }
    void setInputTextViewType(int32_t type) { inputTextViewType_ = type; }
    const std::string& textContent() const { return textContent_; }
    void setTextContent(std::string text) { textContent_ = std::move(text); }
    int64_t maxNum() const { return maxNum_; }
    void setMaxNum(int64_t n) { maxNum_ = n; }
    const std::string& reportVideoID() const { return reportVideoID_; }
    void setReportVideoID(std::string id) { reportVideoID_ = std::move(id); }
    const std::string& reportProjectID() const { return reportProjectID_; }
    void setReportProjectID(std::string id) { reportProjectID_ = std::move(id); }
    void setDelegate(std::weak_ptr<FeedBackViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<FeedBackViewControllerDelegate> delegate() const { return delegate_.lock(); }

    const std::shared_ptr<InputTextView>& inputTextView() const { return inputTextView_; }
    const std::shared_ptr<Button>& btnComplete() const { return btnComplete_; }

    // Submit (kinds 0 to 2) and confirm (kind 3).
    void completeButtonPress(Control& sender) override;
    void confirmButtonPress(Control& sender) override;
    void stackBackAction() override;

    // The text trimmed of blanks and line breaks at both ends, each "\r" and
    // "\n" then replaced by one space.
    static std::string cleanedText(const std::string& text);

    void dataFeedbackReceived(ServerConnection& api, const Json* obj);
    void dataModifyUserInfoReceived(ServerConnection& api, const Json* obj);
    void dataReportReceived(ServerConnection& api, const Json* obj);

private:
    std::string text() const;
    // The counter of characters left, as the panel shows it.
    int64_t remaining() const;
    // Whether the typed text may be sent as it is: no emoji in it and within
    // the limit; else says why (tooLongText for the limit).
    bool typedMayGo(const std::string& typed, const std::string& tooLongText) const;
    // The text is too short to send: nothing typed, or nothing left once
    // cleaned (blanks and line breaks only).
    bool isEmptyText(int64_t limit) const;
    void waitForReply();
    // Every reply ends the wait: the button works again and the overlay
    // goes. True for a success; a reply the request layer did not report
    // shows the general failure toast.
    bool endWaiting(ServerConnection& api, const Json* reply);
    void popSelf();

    int32_t inputTextViewType_ = InputTextViewType_Feedback;
    std::string textContent_;
    int64_t maxNum_ = 0;
    std::string reportVideoID_;
    std::string reportProjectID_;
    std::weak_ptr<FeedBackViewControllerDelegate> delegate_;
    std::shared_ptr<InputTextView> inputTextView_;
    std::shared_ptr<Button> btnComplete_;
    std::weak_ptr<ProgressHUD> waitOverlay_;
    std::shared_ptr<API> feedbackAPI_, modifyUserInfoAPI_, reportAPI_;
    // A feedback or report whose reply was lost is sent again as the same create.
    CreateActionKey sendKey_;
    // A request is in flight: back ends the wait, not the screen.
    bool waiting_ = false;
};

}  // namespace qv
