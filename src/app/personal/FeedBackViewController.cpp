/*
 * One text-entry screen serves four jobs, chosen by inputTextViewType_: feedback, introduction,
 * report and diary name. The first three go from completeButtonPress to the service, wait under an
 * overlay and end in a reply handler, which calls endWaiting before anything else. The diary name
 * is handed straight to the delegate by confirmButtonPress. Both ways run typedMayGo on the raw
 * text but pass on the cleaned text. The type and any preset text have to be set before
 * viewDidLoad, which lays the screen out from them.
 */
#include "app/personal/FeedBackViewController.h"

#include <cstdlib>

#include "app/core/StringFilterEmoji.h"
#include "app/core/Utf16Text.h"
#include "app/data/API.h"
#include "app/toolkit/CustomNaviBtn.h"
#include "platform/base/Bundle.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"

namespace qv {
namespace {

std::string feedbackText(const char* key) { return Bundle::main().localizedString(key); }

// Both tests are needed: a reply can come without a connection error and still carry a result code
// other than 200.
bool succeeded(const ServerConnection& api) { return !api.hasError() && api.statusCode() == 200; }

// The wait's own words: the overlay leaves the navigation bar free, so the
// person can go back from a request that does not end.
constexpr const char* kSendingText = "正在发送...";

}  // namespace

FeedBackViewController::FeedBackViewController() = default;

FeedBackViewController::~FeedBackViewController() {
    // The request objects are created on first use, so those never needed are null. Cancelling the
    // others ends requests whose screen is going away.
    for (auto* api : {&feedbackAPI_, &modifyUserInfoAPI_, &reportAPI_}) {
        if (*api) (*api)->cancel();
    }
}

void FeedBackViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    addBackBtn();
    btnComplete_ = CustomNaviBtn::customNaviBtnNONRectWithTitle(feedbackText("提交"));
    btnComplete_->setExclusiveTouch(true);
    // The screen holds the button and the button holds this action, so a strong pointer here would
    // keep the screen alive for good.
    std::weak_ptr<ViewController> weak = weak_from_this();
    btnComplete_->addAction(ControlEventTouchUpInside, [weak](Control& sender) {
        if (auto self = std::dynamic_pointer_cast<FeedBackViewController>(weak.lock()))
            self->completeButtonPress(sender);
    });
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(btnComplete_));

    const double w = Screen::mainScreen().bounds().width();
    inputTextView_ = View::make<InputTextView>(Rect{0, 14, w, 160});
    // shared_from_this needs the screen to be owned by a shared_ptr by the time its view loads.
    inputTextView_->setDelegate(std::dynamic_pointer_cast<InputTextViewDelegate>(shared_from_this()));
    view()->addSubview(inputTextView_);
    auto& textView = *inputTextView_->inputTextView();
    auto& placeholder = *inputTextView_->placeHolderLabel();
    const Rect placeholderFrame{9, 5, w - 11, 30};

    switch (inputTextViewType_) {
        case InputTextViewType_Feedback: navigationItem().setTitle("意见反馈"); break;
        case InputTextViewType_Introduction:
            navigationItem().setTitle("修改简介");
            placeholder.setText(kIntroductionPlaceholder);
            placeholder.setFrame(placeholderFrame);
            inputTextView_->setMaxNum(kTextLimit);
            // Without a preset text the placeholder stays visible and the counter is left as
            // setMaxNum made it.
            if (!textContent_.empty()) {
                placeholder.setHidden(true);
                textView.setText(textContent_);
                // remaining() reads this label, so maxNum_ is what the length check sees until the
                // label changes again. Setting it before setMaxNum would risk having it
                // overwritten.
                inputTextView_->numLabel()->setText(std::to_string(maxNum_));
            }
            break;
        case InputTextViewType_Report:
            navigationItem().setTitle("举报内容");
            placeholder.setText(feedbackText("WriteReportReason"));
            placeholder.setFrame(placeholderFrame);
            break;
        case InputTextViewType_DiaryName:
            navigationItem().setTitle("修改日记名称");
            placeholder.setText("");
            // Hidden even when the preset name is empty, unlike the introduction's placeholder.
            placeholder.setHidden(true);
            textView.setText(textContent_);
            inputTextView_->setMaxNum(kDiaryNameLimit);
            inputTextView_->numLabel()->setText(std::to_string(maxNum_));
            addConfirmBtn();
            inputTextView_->showDeleteBtn();
            break;
        default: break;
    }
}

// Gives an empty text before the view has loaded.
std::string FeedBackViewController::text() const {
    return inputTextView_ ? inputTextView_->inputTextView()->text() : std::string();
}

// The counter label is the only source of the count: "-3" means three too many. A label that is
// not a number reads as 0, which counts as full but not as too long.
int64_t FeedBackViewController::remaining() const {
    if (!inputTextView_) return 0;
    return std::strtoll(inputTextView_->numLabel()->text().c_str(), nullptr, 10);
}

std::string FeedBackViewController::cleanedText(const std::string& text) { return trimmedOneLine(text); }

// limit has to be the number the counter starts from, since a counter still standing there means
// nothing was typed.
bool FeedBackViewController::isEmptyText(int64_t limit) const {
    // The cleaned text is what would be sent: a text of blanks and line
    // breaks only would go out empty.
    return remaining() == limit || cleanedText(text()).empty();
}

// Checks emoji first and length second, and shows one toast for the first failure. A count of 0
// passes and -1 is refused. Emptiness is left to the callers, because not every type forbids it.
bool FeedBackViewController::typedMayGo(const std::string& typed, const std::string& tooLongText) const {
    if (containsEmoji(typed)) {
        ProgressHUD::showText(kEmojiText);
        return false;
    }
    if (remaining() < 0) {
        ProgressHUD::showText(tooLongText);
        return false;
    }
    return true;
}

void FeedBackViewController::completeButtonPress(Control&) {
    if (!inputTextView_) return;
    const std::string typed = text();
    const char* tooLongKey = inputTextViewType_ == InputTextViewType_Report         ? "ReportNoMoreThan140Words"
                             : inputTextViewType_ == InputTextViewType_Introduction ? "IntroNoMoreThan140Words"
                                                                                    : "FeedbackNoMoreThan140Words";
    if (!typedMayGo(typed, feedbackText(tooLongKey))) return;
    auto self = std::dynamic_pointer_cast<FeedBackViewController>(shared_from_this());
    switch (inputTextViewType_) {
        case InputTextViewType_Report: {
            if (isEmptyText(kTextLimit)) {
                ProgressHUD::showText(feedbackText("ReportContentEmpty"));
                return;
            }
            // Created once and reused for later sends, with the reply method bound at creation.
            if (!reportAPI_) reportAPI_ = API::initWithDelegate(self, &FeedBackViewController::dataReportReceived);
            // The key is set before the call that sends. Its text names the kind, both ids and the
            // content; the line breaks keep ids 1 and 23 apart from 12 and 3.
            reportAPI_->setIdempotencyKey(
                sendKey_.keyFor("report\n" + reportProjectID_ + '\n' + reportVideoID_ + '\n' + cleanedText(typed)));
            reportAPI_->api_ReportProjectOrVideo(
                {{"projectId", reportProjectID_}, {"videoId", reportVideoID_}, {"content", cleanedText(typed)}});
            break;
        }
        // No emptiness test here: an empty introduction is sent as it is. This call also sets no
        // idempotency key.
        case InputTextViewType_Introduction:
            if (!modifyUserInfoAPI_) {
                modifyUserInfoAPI_ = API::initWithDelegate(self, &FeedBackViewController::dataModifyUserInfoReceived);
            }
            modifyUserInfoAPI_->api_ModifyUserInfoWithContent(cleanedText(typed));
            break;
        case InputTextViewType_Feedback:
            if (isEmptyText(kTextLimit)) {
                ProgressHUD::showText(feedbackText("PleaseInputFeedback"));
                return;
            }
            if (!feedbackAPI_)
                feedbackAPI_ = API::initWithDelegate(self, &FeedBackViewController::dataFeedbackReceived);
            feedbackAPI_->setIdempotencyKey(sendKey_.keyFor("feedback\n" + cleanedText(typed)));
            feedbackAPI_->api_FeedbackWithContent(cleanedText(typed));
            break;
        // Returns without waitForReply, since no request was made and nothing would end the wait.
        default: return;
    }
    // Reached only once a request has been issued; the refusals above return early and leave the
    // button enabled.
    waitForReply();
}

void FeedBackViewController::waitForReply() {
    // The disabled button keeps one confirmation to one request.
    waitOverlay_ = ProgressHUD::showProgressWithoutMask(kSendingText);
    // stackBackAction reads this flag to tell giving up a request from leaving the screen.
    waiting_ = true;
    if (btnComplete_) btnComplete_->setEnabled(false);
}

// Undoes waitForReply and tells the handler whether to go on. True leaves the overlay to the
// handler, whose toast follows at once; false means the failure has been dealt with and the screen
// stays open with its text. A null reply means no answer came.
bool FeedBackViewController::endWaiting(ServerConnection& api, const Json* reply) {
    waiting_ = false;
    // Any answer of the service ends the create; a lost one keeps its key.
    if (reply) sendKey_.answered();
    if (btnComplete_) btnComplete_->setEnabled(true);
    // The overlay is held weakly, so it may already be gone. Comparing it with the current one
    // below avoids closing a toast that has taken its place.
    auto overlay = waitOverlay_.lock();
    waitOverlay_.reset();
    if (succeeded(api)) return true;
    if (!api.hasError()) {
        // A result code the request layer does not report.
        ProgressHUD::showText(feedbackText("ActionFailed"));
        return false;
    }
    // The request layer's toast replaces the overlay; where it shows none,
    // the overlay closes here.
    if (overlay && ProgressHUD::current() == overlay) overlay->hide();
    return false;
}

// Makes no request and starts no wait: the delegate gets the name first, then the screen closes. A
// refused name leaves the screen open.
void FeedBackViewController::confirmButtonPress(Control&) {
    if (!inputTextView_) return;
    const std::string typed = text();
    if (!typedMayGo(typed, kDiaryNameTooLongText)) return;
    if (isEmptyText(kDiaryNameLimit)) {
        ProgressHUD::showText(feedbackText("PleaseInputPjName"));
        return;
    }
    if (auto d = delegate()) d->commitFeedBackWithContent(cleanedText(typed));
    popSelf();
}

// During a wait the first press only cancels and the second one leaves the screen. The send key is
// not marked as answered here, so sending the same text again asks for a key with the same string.
void FeedBackViewController::stackBackAction() {
    if (waiting_) {
        // Back from a wait: the request is given up, the text stays.
        waiting_ = false;
        for (auto* api : {&feedbackAPI_, &modifyUserInfoAPI_, &reportAPI_}) {
            if (*api) (*api)->cancel();
        }
        if (auto overlay = waitOverlay_.lock(); overlay && ProgressHUD::current() == overlay) overlay->hide();
        waitOverlay_.reset();
        if (btnComplete_) btnComplete_->setEnabled(true);
        return;
    }
    ProgressHUD::dismiss();
    popSelf();
}

// Does nothing when the screen is not inside a navigation controller.
void FeedBackViewController::popSelf() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void FeedBackViewController::dataFeedbackReceived(ServerConnection& api, const Json* reply) {
    if (!endWaiting(api, reply)) return;
    ProgressHUD::showSuccess(feedbackText("ReportSucceed"));
    popSelf();
}

// A report ends just like feedback: same toast, same closing, and no word to the delegate.
void FeedBackViewController::dataReportReceived(ServerConnection& api, const Json* obj) {
    dataFeedbackReceived(api, obj);
}

void FeedBackViewController::dataModifyUserInfoReceived(ServerConnection& api, const Json* reply) {
    if (!endWaiting(api, reply)) return;
    ProgressHUD::showText(kIntroductionChangedText);
    // The delegate hears of the new introduction only after the service has accepted it, and
    // before the screen closes.
    if (auto d = delegate()) d->commitFeedBackWithContent(cleanedText(text()));
    popSelf();
}

}  // namespace qv
