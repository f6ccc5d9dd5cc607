/*
 * Draws the header of a user page and keeps the profile behind it. Both views are made by a static
 * create, which finishes the set-up once a shared pointer owns the object. A profile travels from
 * refreshMyUserInfoView through the request to receivedUserInfoData, which stores the model and
 * redraws; the id, the model and the failure flag decide what the redraw shows. A tap on a tab
 * climbs from the tab view through the header to the header's delegate, and the new selection is
 * set from outside. Scroll offsets change the transform, frames and alpha of subviews that already
 * exist.
 */
#include "app/personal/MyUserInfoView.h"

#include <algorithm>
#include <cmath>

#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/UserInfoModel.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

// --- TitleHeadView ---

std::shared_ptr<TitleHeadView> TitleHeadView::create(const Rect& frame) {
    auto view = View::make<TitleHeadView>(frame);
    // build calls shared_from_this, which has no owner to share while the constructor runs, so it
    // is a separate step here.
    view->build();
    return view;
}

TitleHeadView::TitleHeadView(const Rect& frame) : View(frame) {}

void TitleHeadView::build() {
    const double W = screenWidth();
    setBackgroundColor(Color::clearColor());
    // Widths scale from a base of 320: at 320 the background is 237 wide and starts at 41.5, at
    // 640 it is 474 wide and starts at 83.
    const double bgWidth = W * 237 / 320;
    background_ = View::make<ImageView>(Rect((W - bgWidth) / 2, 0, bgWidth, kHeight));
    if (auto image = Image::named("mine_titlehead_bg")) {
        const Size s = image->size();
        // The caps leave a strip of 2 in the middle to stretch: an image 40 high gets caps of 19
        // above and below, so its ends keep their shape.
        background_->setImage(
            image->resizable(EdgeInsets{s.height / 2 - 1, s.width / 2 - 1, s.height / 2 - 1, s.width / 2 - 1}));
    }
    background_->setBackgroundColor(Color::clearColor());
    background_->setUserInteractionEnabled(true);
    addSubview(background_);
    auto self = std::static_pointer_cast<TitleHeadView>(shared_from_this());
    const double tabWidth = W * 127 / 320;
    // The tabs overlap on purpose of the numbers: at a width of 320 the first covers 0 to 127 from
    // the background's left edge and the second 110.5 to 237.5. The second is added later and so
    // lies on top in the shared strip.
    const Rect frames[2] = {Rect(background_->frame().minX(), 0, tabWidth, kHeight),
                            Rect(bgWidth / 2 - 8 + background_->frame().minX(), 0, tabWidth, kHeight)};
    const char* titles[2] = {"我的视频", "我关注的"};
    for (int i = 0; i < 2; ++i) {
        auto b = View::make<Button>(frames[i]);
        // The tag carries the index: tab() finds the button by it and buttonClick subtracts
        // kFirstTag to get 0 or 1 back.
        b->setTag(kFirstTag + i);
        b->titleLabel()->setFont(Font::systemFont(14));
        b->setTitle(titles[i], ControlStateNormal);
        b->setTitleColor(Color::rgb255(215, 215, 215), ControlStateNormal);
        b->setTitleColor(Color::whiteColor(), ControlStateSelected);
        b->setBackgroundImage(Image::named("clear.png"), ControlStateNormal);
        b->setBackgroundImage(Image::named("mine_navi_hl.png"), ControlStateSelected);
        b->setSelected(i == 0);
        b->addTarget(self, &TitleHeadView::buttonClick, ControlEventTouchUpInside);
        addSubview(b);
    }
}

// Gives null when no subview has the tag, as for index 2, so callers test the result.
std::shared_ptr<Button> TitleHeadView::tab(int index) const {
    for (const auto& v : subviews()) {
        if (v->tag() == kFirstTag + index) return std::dynamic_pointer_cast<Button>(v);
    }
    return nullptr;
}

// An index other than 0 or 1 leaves both tabs unselected.
void TitleHeadView::setSelectIndex(int index) {
    for (int i = 0; i < 2; ++i) {
        if (auto b = tab(i)) b->setSelected(i == index);
    }
}

void TitleHeadView::buttonClick(Control& sender) {
    auto* button = dynamic_cast<Button*>(&sender);
    // A tap on the selected tab is ignored. For the other one the highlight does not move here:
    // the delegate gets the index, and setSelectIndex changes the buttons when it is called.
    if (!button || button->isSelected()) return;
    // The delegate may drop the last outside reference to this view during the call; the local
    // pointer keeps it alive until the call returns.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->titleHeadViewClickAtIndex(*this, button->tag() - kFirstTag);
}

// --- MyUserInfoView ---

std::shared_ptr<MyUserInfoView> MyUserInfoView::create(const Rect& frame, bool isSelfPage) {
    auto view = View::make<MyUserInfoView>(frame, isSelfPage);
    view->drawMainUI();
    // The request object takes the view as its delegate through a shared pointer, so it is made
    // after View::make. A view constructed without create has no api_.
    view->api_ = API::initWithDelegate(view, &MyUserInfoView::receivedUserInfoData);
    return view;
}

MyUserInfoView::MyUserInfoView(const Rect& frame, bool isSelfPage) : View(frame), isSelfPage_(isSelfPage) {}

MyUserInfoView::~MyUserInfoView() {
    if (api_) api_->cancel();
}

void MyUserInfoView::drawMainUI() {
    const double W = screenWidth();
    const double H = headerHeight();
    setBackgroundColor(Color::whiteColor());
    // The picture starts 140 above the view's top edge, so clipping here would cut that part off.
    setClipsToBounds(false);
    // The bottom edge still meets the header's: on the own page the picture runs from -140 with a
    // height of 370 and ends at 230.
    imageViewBG_ = View::make<ImageView>(Rect(0, -140, W, H + 140));
    imageViewBG_->setImage(Image::named("mine_default_bg"));
    imageViewBG_->setContentMode(ContentMode::ScaleAspectFill);
    imageViewBG_->setClipsToBounds(true);
    addSubview(imageViewBG_);
    // The overlay is a child of the picture, so its frame is in the picture's coordinates and has
    // to be set again when the picture is resized.
    alphaBG_ = View::make<ImageView>(imageViewBG_->bounds());
    alphaBG_->setImage(Image::named("mine_default_bg_alpha"));
    alphaBG_->setBackgroundColor(Color::clearColor());
    alphaBG_->setAlpha(1);
    imageViewBG_->addSubview(alphaBG_);

    viewBG_ = View::make<View>(bounds());
    viewBG_->setBackgroundColor(Color::clearColor());
    viewBG_->setUserInteractionEnabled(true);
    addSubview(viewBG_);
    // The recognizers belong to subviews of this view, so a strong pointer in their action would
    // form a cycle and the header would never be freed.
    std::weak_ptr<MyUserInfoView> weak = std::static_pointer_cast<MyUserInfoView>(shared_from_this());
    auto tapAction = [weak](GestureRecognizer& r) {
        if (auto self = weak.lock()) self->tapClick(r.state() == GestureRecognizerState::Ended);
    };
    auto circle = Image::named("mine_photo_circle");
    // Without the ring image the photo is 68 by 68. The corner radius is half the height, 34 in
    // that case, which makes a square photo round.
    const Size photo = circle ? circle->size() : Size{68, 68};
    iPhoto_ = View::make<ImageView>(Rect((W - photo.width) / 2, 64, photo.width, photo.height));
    iPhoto_->layer()->setCornerRadius(photo.height / 2);
    iPhoto_->setClipsToBounds(true);
    iPhoto_->layer()->setBorderWidth(2);
    iPhoto_->layer()->setBorderColor(Color::rgb255(140, 140, 137));
    iPhoto_->setBackgroundColor(Color::clearColor());
    iPhoto_->setImage(Image::named(kPlaceholder));
    iPhoto_->setUserInteractionEnabled(true);
    iPhoto_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(tapAction));
    iPhoto_->setAccessibilityLabel("头像");
    viewBG_->addSubview(iPhoto_);
    labelName_ = View::make<Label>(Rect(0, iPhoto_->frame().maxY() + 11, W, 20));
    labelName_->setTextColor(Color::whiteColor());
    labelName_->setFont(Font::systemFont(16));
    labelName_->setTextAlignment(TextAlignment::Center);
    labelName_->setLineBreakMode(LineBreakMode::TruncateTail);
    labelName_->setBackgroundColor(Color::clearColor());
    labelName_->setUserInteractionEnabled(true);
    // A dark edge under the name: it reads where the header's picture is
    // light, as when the page is pulled down.
    labelName_->layer()->setShadowColor(Color::blackColor());
    labelName_->layer()->setShadowOpacity(0.6f);
    labelName_->layer()->setShadowOffset({0, 1});
    labelName_->layer()->setShadowRadius(0);
    labelName_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(tapAction));
    viewBG_->addSubview(labelName_);
    if (isSelfPage_) {
        labelName_->setText(kLoginText);
        // The getter returns the tabs hidden on the own page, so they stay out of sight until
        // setTitleViewHidden(false) is called.
        auto tabs = titleHeadView();
        // With a header of 230 the tabs start at 187 and end 10 above the bottom edge.
        tabs->setFrame(Rect(0, H - 10 - TitleHeadView::kHeight, W, TitleHeadView::kHeight));
        addSubview(tabs);
    }
}

const std::shared_ptr<TitleHeadView>& MyUserInfoView::titleHeadView() {
    if (!titleHeadView_) {
        titleHeadView_ = TitleHeadView::create(Rect(0, 0, screenWidth(), TitleHeadView::kHeight));
        titleHeadView_->setDelegate(
            std::weak_ptr<TitleHeadViewDelegate>(std::static_pointer_cast<MyUserInfoView>(shared_from_this())));
    }
    // Every read hides the tabs on the own page first; setTitleViewHidden
    // then applies the wanted state.
    titleHeadView_->setHidden(isSelfPage_);
    return titleHeadView_;
}

void MyUserInfoView::setTitleViewHidden(bool hidden) { titleHeadView()->setHidden(hidden); }

void MyUserInfoView::refreshTitleHeadViewIndex(int listType) {
    // List type 101 is tab 0 and 102 is tab 1. The field is read directly because the getter would
    // create the tabs and change whether they are hidden.
    if (titleHeadView_) titleHeadView_->setSelectIndex(listType - 101);
}

void MyUserInfoView::titleHeadViewClickAtIndex(TitleHeadView&, int index) {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->myUserInfoViewSelectIndex(*this, index);
}

// Stores the model without a redraw; setMyUserInfoView shows it.
void MyUserInfoView::setInfoModel(std::shared_ptr<UserInfoModel> model) { infoModel_ = std::move(model); }

void MyUserInfoView::refreshMyUserInfoView(const std::string& userID) {
    if (isSelfPage_ && !AppSetting::isLogin()) return;
    // A model with both a name and a photo counts as complete and ends the call before userID is
    // looked at, so the id passed in has no effect then.
    if (infoModel_ && !infoModel_->userName.empty() && !infoModel_->photoUrl.empty()) return;
    // The page asks on its first load and again on appearing: one request
    // for the same user in flight is enough.
    if (profileLoading_ && userID == userID_) return;
    // The id is stored before the empty test: an empty id sends no request but still replaces the
    // old one.
    userID_ = userID;
    if (userID.empty()) return;
    profileLoading_ = true;
    api_->api_GetUserInfoWithId(userID);
}

void MyUserInfoView::receivedUserInfoData(ServerConnection& request, const Json*) {
    // Cleared for good and bad replies alike, otherwise a failure would block later requests for
    // the same user.
    profileLoading_ = false;
    auto profile = request.hasError() || request.statusCode() != 200
                       ? nullptr
                       : UserInfoModel::initWithUserInfoDict(request.dict());
    // Has to be set before the redraw, which reads it to choose the name text. On a failure
    // infoModel_ is left alone, so a name and photo already known stay on show.
    profileFailed_ = !profile;
    if (!profile) {
        auto keep = shared_from_this();
        setMyUserInfoView();
        return;
    }
    infoModel_ = profile;
    // The saved profile is that of the signed-in user, so another user's page must not write to
    // it.
    if (isSelfPage_) AppSetting::saveUserInfoModel(*profile);
    auto keep = shared_from_this();
    setMyUserInfoView();
    if (auto d = delegate_.lock()) d->myUserInfoViewRefreshAttentionStatus(*this);
}

void MyUserInfoView::setMyUserInfoView() {
    // The id, not the model, chooses the branch: with an id the header shows a user, even one
    // whose profile is not there yet, and without one it invites to log in.
    if (!userID_.empty()) {
        UIImageViewNetworking::setImageWithURL(iPhoto_, infoModel_ ? infoModel_->photoUrl : std::string(),
                                               Image::named(kPlaceholder));
        const std::string name = infoModel_ ? infoModel_->userName : std::string();
        // The stand-in name is for a user without one, not for a profile
        // that could not be fetched.
        labelName_->setText(!name.empty() ? name : profileFailed_ ? std::string() : kNoNameText);
        setNeedsLayout();
    } else {
        // A photo still loading is cancelled first, or it could arrive later and replace the
        // placeholder.
        UIImageViewNetworking::cancelImageRequestOperation(iPhoto_);
        iPhoto_->setImage(Image::named(kPlaceholder));
        labelName_->setText(kLoginText);
    }
}

void MyUserInfoView::defaultInit() {
    // Cancelled before the state is cleared, so that a late reply does not bring the old profile
    // back.
    if (profileLoading_) api_->cancel();
    profileLoading_ = false;
    profileFailed_ = false;
    // The model object is emptied in place and kept, so anyone else who holds the same pointer
    // sees the change.
    if (infoModel_) infoModel_->defaultInit();
    // The id must be empty before the redraw, which then takes the login branch.
    userID_.clear();
    setMyUserInfoView();
}

void MyUserInfoView::tapClick(bool ended) {
    // A tap leads to the login when three things hold: no one is signed in, this is the own page,
    // and the gesture has ended.
    if (AppSetting::isLogin() || !isSelfPage_ || !ended) return;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->myUserInfoViewToLoginVC(*this);
}

void MyUserInfoView::changeFrame() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->myUserInfoViewFrameChanged(*this);
}

void MyUserInfoView::setMyuserInfoViewScrollView(double y) {
    setPhotoOffset(y);
    setBGOffset(y);
}

void MyUserInfoView::setPhotoOffset(double y) {
    const double H = headerHeight();
    // The scale falls from 1 towards 0.5: with a header of 230, an offset of 115 gives 0.75. At 0
    // and below, and from the full height on, the group is back at its normal size.
    if (y > 0 && y < H) {
        const double s = 1 - 0.5 * y / H;
        viewBG_->setTransform(AffineTransform::makeScale(s, s));
    } else {
        viewBG_->setTransform(AffineTransform::identity());
    }
}

void MyUserInfoView::setBGOffset(double y) {
    if (y > 0) return;
    Rect f = imageViewBG_->frame();
    // The top follows the offset while the bottom stays put: at -50 on the own page the picture
    // starts at -50, is 280 high and still ends at 230.
    imageViewBG_->setFrame(Rect(f.minX(), y, f.width(), headerHeight() - y));
    // Reads the bounds after the picture's new frame is set, so the overlay covers the new size.
    alphaBG_->setFrame(imageViewBG_->bounds());
    // Fades over a pull of 65: an offset of 0 gives 1, -32.5 gives 0.5 and -65 gives 0. The max
    // holds the quotient at -1, without which a longer pull would make the overlay reappear.
    alphaBG_->setAlpha(1 - std::fabs(std::max(y / 65, -1.0)));
}

}  // namespace qv
