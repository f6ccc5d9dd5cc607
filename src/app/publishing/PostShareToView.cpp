/*
 * Lays out up to two share lines, nearby feed and Weibo, and keeps their toggles in step with the
 * PostModel shared with the form. setPostModel and updateIconStatus carry the post's choices to
 * the toggles, first dropping those the current login or token does not allow. A tap goes the
 * other way: it changes the post, then the toggle, then the saved default. Weibo without a valid
 * token takes a detour through a login grant, and its choice is set when the grant's callback
 * runs. The login is asked for anew at each layout, so updateIconStatus has to run after it
 * changes.
 */
#include "app/publishing/PostShareToView.h"

#include <cmath>

#include "app/accounts/QVShareManager.h"
#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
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

std::shared_ptr<ImageView> makeIcon(const std::string& name, double side) {
    auto icon = std::make_shared<ImageView>(Rect(0, 0, side, side));
    icon->setImage(Image::named(name));
    return icon;
}

// 80 by 18, or as wide as its text when that is wider ("Quelmo身边" is).
std::shared_ptr<Label> makeTitle(const std::string& text) {
    auto label = std::make_shared<Label>(Rect(0, 0, 80, 18));
    label->setText(text);
    label->setTextAlignment(TextAlignment::Left);
    label->setFont(Font::systemFont(16));
    label->setTextColor(Color::withWhite(83.0 / 255));
    // Measured with a width limit far beyond these titles and rounded up, so that a fraction of a
    // point does not cut the text: 84.3 becomes 85, while 62 keeps the default 80.
    const double needed = std::ceil(label->sizeThatFits(Size{1e4, 18}).width);
    if (needed > 80) label->setFrame(Rect(0, 0, needed, 18));
    return label;
}

std::shared_ptr<Button> makeToggle() {
    auto normal = Image::named("postvideo_share_button");
    const Size size = normal ? normal->size() : Size{0, 0};
    // The extra 30 each way is taken up by the insets of 15 per side. A 20 by 20 image is thus
    // drawn at its own size in a button of 50 by 50, which is easier to hit.
    auto toggle = std::make_shared<Button>(Rect(0, 0, size.width + 30, size.height + 30));
    toggle->setImage(normal, ControlStateNormal);
    toggle->setImage(Image::named("postvideo_share_button_selected"), ControlStateSelected);
    toggle->setImageEdgeInsets(EdgeInsets{15, 15, 15, 15});
    return toggle;
}

std::shared_ptr<View> makeSeparator(double width) {
    auto line = std::make_shared<View>(Rect(0, 0, width, 1));
    line->setBackgroundColor(Color::withWhite(231.0 / 255));
    return line;
}

}  // namespace

PostShareToView::PostShareToView(const Rect& frame) : View(frame) {}

std::shared_ptr<PostShareToView> PostShareToView::initWithFrame(const Rect& frame) {
    auto row = std::make_shared<PostShareToView>(frame);
    // Runs once row owns the view, since the toggle actions are built from shared_from_this.
    row->drawMainUI();
    return row;
}

void PostShareToView::drawMainUI() {
    const double S = Screen::mainScreen().bounds().width();
    const double W = bounds().width();
    labelDefault_ = std::make_shared<Label>(Rect(0, 0, S, 33));
    labelDefault_->setBackgroundColor(Color::withWhite(237.0 / 255));
    labelDefault_->setTextAlignment(TextAlignment::Left);
    labelDefault_->setText(kHeading);
    labelDefault_->setTextColor(Color::withWhite(110.0 / 255));
    labelDefault_->setFont(Font::systemFont(14));
    addSubview(labelDefault_);

    // One image sets the side of both icons, so the two titles start at the same x. If it is
    // missing, both icons get a side of 0.
    auto sample = Image::named("publish_besides_pressed.png");
    const double side = sample ? sample->size().width : 0;
    iQuelmo_ = makeIcon("publish_besides_pressed.png", side);
    iWeibo_ = makeIcon("publish_weibo_pressed.png", side);
    quelmoLabel_ = makeTitle("Quelmo身边");
    weiboLabel_ = makeTitle("新浪微博");
    quelmoCloseShareButton_ = makeToggle();
    quelmoCloseShareButton_->setAccessibilityLabel("Quelmo身边");
    weiboShareButton_ = makeToggle();
    weiboShareButton_->setAccessibilityLabel("新浪微博");
    firstLine_ = makeSeparator(W);
    secondLine_ = makeSeparator(W);
    // The nearby line's views are added for every login; setStatusAndFrame hides them where they
    // do not apply, so a later login can bring them back without a rebuild.
    for (const auto& v :
         std::initializer_list<std::shared_ptr<View>>{iQuelmo_, quelmoLabel_, quelmoCloseShareButton_, firstLine_,
                                                      iWeibo_, weiboLabel_, weiboShareButton_, secondLine_}) {
        addSubview(v);
    }
    std::weak_ptr<PostShareToView> weak = std::static_pointer_cast<PostShareToView>(shared_from_this());
    quelmoCloseShareButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->shareToQuelmo();
    });
    weiboShareButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->shareToSinaWeibo();
    });
    // Places the lines before there is a post; the toggles get their state from setPostModel.
    setStatusAndFrame();
}

bool PostShareToView::isBesidesShow() { return CommonToolsMethods::isLoginWithQuelmoOrPhone(); }

void PostShareToView::setPostModel(std::shared_ptr<PostModel> post) {
    postModel_ = std::move(post);
    updateIconStatus();
}

void PostShareToView::updateIconStatus() {
    // Order matters: everything is unhidden first, and setStatusAndFrame then hides the nearby
    // line again if the login does not offer it. Reversed, that line would show for every login.
    setDefaultStatus();
    setWeiboStatus();
    setBesidesStatus();
    setStatusAndFrame();
}

void PostShareToView::setDefaultStatus() {
    for (const auto& v :
         std::initializer_list<std::shared_ptr<View>>{iQuelmo_, quelmoCloseShareButton_, quelmoLabel_, firstLine_}) {
        v->setHidden(false);
    }
}

void PostShareToView::setWeiboStatus() {
    if (!postModel_) return;
    // Withdraws the choice from this post only; the saved default is left alone.
    if (!AppSetting::isValidSinaToken()) postModel_->isShareToWeibo = false;
    weiboShareButton_->setSelected(postModel_->isShareToWeibo);
}

void PostShareToView::setBesidesStatus() {
    if (!postModel_) return;
    if (isBesidesShow()) {
        quelmoCloseShareButton_->setSelected(postModel_->isShareToBesides);
    } else {
        // The line is hidden for this login, so the post must not carry a choice that the user can
        // neither see nor undo.
        postModel_->isShareToBesides = false;
    }
}

// The icon's centre sets the height of the whole line. With an icon of 30, a top of 43, a row of
// 320 and a toggle of 50, the icon's centre is (30, 58), the title starts at x 51 and the
// separator is centred on y 83. The toggle's centre is x 300: its frame passes the row's edge by
// 5, but its insets keep the image 10 inside.
void PostShareToView::placeLine(ImageView& icon, Label& title, Button& toggle, View& separator, double top) {
    const Size iconSize = icon.frame().size;
    icon.setCenter(Point{iconSize.width / 2 + 15, top + iconSize.height / 2});
    const double cy = icon.center().y;
    toggle.setCenter(Point{bounds().width() - toggle.frame().width() / 2 + 5, cy});
    Rect t = title.frame();
    title.setFrame(Rect(icon.frame().maxX() + 6, cy - t.height() / 2, t.width(), t.height()));
    separator.setCenter(Point{separator.center().x, icon.frame().maxY() + 10});
}

void PostShareToView::setStatusAndFrame() {
    const double headingBottom = labelDefault_->frame().maxY();
    double weiboTop = headingBottom + 10;
    if (isBesidesShow()) {
        placeLine(*iQuelmo_, *quelmoLabel_, *quelmoCloseShareButton_, *firstLine_, headingBottom + 10);
        // The separator sits 10 below the icon, so 21 leaves about the same gap under it. With the
        // heading's 33 and an icon of 30, Weibo starts at 94, or at 43 without the nearby line.
        weiboTop = iQuelmo_->frame().maxY() + 21;
    } else {
        for (const auto& v : std::initializer_list<std::shared_ptr<View>>{iQuelmo_, quelmoCloseShareButton_,
                                                                          quelmoLabel_, firstLine_}) {
            v->setHidden(true);
        }
    }
    placeLine(*iWeibo_, *weiboLabel_, *weiboShareButton_, *secondLine_, weiboTop);
}

// More than a test: a refusal also shows its message. A post with no project ID is not refused,
// whatever its public flag says.
bool PostShareToView::refusedForPrivateDiary() const {
    if (!postModel_ || !postModel_->videoModel) return false;
    const VideoModel& video = *postModel_->videoModel;
    if (video.isPublicProject || video.projectID.empty()) return false;
    ProgressHUD::showText(kPrivateDiaryRefusal);
    return true;
}

void PostShareToView::shareToQuelmo() {
    if (!postModel_ || refusedForPrivateDiary()) return;
    postModel_->isShareToBesides = !postModel_->isShareToBesides;
    updateBesides();
}

// Needs a post; shareToQuelmo has checked for one before it calls this.
void PostShareToView::updateBesides() {
    quelmoCloseShareButton_->setSelected(postModel_->isShareToBesides);
    AppSetting::saveShareToBesidesStatus(postModel_->isShareToBesides);
}

void PostShareToView::shareToSinaWeibo() {
    if (!postModel_ || refusedForPrivateDiary()) return;
    if (AppSetting::isValidSinaToken()) {
        postModel_->isShareToWeibo = !postModel_->isShareToWeibo;
        weiboShareButton_->setSelected(postModel_->isShareToWeibo);
        AppSetting::saveShareToWeiboStatus(postModel_->isShareToWeibo);
        return;
    }
    // Off until the grant's callback runs, so a login that is given up leaves neither the post nor
    // the toggle claiming a share. The saved default is not touched here.
    postModel_->isShareToWeibo = false;
    weiboShareButton_->setSelected(false);
    if (auto delegate = delegate_.lock()) delegate->postShareToViewHiddenKeyBoard(*this);
    std::weak_ptr<PostShareToView> weak = std::static_pointer_cast<PostShareToView>(shared_from_this());
    // The form may close or change its post during the login. The weak pointer lets the row go,
    // and the choice is written to the post the row holds when the callback runs.
    QVShareManager::shareQueue()->weiboSSOGrantForLogin(false, [weak] {
        auto self = weak.lock();
        if (!self || !self->postModel_) return;
        self->postModel_->isShareToWeibo = true;
        self->weiboShareButton_->setSelected(true);
        AppSetting::saveShareToWeiboStatus(true);
    });
}

}  // namespace qv
