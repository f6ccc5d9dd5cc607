/*
 * Lays out the six send targets and carries a tap through to the chosen share service. A tap goes
 * from buttonClick to buttonIndex, which serves the WeChat friend and the album at once and gives
 * the other four to the upload manager with three callbacks. Those end in sendShare, in sendFailed
 * or in a step of the bar, and a retry from the alert enters buttonIndex again. The steps share
 * the post, which must be set before a tap has any effect, the overlay in hud_ and the index of
 * the last failed target.
 */
#include "app/publishing/SendToFriendView.h"

#include <cstdio>

#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/QuelmoSDK.h"
#include "app/accounts/ShareInfoBuilder.h"
#include "app/accounts/ShareInfoModel.h"
#include "app/accounts/ShareKitConfig.h"
#include "app/capture/CommonCameraTool.h"
#include "app/data/PostModel.h"
#include "app/publishing/QVUploadManager.h"
#include "app/publishing/QVUploadObject.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/UIViewAddition.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

struct TargetLook {
    const char* image;
    const char* disabled;
};

// Read by target index, so the rows must keep the order of the Target enum, as must captions(). A
// row left out would still compile and leave null names at the end.
constexpr TargetLook kLooks[SendToFriendView::kTargetCount] = {
    {"post_quelmo_icon", "post_quelmo_disable_icon"},
    {"post_qq_icon", "post_qq_disable_icon"},
    {"post_wx_session_icon", "post_wx_session_disable_icon"},
    {"post_wx_timeline_icon", "post_wx_timeline_disable_icon"},
    {"post_qzone_icon", "post_qzone_disable_icon"},
    {"post_phone_icon", "post_phone_disable_icon"},
};

// The margins and first row of the grid (single-precision constants).
constexpr double kGridMargins = static_cast<double>(62.866665f);
// Half of kGridMargins: the third column then ends as far from the right edge as the first starts
// from the left. Change the two together.
constexpr double kGridLeft = static_cast<double>(31.433332f);
constexpr double kGridTop = static_cast<double>(28.366667f);

}  // namespace

const std::vector<std::string>& SendToFriendView::captions() {
    static const std::vector<std::string> texts = {"Quelmo好友", "QQ好友", "微信好友",
                                                   "微信朋友圈", "QQ空间", "保存到手机"};
    return texts;
}

// The percentage is cut, not rounded: 0.705 gives 70 and still the link text, while 0.75 for
// target 1 gives "正在跳转到QQ好友 75%".
std::string SendToFriendView::progressText(double fraction, int64_t target) {
    const int percent = static_cast<int>(fraction * 100);
    char buffer[160];
    if (percent <= 70) {
        std::snprintf(buffer, sizeof buffer, "生成链接... %d%%", percent);
    } else {
        // An index outside the targets yields an empty caption instead of a read past the vector.
        const std::string caption =
            target >= 0 && target < kTargetCount ? captions()[static_cast<size_t>(target)] : std::string();
        std::snprintf(buffer, sizeof buffer, "正在跳转到%s %d%%", caption.c_str(), percent);
    }
    return buffer;
}

SendToFriendView::SendToFriendView(const Rect& frame) : View(frame) {}

SendToFriendView::~SendToFriendView() {
    // A send still running when the form goes takes its overlay along.
    if (hud_) hud_->hide(0);
}

std::shared_ptr<SendToFriendView> SendToFriendView::initWithFrame(const Rect& frame) {
    // drawMainUI needs shared_from_this, which works only once a shared_ptr owns the panel. That
    // is why the targets are built here and not in the constructor; a panel made by the
    // constructor alone has no buttons.
    auto panel = std::make_shared<SendToFriendView>(frame);
    panel->drawMainUI();
    panel->setUserInteractionEnabled(true);
    panel->setBackgroundColor(Color::rgb255(250, 250, 250));
    return panel;
}

std::weak_ptr<SendToFriendView> SendToFriendView::weakSelf() {
    return std::static_pointer_cast<SendToFriendView>(shared_from_this());
}

void SendToFriendView::drawMainUI() {
    auto icon = Image::named(kLooks[0].image);
    // The first icon's width sets the size of all six buttons and the grid spacing; 48 stands in
    // when the image can't be loaded.
    const double c = icon ? icon->size().width : 48;
    const double W = Screen::mainScreen().bounds().width();
    const double d = CinUIDevice::isScreen960() ? 0 : 20;
    // The panel owns the buttons and the buttons hold these actions, so a strong pointer in them
    // would form a cycle and the panel would never be freed.
    auto weak = weakSelf();
    for (int i = 0; i < kTargetCount; ++i) {
        auto button = std::make_shared<Button>(Rect(0, 0, c, c));
        button->setTag(kTagBase + i);
        setRadius(*button, c / 2);
        button->setImage(Image::named(kLooks[i].image), ControlStateNormal);
        button->setImage(Image::named(kLooks[i].disabled), ControlStateHighlighted);
        button->setImage(Image::named(kLooks[i].disabled), ControlStateDisabled);
        button->setBackgroundColor(Color::clearColor());
        button->setAccessibilityLabel(captions()[static_cast<size_t>(i)]);
        button->addAction(ControlEventTouchUpInside, [weak](Control& control) {
            if (auto self = weak.lock()) self->buttonClick(static_cast<Button&>(control));
        });
        // Columns come from i % 3, rows from i / 3. With W = 320, c = 48 and d = 20, target 4 is
        // in column 1, row 1: x = 24 + 104.57 + 31.43 = 160, the middle of the screen, and y = 24
        // + 118 + 28.37 = 170.37.
        const double x = c / 2 + (i % 3) * (c + (W - kGridMargins - 3 * c) / 2) + kGridLeft;
        const double y = c / 2 + (i / 3) * (c + 50 + d) + kGridTop;
        button->setCenter(Point{x, y});
        addSubview(button);
        marrayButtons_.push_back(button);

        auto label = std::make_shared<Label>(Rect(0, 0, c + 50, 22));
        label->setText(captions()[static_cast<size_t>(i)]);
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::systemFont(15));
        label->setTextColor(Color::rgb255(112, 112, 112));
        label->setBackgroundColor(Color::clearColor());
        label->setCenter(Point{x, y + c / 2 + 20});
        addSubview(label);
        marrayLabels_.push_back(label);
    }
    // Holds only while SaveAlbum is the last target.
    buttonSaveAlbum_ = marrayButtons_.back();
}

void SendToFriendView::buttonStatus(bool enabled) {
    for (const auto& b : marrayButtons_) b->setEnabled(enabled);
    for (const auto& l : marrayLabels_) l->setEnabled(enabled);
}

// All targets are switched first and those with a missing application are then turned off again;
// in the other order buttonStatus would undo the exceptions.
void SendToFriendView::setButtonEnable(bool enabled) {
    buttonEnable_ = enabled;
    buttonStatus(enabled);
    if (!enabled) return;
    if (!QVWeiXinManager::isWXAppInstalled()) {
        for (int i : {WeiXinSession, WeiXinTimeline}) {
            marrayButtons_[static_cast<size_t>(i)]->setEnabled(false);
            marrayLabels_[static_cast<size_t>(i)]->setEnabled(false);
        }
    }
    if (!QuelmoSDK::isQuelmoAppInstalled()) {
        marrayButtons_[Quelmo]->setEnabled(false);
        marrayLabels_[Quelmo]->setEnabled(false);
    }
}

void SendToFriendView::buttonClick(Button& button) {
    const int index = button.tag() - kTagBase;
    if (index < 0 || index >= kTargetCount) return;
    buttonIndex(index);
}

// Clearing the pointer matters as much as hiding: the progress callback tests hud_, so a late
// progress report is dropped.
void SendToFriendView::dropHud() {
    if (hud_) hud_->hide(0);
    hud_.reset();
}

void SendToFriendView::buttonIndex(int64_t index) {
    if (index < 0 || index >= kTargetCount || !postModel_) return;
    // An overlay left from an earlier send has to go before hud_ is overwritten, since nothing
    // here could hide it afterwards.
    dropHud();
    hud_ = ProgressHUD::show(ProgressHUDMode::DeterminateHorizontalBar);
    hud_->setBackgroundColor(Color::blackColor().withAlpha(0.3));

    if (index == WeiXinSession) {
        dropHud();
        auto payload = ShareInfoBuilder::modelWithAnonymousPostModel(*postModel_);
        QVWeiXinManager::shareInstance()->shareVideoFilesToSession(*payload, nullptr);
        return;
    }
    if (index == SaveAlbum) {
        dropHud();
        saveToAlbum();
        return;
    }

    // Replies that come after the form has gone reach nothing.
    auto weak = weakSelf();
    // Each callback captures the index of the tapped target, so the outcome reaches that target
    // whatever else the panel has done since.
    QVUploadManager::shareInstance().uploadVideoData(
        postModel_, UploadJobType_Anonymous,
        [weak, index] {
            if (auto self = weak.lock()) self->sendShare(index);
        },
        [weak, index] {
            if (auto self = weak.lock()) self->sendFailed(index);
        },
        [weak, index](double fraction) {
            auto self = weak.lock();
            if (!self || !self->hud_) return;
            self->hud_->setProgress(static_cast<float>(fraction), progressText(fraction, index));
        });
}

void SendToFriendView::sendShare(int64_t index) {
    dropHud();
    if (!postModel_) return;
    // Built only after the upload has succeeded, from the post as it stands then. Each case below
    // sets the link's source before the payload is handed over.
    auto payload = ShareInfoBuilder::modelWithAnonymousPostModel(*postModel_);
    switch (index) {
        case Quelmo:
            payload->setUrlWebSource(UrlWebSource_Quelmo);
            QuelmoSDK::shareInstance()->sendDataWithAppid(kQuelmoAppID, *payload);
            break;
        case QQ:
            payload->setUrlWebSource(UrlWebSource_QQ);
            QVQQShareManager::shareInstance()->shareVideoToQQ(*payload, nullptr);
            break;
        case WeiXinTimeline:
            payload->setUrlWebSource(UrlWebSource_WeiXinTimeline);
            QVWeiXinManager::shareInstance()->shareVideoToTimeLine(*payload, nullptr);
            break;
        case QZone:
            payload->setUrlWebSource(UrlWebSource_QZone);
            QVQQShareManager::shareInstance()->shareVideoToQQZone(*payload, nullptr);
            break;
        // The WeChat friend and the album never get here, as buttonIndex returns before the upload
        // for both.
        default: break;
    }
}

void SendToFriendView::sendFailed(int64_t index) {
    dropHud();
    // Kept for clickedButtonAtIndex, which is told only the alert button and not the target.
    indexCurrentFailed_ = index;
    auto alert = std::make_shared<AlertView>(
        kFailedTitle, kFailedMessage, std::static_pointer_cast<AlertViewDelegate>(weakSelf().lock()),
        std::optional<std::string>(kCancelTitle), std::vector<std::string>{kRetryTitle});
    alert->show();
}

void SendToFriendView::clickedButtonAtIndex(AlertView&, int index) {
    // A retry takes the whole path again with a new overlay; the upload job skips the steps the
    // post records as done.
    if (index == 1) buttonIndex(indexCurrentFailed_);
}

void SendToFriendView::saveToAlbum() {
    // This text overlay isn't stored in hud_, so dropHud doesn't affect it. The post was checked
    // in buttonIndex, the caller.
    ProgressHUD::show(ProgressHUDMode::Text, kSavingText);
    auto weak = weakSelf();
    CommonCameraTool::saveVideoToAlbum(
        postModel_->videoFilterUrl(),
        [weak] {
            ProgressHUD::showSuccess(Bundle::main().localizedString("SaveToAlbum"));
            // The result message is shown even if the panel has gone; only the button and its
            // check mark need the panel.
            auto self = weak.lock();
            if (!self) return;
            self->buttonSaveAlbum_->setEnabled(false);
            auto check = self->saveSucess();
            // The check mark is one reused view, so it is added only when it isn't on the button
            // yet.
            if (check->superview() != self->buttonSaveAlbum_) self->buttonSaveAlbum_->addSubview(check);
        },
        [] { ProgressHUD::showError(Bundle::main().localizedString("SaveToAlbumFailed")); });
}

const std::shared_ptr<ImageView>& SendToFriendView::saveSucess() {
    if (!saveSucess_) {
        // Without the image the view gets size zero and shows nothing, but callers still receive a
        // valid pointer.
        auto image = Image::named("post_phone_save_sucess");
        const Size size = image ? image->size() : Size{0, 0};
        saveSucess_ = std::make_shared<ImageView>(Rect(0, 0, size.width, size.height));
        saveSucess_->setImage(image);
        setRadius(*saveSucess_, size.width / 2);
    }
    return saveSucess_;
}

}  // namespace qv
