/*
 * Builds the header of an activity page in code and fills it from the server's reply. build() lays
 * out the picture, join button and panel once, and loadData() sends the request. A good reply
 * replaces the model, reports the finished flag, sizes the views to the description and passes the
 * final frame to the delegate. Joining runs separately: the button opens an action sheet, and the
 * chosen title decides which delegate call is made.
 */
#include "app/projects/ActivityView.h"

#include "app/core/CommonToolsMethods.h"
#include "app/data/API.h"
#include "app/data/ActivityModel.h"
#include "app/data/WeakReceiver.h"
#include "app/toolkit/UIImageEffects.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

namespace qv {

// Building is kept out of the constructor because build() calls shared_from_this(), which works
// only once a shared_ptr owns the object.
std::shared_ptr<ActivityView> ActivityView::create(std::shared_ptr<ActivityModel> activity) {
    auto header = View::make<ActivityView>(std::move(activity));
    header->build();
    return header;
}

ActivityView::ActivityView(std::shared_ptr<ActivityModel> activity) : activityModel_(std::move(activity)) {}

ActivityView::~ActivityView() {
    // A request may still be running when the header goes away. api_ is null if build() never ran.
    if (api_) api_->cancel();
}

void ActivityView::build() {
    const double W = Screen::mainScreen().bounds().width();
    auto self = std::static_pointer_cast<ActivityView>(shared_from_this());
    api_ = apiForWeakReceiver(self, &ActivityView::apiDataGetActivityDetailReceived, relay_);

    imageView_ = View::make<ImageView>(Rect{0, 0, W, kPictureHeight});
    imageView_->setBackgroundColor(Color::clearColor());
    imageView_->setUserInteractionEnabled(true);
    imageView_->setContentMode(ContentMode::ScaleAspectFill);
    imageView_->setClipsToBounds(true);
    addSubview(imageView_);

    // Centred across the screen: a width of 320 gives x = 113.5. The bottom edge at 134 stays
    // within the 160-high picture.
    joinButton_ = View::make<Button>(Rect{(W - 93) / 2, 100, 93, 34});
    joinButton_->setTitle(kJoinTitle, ControlStateNormal);
    joinButton_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    joinButton_->titleLabel()->setFont(Font::systemFont(16));
    joinButton_->setBackgroundImage(UIImageEffects::imageWithColor(Color::rgb255(88, 100, 210, 0.9), {93, 34}),
                                    ControlStateNormal);
    joinButton_->layer()->setCornerRadius(3);
    joinButton_->setClipsToBounds(true);
    // Stays hidden until a reply has shown that the activity is still running.
    joinButton_->setHidden(true);
    // The button stores this action and the header owns the button, so a strong capture would form
    // a cycle and neither would be freed.
    std::weak_ptr<ActivityView> weak = self;
    joinButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto me = weak.lock()) me->joinActivityAction();
    });
    imageView_->addSubview(joinButton_);

    panel_ = View::make<View>(Rect{0, kPictureHeight, W, 44});
    panel_->setBackgroundColor(Color::rgb255(41, 41, 41));
    addSubview(panel_);
    titleLabel_ = View::make<Label>(Rect{20, 12, 200, 15});
    titleLabel_->setText(kPanelTitle);
    titleLabel_->setFont(Font::systemFont(14));
    titleLabel_->setTextColor(Color::rgb255(130, 130, 130));
    titleLabel_->setTextAlignment(TextAlignment::Left);
    panel_->addSubview(titleLabel_);
    descriptionLabel_ = View::make<Label>(Rect{20, 34, W - 40, 0});
    descriptionLabel_->setFont(Font::systemFont(12));
    descriptionLabel_->setTextColor(Color::rgb255(243, 244, 246));
    descriptionLabel_->setBackgroundColor(Color::clearColor());
    descriptionLabel_->setTextAlignment(TextAlignment::Left);
    descriptionLabel_->setNumberOfLines(0);
    panel_->addSubview(descriptionLabel_);
}

void ActivityView::loadData() {
    if (api_ && activityModel_) api_->api_GetActivityDetailWithId(activityModel_->activityId);
}

// A failed, non-200 or unparsable reply changes nothing: the old model stays and the delegate
// isn't told. The finished flag goes out before the layout, so the page hears it before the frame.
void ActivityView::apiDataGetActivityDetailReceived(ServerConnection& api, const Json*) {
    if (api.hasError() || api.statusCode() != 200) return;
    auto fresh = ActivityModel::initWithJsonDict(api.dict());
    if (!fresh) return;
    activityModel_ = fresh;
    if (auto d = delegate_.lock()) d->videoViewIsPastActivity(fresh->isFinished);
    setDataToView(fresh);
}

void ActivityView::setDataToView(const std::shared_ptr<ActivityModel>& activity) {
    const double W = Screen::mainScreen().bounds().width();
    if (!activity->goingActivityImageUrl.empty()) {
        UIImageViewNetworking::setImageWithURL(imageView_, activity->goingActivityImageUrl);
    }
    descriptionLabel_->setText(activity->activityDescription);
    joinButton_->setHidden(activity->isFinished);
    // Must follow setText(), since the label's current text is measured. A description 30 high
    // gives a panel of 74 and a header of 234, which is the 160 picture plus the panel.
    const double descriptionHeight = CommonToolsMethods::sizeOfLabel(*descriptionLabel_).height;
    descriptionLabel_->setFrame({20, 34, W - 40, descriptionHeight});
    panel_->setFrame({0, kPictureHeight, W, descriptionHeight + 44});
    setFrame({0, 0, W, descriptionHeight + kHeightAroundDescription});
    if (auto d = delegate_.lock()) d->setActivityViewFrame(frame());
}

void ActivityView::joinActivityAction() {
    auto self = std::static_pointer_cast<ActivityView>(shared_from_this());
    joinSheet_ = View::make<ActionSheet>("", std::static_pointer_cast<ActionSheetDelegate>(self), kCancel, std::nullopt,
                                         std::vector<std::string>{kShot, kAlbum});
    // The sheet goes into the superview when there is one, and into the header itself otherwise.
    if (auto parent = superview()) {
        joinSheet_->showInView(parent);
    } else {
        joinSheet_->showInView(self);
    }
}

// Choices are matched by title, not index, so reordering the sheet's buttons is harmless, but a
// new title needs its own branch here.
void ActivityView::clickedButtonAtIndex(ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex()) return;
    const std::string title = sheet.buttonTitleAtIndex(index);
    auto d = delegate_.lock();
    if (!d) return;
    if (title == kShot) d->joinActivityByShot(activityModel_);
    else if (title == kAlbum) d->joinActivityByAlbum(activityModel_);
}

}  // namespace qv
