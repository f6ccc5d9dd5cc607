/*
 * Runs the screen of a user page around a MineView: it supplies the bar's buttons and title,
 * switches the bar's look as the list scrolls past the header, follows or unfollows the shown
 * user, and pushes the pages that the list asks for. Control arrives through the appearance calls,
 * the view's delegate callbacks, button taps and notifications. The relation to the shown user
 * lives in the header's model, reached through userInfo(), and the follow button is redrawn from
 * it after changes. isBarHidden_ records the bar's present look and decides whether a scroll has
 * to change it. The user id has to be set before the view loads, because drawMainUI hands it to
 * the MineView.
 */
#include "app/personal/MineViewController.h"

#include <algorithm>
#include <any>
#include <cstdio>

#include "app/accounts/LoginEngine.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/data/API.h"
#include "app/data/APIResultNotiModel.h"
#include "app/data/FollowState.h"
#include "app/data/ActivityModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/UserInfoModel.h"
#include "app/data/VideoModel.h"
#include "app/feeds/VideoDetailViewController.h"
#include "app/personal/FeedBackViewController.h"
#include "app/personal/FriendViewController.h"
#include "app/personal/MessageViewController.h"
#include "app/personal/MoreViewController.h"
#include "app/projects/ActivityViewController.h"
#include "app/projects/ProjectDetailViewController.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/NavigationBarLook.h"
#include "app/toolkit/UIButtonLoading.h"
#include "app/toolkit/UIImageEffects.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/MainQueue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace qv {

// The detail pages hold their delegate weakly; the page owns this one and
// it calls into the page only while the page lives.
class MineDetailDelegate : public VideoDetailViewControllerDelegate, public ProjectDetailVCDelegate {
public:
    explicit MineDetailDelegate(std::weak_ptr<MineViewController> page) : page_(std::move(page)) {}
    void videoDetaiVCDataChanged() override {
        if (auto page = page_.lock()) page->videoDetaiVCDataChanged();
    }
    void projectDetailVCDeleteProject() override {
        if (auto page = page_.lock()) page->projectDetailVCDeleteProject();
    }

private:
    // Weak because the page owns this object; a shared pointer here would form a cycle that keeps
    // both alive.
    std::weak_ptr<MineViewController> page_;
};

MineViewController::MineViewController() {
    // The badge and the dot exist before the view, so counts that arrive
    // before the tab is first shown are kept.
    const Size message = imageSize(Image::named("mine_navi_message"), {24, 22});
    buttonMessage_ = std::make_shared<Button>(Rect(15, 11, message.width, message.height));
    buttonMessage_->setExclusiveTouch(true);
    buttonMessage_->setBackgroundImage(Image::named("mine_navi_message"), ControlStateNormal);
    buttonMessage_->setBackgroundImage(Image::named("mine_navi_message_hl"), ControlStateHighlighted);
    buttonMessage_->setAccessibilityLabel("消息");
    messDotImage_ = std::make_shared<ImageView>(Rect(19, -7, 15, 15));
    // setMineMessageCount widens this view to fit the number, so the image is made stretchable to
    // keep the shape of its ends.
    if (auto dot = Image::named("navi_icon_message_dot")) messDotImage_->setImage(dot->stretchable(7, 7));
    messDotImage_->setHidden(true);
    buttonMessage_->addSubview(messDotImage_);
    labelCount_ = std::make_shared<Label>(Rect(0, 0, 15, 15));
    labelCount_->setTextColor(Color::whiteColor());
    labelCount_->setFont(Font::systemFont(11));
    labelCount_->setTextAlignment(TextAlignment::Center);
    labelCount_->setBackgroundColor(Color::clearColor());
    messDotImage_->addSubview(labelCount_);

    const Size more = imageSize(Image::named("mine_navi_more"), {24, 22});
    // Placed from the right edge: on a screen 320 wide, an image 24 wide starts at 320 - 15 - 24 =
    // 281.
    buttonMore_ = std::make_shared<Button>(Rect(screenWidth() - 15 - more.width, 11, more.width, more.height));
    buttonMore_->setExclusiveTouch(true);
    buttonMore_->setAccessibilityLabel("更多");
    buttonMore_->setBackgroundImage(Image::named("mine_navi_more"), ControlStateNormal);
    buttonMore_->setBackgroundImage(Image::named("mine_navi_more_hl"), ControlStateHighlighted);
    draftDotImage_ = std::make_shared<ImageView>(Rect(19, -7, 15, 15));
    if (auto dot = Image::named("navi_icon_message_dot")) draftDotImage_->setImage(dot->stretchable(7, 7));
    draftDotImage_->setHidden(true);
    buttonMore_->addSubview(draftDotImage_);
    // The buttons never outlive their page: the page owns them.
    MineViewController* page = this;
    // No shared_ptr owns the object during its constructor, so weakSelf() can't be used here and
    // the handlers capture the plain pointer. Handlers made later in the page's life take a weak
    // one.
    buttonMessage_->addAction(ControlEventTouchUpInside, [page](Control&) { page->buttonMessageClick(); });
    buttonMore_->addAction(ControlEventTouchUpInside, [page](Control&) { page->buttonMoreClick(); });
}

MineViewController::~MineViewController() {
    // Both requests are null on the own page and on a page whose view never loaded, hence the
    // check before cancelling.
    for (auto* api : {&apiAttention_, &apiAttentionCancel_}) {
        if (*api) (*api)->cancel();
    }
}

std::weak_ptr<MineViewController> MineViewController::weakSelf() {
    // Needs the page to be owned by a shared_ptr already; otherwise shared_from_this() throws
    // std::bad_weak_ptr.
    return std::static_pointer_cast<MineViewController>(shared_from_this());
}

// Gives a reference to the header's live model, so writing userInfo().type changes what the header
// holds. Don't keep the reference across calls that may replace that model.
UserInfoModel& MineViewController::userInfo() const {
    static UserInfoModel empty;
    auto info = mineView_ ? mineView_->infoModel() : nullptr;
    if (info) return *info;
    // With no model yet, callers share one static blank. It is wiped on every such call, so a
    // relation written into it earlier can't be read back as if it were a profile.
    empty = UserInfoModel();
    return empty;
}

void MineViewController::viewDidLoad() {
    StackViewController::viewDidLoad();
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    drawMainUI();
    // The own page has no follow button, so it needs neither the two requests, the back swipe nor
    // the observers below.
    if (isSelfPage_) return;
    auto self = std::static_pointer_cast<MineViewController>(shared_from_this());
    apiAttention_ = API::initWithDelegate(self, &MineViewController::receivedAttention);
    apiAttentionCancel_ = API::initWithDelegate(self, &MineViewController::receivedCancelAttention);
    addGestureRight();
    auto weak = weakSelf();
    auto& center = NotificationCenter::defaultCenter();
    // The three observers keep the button right when the follow happens elsewhere, such as in a
    // video cell or on another page. They capture weak pointers, so a registration doesn't keep
    // the page alive.
    resultObserver_ = center.addObserver(NOTIFICATIONVIDEOCELLAPIRESULT, [weak](const Notification& n) {
        if (auto page = weak.lock()) page->apiResult(n);
    });
    followObserver_ = center.addObserver(NotificationHomePageAttentionSucess, [weak](const Notification& n) {
        // The second argument is the new relation: 2 once followed, and 1 in the unfollow observer
        // below.
        if (auto page = weak.lock()) page->followChanged(n, 2);
    });
    unfollowObserver_ = center.addObserver(NotificationHomePageCancelAttentionSucess, [weak](const Notification& n) {
        if (auto page = weak.lock()) page->followChanged(n, 1);
    });
}

void MineViewController::drawMainUI() {
    // The tab bar's container already leaves out the tab bar's 49 points.
    const double height = isSelfPage_ ? view()->bounds().height() : Screen::mainScreen().bounds().height();
    mineView_ = MineView::create(Rect(0, 0, screenWidth(), height), isSelfPage_);
    mineView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    auto self = std::static_pointer_cast<MineViewController>(shared_from_this());
    mineView_->setDelegate(std::static_pointer_cast<MineViewDelegate>(self));
    mineView_->setViewController(std::static_pointer_cast<ViewController>(self));
    mineView_->setMineView(userID_.value_or(""));
    view()->addSubview(mineView_);
    // The first load waits a moment; the page may be gone by then.
    auto weak = weakSelf();
    // The id is read when the timer fires, not now: an id set during the wait still loads, and a
    // logout during the wait, which resets userID_, cancels the load.
    dispatchAfter(kFirstLoadDelay, [weak] {
        auto page = weak.lock();
        if (page && page->userID_ && !page->userID_->empty()) page->mineView_->refreshMineViewAnimated(false);
    });
    drawNavigitionButton();
}

void MineViewController::drawNavigitionButton() {
    if (isSelfPage_) {
        navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(buttonMessage_));
        navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(buttonMore_));
        setMineMessageCount(pendingMessageCount_);
        return;
    }
    const Size size = imageSize(Image::named("button_attention_bg"), {63, 29});
    buttonAttention_ = std::make_shared<Button>(Rect(screenWidth() - 15 - size.width, 11, size.width, size.height));
    buttonAttention_->setExclusiveTouch(true);
    buttonAttention_->setBackgroundImage(Image::named("button_attention_bg"), ControlStateNormal);
    // The selected state stands for "followed" throughout: it picks the background, title and
    // colour here, and attentionClick reads it to decide which request a tap means.
    buttonAttention_->setBackgroundImage(Image::named("button_attention_bg_hl"), ControlStateSelected);
    buttonAttention_->setTitle(std::string(kFollowTitle), ControlStateNormal);
    buttonAttention_->setTitle(std::string(kFollowedTitle), ControlStateSelected);
    buttonAttention_->titleLabel()->setFont(Font::systemFont(14));
    buttonAttention_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    buttonAttention_->setTitleColor(Color::lightGrayColor(), ControlStateSelected);
    auto weak = weakSelf();
    buttonAttention_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto page = weak.lock()) page->buttonAttentionClick();
    });
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(buttonAttention_));
    addBackBtn();
}

// --- Badge and dot ---

void MineViewController::setMineMessageCount(int64_t count) {
    // Stored before anything is drawn, so drawNavigitionButton can apply the latest count again
    // when the view loads.
    pendingMessageCount_ = count;
    if (count == 0) {
        messDotImage_->setHidden(true);
        return;
    }
    // 24 bytes hold the longest long long, 20 characters with its sign, and the terminating zero.
    char text[24];
    // Three digits are never shown: 99 gives "99", while 100 and 2500 both give "99+".
    if (count >= 100) std::snprintf(text, sizeof text, "99+");
    else std::snprintf(text, sizeof text, "%lld", static_cast<long long>(count));
    labelCount_->setText(text);
    const double w = std::min(CommonToolsMethods::sizeOfLabelOneLine(*labelCount_).width, kBadgeMaxTextWidth);
    // Text narrower than 15 gets a badge of 17, wider text gets 2 extra points. The two meet at
    // 15: a text width of 12 gives 17, 15 gives 17 and 16 gives 18, as far as the cap above
    // allows.
    const double width = w < 15 ? 17 : w + 2;
    Rect badge = messDotImage_->frame();
    badge.size.width = width;
    messDotImage_->setFrame(badge);
    // The label is a child of the badge and centres its text in its own frame, so it has to take
    // the new width or the number would sit off centre.
    labelCount_->setFrame(Rect(0, 0, width, badge.height()));
    messDotImage_->setHidden(false);
}

void MineViewController::showDraftBoxMessageNote() {
    // The dot follows the stored flag only when this is called, so it must be called again after
    // the flag changes.
    draftDotImage_->setHidden(!AppSetting::getDraftBoxHasChangeStatus());
}

// --- Calls of the interface root ---

void MineViewController::doubleClick() { refreshMineViewAnimated(true); }

void MineViewController::refreshMineViewAnimated(bool animated) {
    // Counted even when the view doesn't exist yet and there is nothing to refresh; a logout
    // counts as well.
    ++reloadCount_;
    if (mineView_) mineView_->refreshMineViewAnimated(animated);
}

void MineViewController::reloadMineViewData() {
    if (mineView_) mineView_->reloadMineViewData();
}

void MineViewController::mineVCLogoutSucess() {
    ++reloadCount_;
    // Without an id the delayed first load from drawMainUI does nothing, should it still be
    // waiting.
    userID_.reset();
    if (mineView_) mineView_->mineViewLogoutSucess();
}

void MineViewController::removeUserInfo() {
    // The service refused the token and the account is gone: the header
    // forgets the profile and its user, so it offers the login ("点击登录")
    // instead of a nameless profile.
    if (mineView_) mineView_->myUserInfoView()->defaultInit();
}

// Only leaves a note. setNavigationBarTranslucent(true), called from viewWillAppear, carries it
// out, so on a page already showing nothing happens until it next appears.
void MineViewController::mineVCResetToTopThenBeginPostVideo() { needToTopPage_ = true; }

// --- Bar looks ---

const std::shared_ptr<TextHeadView>& MineViewController::textHeadView() {
    if (!textHeadView_) {
        // The width scales with the screen from 220 of 320: a screen 640 wide gives 440.
        textHeadView_ = View::make<TextHeadView>(Rect(0, 0, screenWidth() * 220 / 320, 44));
        textHeadView_->setBackgroundColor(Color::clearColor());
        textHeadView_->setDelegate(std::static_pointer_cast<TextHeadViewDelegate>(
            std::static_pointer_cast<MineViewController>(shared_from_this())));
    }
    // Done on every call, not just when the view is built, since the list may have changed
    // meanwhile. List types 101 and 102 map to indexes 0 and 1.
    if (mineView_) textHeadView_->setSelectIndex(mineView_->showType() - 101);
    return textHeadView_;
}

const std::shared_ptr<Label>& MineViewController::labelName() {
    if (!labelName_) {
        labelName_ = View::make<Label>(Rect(0, 0, 220, 44));
        labelName_->setBackgroundColor(Color::clearColor());
        labelName_->setTextAlignment(TextAlignment::Center);
        labelName_->setTextColor(Color::whiteColor());
    }
    // Set on every call because the profile can arrive after the label was built; until then the
    // name comes from the blank model.
    labelName_->setText(userInfo().userName);
    return labelName_;
}

void MineViewController::showNavigationTitle() {
    if (isSelfPage_) {
        navigationItem().setTitleView(textHeadView());
        // The bar now carries the two list titles, so the header's own are hidden;
        // hideNavigationTitle brings them back.
        mineView_->setTitleViewHidden(true);
    } else {
        navigationItem().setTitleView(labelName());
    }
    // The navigation controller is null while the page is in no stack. The title and the flag are
    // still updated then, only the bar is left alone.
    if (auto nav = navigationController()) {
        showNavigationBar(*nav->navigationBar());
        nav->navigationBar()->reloadItems();
    }
    isBarHidden_ = false;
}

void MineViewController::hideNavigationTitle() {
    navigationItem().setTitleView(nullptr);
    if (auto nav = navigationController()) {
        hideNavigationBar(*nav->navigationBar());
        nav->navigationBar()->reloadItems();
    }
    if (isSelfPage_) mineView_->setTitleViewHidden(false);
    isBarHidden_ = true;
}

void MineViewController::mineViewWithScrollViewOffset(MineView& page, double y) {
    // The bar is shared by the whole stack. Once this page is hidden, a list still coming to rest
    // must not change the look under the next screen.
    if (page.isVCHidden()) return;
    // The switch point is 64 before the header's end. With a header of 264, T is 200: an offset of
    // 200 shows the title and 199 hides it.
    const double T = page.headHeight() - 64;
    // Testing isBarHidden_ makes each crossing act once; without it, every scroll step would set
    // the title and reload the bar's items.
    if (y >= T && isBarHidden_) showNavigationTitle();
    else if (y < T && !isBarHidden_) hideNavigationTitle();
}

void MineViewController::mineViewTypeChange(MineView& page) {
    // Tests the member instead of calling textHeadView(), which would build the view. One built
    // later picks up the current list by itself.
    if (textHeadView_) textHeadView_->setSelectIndex(page.showType() - 101);
}

void MineViewController::textHeadViewClickAtIndex(TextHeadView&, int64_t index) {
    // Indexes 0 and 1 become list types 101 and 102; other values are ignored.
    if (mineView_ && (index == 0 || index == 1)) mineView_->setShowType(static_cast<int>(index) + 101);
}

void MineViewController::setNavigationBarTranslucent(bool translucent) {
    if (auto nav = navigationController()) {
        // The page then lies under the bar, which shows the header through.
        nav->navigationBar()->setTranslucent(translucent);
        nav->setNavigationBarHidden(nav->isNavigationBarHidden(), false);  // lays the page out again
    }
    // A pending post start is carried out only when the page goes under the bar. The flag is
    // cleared afterwards, so later appearances don't repeat it.
    if (!translucent || !needToTopPage_) return;
    mineView_->resetToTopPage();
    mineView_->mineViewBeginPostVideo();
    needToTopPage_ = false;
}

void MineViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    // Comes first because mineViewWithScrollViewOffset ignores offsets while the page counts as
    // hidden, and the layout changes below may move the list.
    mineView_->setIsVCHidden(false);
    auto nav = navigationController();
    if (nav) nav->setNavigationBarHidden(false, false);
    const double T = mineView_->headHeight() - 64;
    if (nav && mineView_->offset() == 0 && isSelfPage_) hideNavigationBar(*nav->navigationBar());
    // Only offsets before the switch point need a change here. From T on, the title set by
    // showNavigationTitle is still in place and stays.
    if (mineView_->offset() < T) {
        hideNavigationTitle();
        isBarHidden_ = true;
    }
    // Reverses the setTranslucent(false) made when the page last went away, and starts a post
    // noted in the meantime.
    setNavigationBarTranslucent(true);
}

void MineViewController::viewDidAppear(bool animated) {
    StackViewController::viewDidAppear(animated);
    // Playback was stopped in viewWillDisappear; it is resumed only for a signed-in user.
    if (AppSetting::isLogin()) mineView_->playVideo();
    mineView_->viewDidAppear();
}

void MineViewController::viewWillDisappear(bool animated) {
    StackViewController::viewWillDisappear(animated);
    // Set before the rest, so offsets reported from here on no longer touch the bar that the next
    // screen is about to use.
    mineView_->setIsVCHidden(true);
    mineView_->stopVideo();
    mineView_->cancelVideoDownload();
    // The own page leaves a hidden bar as it is. In the other cases the solid bar is put back for
    // the next screen, and isBarHidden_ is set to match.
    if (isSelfPage_ && isBarHidden_) return;
    if (auto nav = navigationController()) {
        showNavigationBar(*nav->navigationBar());
        nav->navigationBar()->setTranslucent(false);
    }
    isBarHidden_ = false;
}

// --- Follow (other users' pages) ---

void MineViewController::refreshAttentionStatus() {
    if (!buttonAttention_) return;
    // Maps the relation to the button: 1 offers the follow, 2 and 3 both show it as followed, 4
    // hides the button. Any other value leaves the button untouched.
    switch (userInfo().type) {
        case 1:
            buttonAttention_->setHidden(false);
            buttonAttention_->setSelected(false);
            // The title is set again because a request has put the button into its loading look.
            // The failure paths of attentionReply restore the saved title themselves, the others
            // rely on this method.
            buttonAttention_->setTitle(std::string(kFollowTitle), ControlStateNormal);
            break;
        case 2:
        case 3:
            buttonAttention_->setHidden(false);
            buttonAttention_->setSelected(true);
            buttonAttention_->setTitle(std::string(kFollowedTitle), ControlStateSelected);
            break;
        case 4:
            buttonAttention_->setHidden(true);
            buttonAttention_->setSelected(false);
            break;
        default: break;  // the profile has not arrived yet
    }
}

void MineViewController::buttonAttentionClick() {
    if (AppSetting::isLogin()) {
        attentionClick();
        return;
    }
    auto weak = weakSelf();
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [weak] {
        // The tap goes on after the login, and attentionClick reads the relation again at that
        // moment instead of using the one from before.
        if (auto page = weak.lock()) page->attentionClick();
    });
}

void MineViewController::attentionClick() {
    if (!buttonAttention_ || !apiAttention_) return;
    const int32_t relation = userInfo().type;
    const bool selected = buttonAttention_->isSelected();
    // A request is sent only when button and model agree. Unselected with relation 1 follows,
    // selected with 3 unfollows, but unselected with 2, or a relation that hasn't arrived, sends
    // nothing.
    const bool follow = !selected && relation == 1;
    const bool unfollow = selected && (relation == 2 || relation == 3);
    if (!follow && !unfollow) return;
    // Saved before loading() changes the button, so that a failed request can put back the same
    // words.
    tempBtnTitle_ = buttonAttention_->titleForState(selected ? ControlStateSelected : ControlStateNormal).value_or("");
    loading(*buttonAttention_);
    // Blocks a second tap while the request is out. Each way of finishing the reply has to enable
    // the button again, or it would stay dead.
    buttonAttention_->setEnabled(false);
    if (follow) apiAttention_->api_Attention(userInfo().userID);
    else apiAttentionCancel_->api_AttentionCancel(userInfo().userID);
}

void MineViewController::receivedAttention(ServerConnection& request, const Json* reply) {
    attentionReply(true, request, reply);
}

void MineViewController::receivedCancelAttention(ServerConnection& request, const Json* reply) {
    attentionReply(false, request, reply);
}

// Handles the replies of both requests; follow tells which one was sent. There are three outcomes:
// unknown, where the service is asked; failed, where only the title goes back; and answered, where
// the status code decides.
void MineViewController::attentionReply(bool follow, ServerConnection& request, const Json* reply) {
    if (!buttonAttention_) return;
    // Keeps the page alive to the end of the method, even if an observer of the notification
    // posted below drops its last other owner.
    auto keep = shared_from_this();
    if (FollowState::outcomeUnknown(request, reply) && userID_) {
        // The service may have done it: the button offers what it holds,
        // and stays busy until it is known.
        std::weak_ptr<MineViewController> weak = std::static_pointer_cast<MineViewController>(keep);
        // The answer is empty if the relation still can't be told. The page may be gone when it
        // comes, hence the weak pointer.
        FollowState::ask(*userID_, [weak, follow](std::optional<bool> follows) {
            auto page = weak.lock();
            if (!page || !page->buttonAttention_) return;
            // The service holds what was asked for, so the request did go through: it is announced
            // like a normal success.
            if (follows && *follows == follow) {
                page->userInfo().type = follow ? 2 : 1;
                // The object must be a std::string, because followChanged casts to exactly that
                // type and ignores anything else.
                NotificationCenter::defaultCenter().post(
                    follow ? NotificationHomePageAttentionSucess : NotificationHomePageCancelAttentionSucess,
                    std::any(page->userID_.value_or("")));
            } else if (follows) {
                // The request had no effect, so nothing is announced and only the model is set.
                // After a lost follow with *follows false, the relation becomes 1 and the button
                // offers the follow again.
                page->userInfo().type = *follows ? 2 : 1;
            }
            loadingCancel(*page->buttonAttention_);
            page->buttonAttention_->setEnabled(true);
            // Still unknown: relation and selected state stay as they were before the tap, and
            // just the saved title returns, so the user can try again.
            if (!follows) {
                page->buttonAttention_->setTitle(page->tempBtnTitle_, page->buttonAttention_->isSelected()
                                                                          ? ControlStateSelected
                                                                          : ControlStateNormal);
                return;
            }
            page->refreshAttentionStatus();
        });
        return;
    }
    loadingCancel(*buttonAttention_);
    // The relation hasn't changed here, so the title goes back to the state the button is still
    // in.
    if (request.hasError()) {
        buttonAttention_->setEnabled(true);
        buttonAttention_->setTitle(tempBtnTitle_,
                                   buttonAttention_->isSelected() ? ControlStateSelected : ControlStateNormal);
        return;
    }
    const int64_t code = request.statusCode();
    // 213 is treated like 200. Other codes leave the relation alone and show a text, with one of
    // its own for 207.
    if (code == 200 || code == 213) {
        // The page's own observer sets the relation from this notification.
        userInfo().type = follow ? 2 : 1;
        NotificationCenter::defaultCenter().post(
            follow ? NotificationHomePageAttentionSucess : NotificationHomePageCancelAttentionSucess,
            std::any(userID_.value_or("")));
    } else {
        ProgressHUD::showText(Bundle::main().localizedString(code == 207 ? "DataHasDeleted" : "ActionFailed"));
    }
    buttonAttention_->setEnabled(true);
    // Needed for refused requests too: no notification is posted for them, so nothing else would
    // bring the button out of its loading look.
    refreshAttentionStatus();
}

void MineViewController::followChanged(const Notification& n, int32_t relation) {
    // The pointer form of any_cast gives null for an object of another type instead of throwing,
    // so such a notification is skipped.
    auto* user = std::any_cast<std::string>(&n.object);
    // The notification goes to every page that observes it, so each one reacts only to its own
    // user. A page without an id or button ignores it.
    if (!user || !userID_ || *user != *userID_ || !buttonAttention_) return;
    userInfo().type = relation;
    buttonAttention_->setEnabled(true);
    refreshAttentionStatus();
}

void MineViewController::apiResult(const Notification& n) {
    const APIResultNotiModel* outcome = APIResultNotiModel::from(n);
    if (!outcome || !buttonAttention_) return;
    const APIResultNotiModel& result = *outcome;
    auto project = result.projectModel.lock();
    // The models are held weakly and may be gone by now. Failed results and those of other types
    // are dropped here.
    if ((!project && !result.videoModel.lock()) || result.hasError || result.type != APIResultType_Follow) return;
    // The user is known only through the project, so a result with just a video can't be matched
    // to this page and is dropped as well.
    if (!project || !userID_ || project->userID != *userID_) return;
    userInfo().type = 2;
    buttonAttention_->setEnabled(true);
    refreshAttentionStatus();
}

void MineViewController::gestureRiht(GestureRecognizer&) {
    if (isSelfPage_) return;
    if (auto nav = navigationController()) nav->popViewController(true);
}

// --- Routes ---

void MineViewController::push(const std::shared_ptr<ViewController>& screen, bool hideTabBar) {
    auto nav = navigationController();
    if (!nav) return;
    // Set before the push, as the navigation controller reads it then. With false the screen keeps
    // its own setting instead of being forced to show the tab bar.
    if (hideTabBar) screen->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(screen, true);
}

void MineViewController::buttonMessageClick() {
    if (AppSetting::isLogin()) {
        turnToMessageVC();
        return;
    }
    auto weak = weakSelf();
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [weak] {
        if (auto page = weak.lock()) page->turnToMessageVC();
    });
}

void MineViewController::turnToMessageVC() { push(std::make_shared<MessageViewController>(), true); }

void MineViewController::buttonMoreClick() {
    auto more = std::make_shared<MoreViewController>();
    more->setHidesBottomBarWhenPushed(true);
    // Opens without a login, unlike the messages.
    if (auto navigation = navigationController()) navigation->pushViewController(more, true);
}

void MineViewController::mineViewToFriendVC(const std::string& userID, int listType) {
    auto list = std::make_shared<FriendViewController>();
    list->setUserID(userID);
    list->setListType(listType);
    push(list, true);
}

void MineViewController::mineViewToMineVC(MineView&, const std::string& userID) {
    // Avoids stacking a page on itself: a tap on the signed-in user or on the user already shown
    // does nothing. A missing id compares as "", which the first test has already ruled out.
    if (userID.empty() || userID == AppSetting::getUserID().value_or("") || userID == userID_.value_or("")) return;
    auto page = std::make_shared<MineViewController>();
    // Has to come before the push, because the new page reads its id when its view loads.
    page->setUserID(userID);
    push(page, true);
}

std::shared_ptr<MineDetailDelegate> MineViewController::detailDelegate() {
    // Made on first use and then shared by all detail pages. The member keeps it alive, since
    // those pages don't own it.
    if (!detailDelegate_)
        detailDelegate_ =
            std::make_shared<MineDetailDelegate>(std::static_pointer_cast<MineViewController>(shared_from_this()));
    return detailDelegate_;
}

void MineViewController::mineViewToProjectDetailVC(const std::shared_ptr<ProjectListModel>& project) {
    auto page = std::make_shared<ProjectDetailViewController>();
    // Told when the user leaves after deleting a clip or the project.
    page->setDelegate(detailDelegate());
    page->setDataToPjDetailVCWithPjModel(project);
    push(page, true);
}

void MineViewController::mineViewToVideoDetailVCWithModel(const std::shared_ptr<ProjectListModel>& project) {
    // Left to right, each test protects the next: the project exists, the index isn't negative, it
    // lies within the array, and the entry isn't null. With two videos, index 2 returns here.
    if (!project || project->currentIndex < 0 ||
        static_cast<size_t>(project->currentIndex) >= project->videosArr.size() ||
        !project->videosArr[static_cast<size_t>(project->currentIndex)])
        return;
    auto page = std::make_shared<VideoDetailViewController>(
        project->videosArr[static_cast<size_t>(project->currentIndex)]->videoID);
    page->setDelegate(std::static_pointer_cast<VideoDetailViewControllerDelegate>(detailDelegate()));
    push(page, true);
}

void MineViewController::mineViewToActivitityVC(MineView&, const std::shared_ptr<AddLabelModel>& label) {
    if (!label) return;
    auto page = std::make_shared<ActivityViewController>();
    page->setActivityModel(ActivityModel::initWithLabelModel(*label));
    push(page, true);
}

void MineViewController::mineViewToReportVC(const std::string& videoID, const std::string& projectID) {
    auto form = std::make_shared<FeedBackViewController>();
    form->setInputTextViewType(FeedBackViewController::kInputTypeReport);
    form->setReportVideoID(videoID);
    form->setReportProjectID(projectID);
    push(form, false);
}

void MineViewController::mineViewToLoginVC(MineView&) {
    if (AppSetting::isLogin()) return;
    // The empty callback means that nothing is resumed after the login; the tap only asked for the
    // login itself.
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [] {});
}

void MineViewController::videoViewToLoginVC() {
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), nullptr);
}

}  // namespace qv
