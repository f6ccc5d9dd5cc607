/*
 * Runs a project's page: it loads the clips page by page, shows them in a table under the project
 * header and lets the owner delete the project or others report it. Opening the page imitates a
 * pull on the table to start the first load; replies pass through paging_, which decides whether
 * rows are replaced or appended, and then the table and empty view are updated. Scroll events fan
 * out to the table's refresh logic, the refresh icon, the header and the automatic playback.
 * Deletions set a flag that stackBackAction reads to inform the delegate before leaving.
 */
#include "app/projects/ProjectDetailViewController.h"

#include <cmath>
#include <optional>

#include "app/accounts/LoginEngine.h"
#include "app/core/AppSetting.h"
#include "app/core/CommonToolsMethods.h"
#include "app/core/UIViewControllerPushVC.h"
#include "app/data/API.h"
#include "app/data/ActivityModel.h"
#include "app/data/AddLabelModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/feeds/VideoCellParts.h"
#include "app/feeds/VideoDetailViewController.h"
#include "app/projects/ActivityViewController.h"
#include "app/toolkit/EmptyView.h"
#include "app/toolkit/LayerSpin.h"
#include "app/toolkit/NavigationBarLook.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Utf16.h"

namespace qv {
namespace {

// Used both to dequeue and to create, which is what lets a scrolled-off row be found again.
constexpr const char* kCellId = "CellIdentifier";
constexpr int kOwnerSheetTag = 4001;
constexpr int kDeleteAlertTag = 4002;

Rect screenBounds() { return Screen::mainScreen().bounds(); }

// The list of videos under "videos" in a reply's data, dictionaries only.
std::vector<std::shared_ptr<VideoModel>> videosOf(const Json& data, bool* isList) {
    // The result can be shorter than the array in the reply, because entries that are no objects
    // or give no model are skipped. Callers therefore count the raw array for paging: 20 entries
    // with one unusable give 19 clips but 20 delivered.
    std::vector<std::shared_ptr<VideoModel>> videos;
    *isList = false;
    // Leaves isList false, which sets a reply without a list apart from one whose list is empty.
    if (!data.is_object() || !data.contains("videos") || !data["videos"].is_array()) return videos;
    *isList = true;
    for (const Json& item : data["videos"]) {
        if (!item.is_object()) continue;
        if (auto video = VideoModel::initDataWithJsonDict(item)) videos.push_back(std::move(video));
    }
    return videos;
}

}  // namespace

ProjectDetailViewController::ProjectDetailViewController() = default;

ProjectDetailViewController::~ProjectDetailViewController() {
    // The table is absent if the page was never loaded, and each request pointer stays null until
    // its first use, hence the tests. Cancelling keeps a late reply from being awaited on behalf
    // of a page that is gone.
    if (qvView_) {
        qvView_->setDelegate(std::weak_ptr<TableViewDelegate>());
        qvView_->setQvDelegate(std::weak_ptr<QVTableViewDelegate>());
    }
    for (auto* api : {&apiGetVideoDetailList_, &apiGetVideoDetailMoreList_, &deletePj_}) {
        if (*api) (*api)->cancel();
    }
}

std::shared_ptr<ProjectDetailViewController> ProjectDetailViewController::self() {
    // Works only while a shared_ptr owns the page, so neither the constructor nor the destructor
    // can use it.
    return std::dynamic_pointer_cast<ProjectDetailViewController>(shared_from_this());
}

// Meant to run before the view loads: viewDidLoad fills the header from this model, and both load
// methods return without a request while it is null. The model is shared with the caller, so
// values the server sends later show up there too.
void ProjectDetailViewController::setDataToPjDetailVCWithPjModel(std::shared_ptr<ProjectListModel> model) {
    pjModel_ = std::move(model);
    const std::string name = pjModel_ ? pjModel_->projectName : std::string();
    titleButton_ = View::make<Button>(Rect{0, 0, 180, 44}, ButtonType::System);
    titleButton_->setTitle(name, ControlStateNormal);
    titleButton_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    titleButton_->titleLabel()->setFont(Font::systemFont(18));
    titleButton_->titleLabel()->setLineBreakMode(LineBreakMode::TruncateTail);
    // The page owns the button and the button owns this closure, so the closure may hold the page
    // only weakly.
    std::weak_ptr<ViewController> weak = weak_from_this();
    titleButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = std::dynamic_pointer_cast<ProjectDetailViewController>(weak.lock())) s->checkShowOrHide();
    });
    navigationItem().setTitleView(titleButton_);
    navigationItem().setTitle(name);
}

void ProjectDetailViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    addBackBtn();
    addMoreBtn();
    const Rect screen = screenBounds();
    const double W = screen.width(), H = screen.height();
    auto me = self();
    // The header's picture lies under the translucent bar: the list rests
    // at offset 0, not below the bar.
    setAutomaticallyAdjustsScrollViewInsets(false);
    qvView_ = View::make<QVTableView>(Rect{0, 0, W, H});
    qvView_->setBackgroundColor(Color::clearColor());
    qvView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    qvView_->setScrollsToTop(false);
    qvView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
    qvView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
    qvView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(me));
    qvView_->setUserInteractionEnabled(true);
    view()->addSubview(qvView_);
    // Rows are measured in the page's view, the table's superview.
    autoPlay_ = VideoAutoPlay(qvView_, view());
    autoPlay_.setRule(autoPlayRule());
    autoPlay_.setViewController(weak_from_this());
    // Autoplay deals in plain table cells; the cast picks out the rows that can play and passes
    // over others.
    autoPlay_.setPlayCell([](TableViewCell& cell, bool play) {
        if (auto* row = dynamic_cast<ProjectDetailCell*>(&cell)) row->playVideo(play);
    });

    pjDetailHeaderView_ = View::make<ProjectDetailHeadView>(Rect{0, 0, W, ProjectDetailHeadView::kHeight});
    pjDetailHeaderView_->drawMainUI();
    pjDetailHeaderView_->setDelegate(std::static_pointer_cast<ProjectDetailHeadViewDelegate>(me));
    qvView_->setTableHeaderView(pjDetailHeaderView_);
    // The one place that draws the ring. Later replies refresh the header through the variant
    // without animation.
    pjDetailHeaderView_->setProjectDetailView(pjModel_);

    // Starts before the refresh icon and the empty view exist, which is why loadData, the scroll
    // handler and updateEmptyView test those pointers for null.
    loadListDelay();

    refreshIconView_ = View::make<ImageView>(Image::named("plr_refresh_loading"));
    // Parks the 17-point icon just above the visible area, centred: x = 179 on a 375-point screen.
    refreshIconView_->setFrame({(W - 17) / 2, -20, 17, 17});
    view()->addSubview(refreshIconView_);

    emptyView_ = EmptyView::viewWithImageName("personal_pj_error.png", kEmptyText, "");
    const Rect f = emptyView_->frame();
    // Sits 268 points down on a 480-point screen, 30 below the 238-point header, and moves down by
    // half of any extra height: 361.5 at 667.
    emptyView_->setFrame({f.x(), (H - 480) / 2 + 268, f.width(), f.height()});
    emptyView_->setHidden(true);
    // A subview of the table and not of the page, so the message scrolls along with the header.
    qvView_->addSubview(emptyView_);

    addGestureRight();
}

void ProjectDetailViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) {
        // Translucent first: showing the bar lays the page out, under the
        // bar only while the bar is translucent. Coming back from a screen
        // presented over the page (viewWillDisappear made the bar opaque),
        // nothing else lays it out again.
        navigation->navigationBar()->setTranslucent(true);
        navigation->setNavigationBarHidden(false, false);
        showNavigationBar(*navigation->navigationBar());
    }
}

void ProjectDetailViewController::viewDidAppear(bool animated) {
    StackViewController::viewDidAppear(animated);
    // Resumes the chosen row after a return to the page, subject to the autoplay setting.
    playVideo();
}

void ProjectDetailViewController::viewWillDisappear(bool animated) {
    StackViewController::viewWillDisappear(animated);
    stopVideo();
    // Undoes what viewWillAppear set, since the bar belongs to the navigation controller and is
    // shared with the pages that follow.
    if (auto navigation = navigationController()) navigation->navigationBar()->setTranslucent(false);
}

// --- loading ---

void ProjectDetailViewController::loadListDelay() {
    if (!qvView_) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Moves the table to the pulled position and then reports the end of a drag, so the first load
    // takes the same route as a pull by hand. The completion holds the page weakly because it may
    // be closed within the 0.3 seconds.
    View::animate(
        0.3,
        [this] {
            qvView_->setContentOffset({0, kPullOffset});
        },
        [weak](bool) {
            auto s = std::dynamic_pointer_cast<ProjectDetailViewController>(weak.lock());
            if (s && s->qvView_) s->scrollViewDidEndDragging(*s->qvView_, false);
        });
}

void ProjectDetailViewController::loadData() {
    if (!qvView_ || !pjModel_) return;
    // Handed to the paging object, so a further page still under way can be dropped when the list
    // starts anew; its rows would belong behind the old last clip.
    auto dropMore = [this] {
        if (apiGetVideoDetailMoreList_) apiGetVideoDetailMoreList_->cancel();
    };
    // When paging refuses to begin, no request goes out and the icon does not spin.
    if (!paging_.beginFirstPage(*qvView_, dropMore)) return;
    if (refreshIconView_) spinArrowImage(*refreshIconView_->layer());
    // Created on first use and kept, so later reloads go through the same connection, and the
    // destructor can cancel it.
    if (!apiGetVideoDetailList_) {
        apiGetVideoDetailList_ =
            API::initWithDelegate(self(), &ProjectDetailViewController::dataGetVideoDetailListReceived);
    }
    // The fourth to last argument pair ends with the clip to continue from: "0" asks for the
    // start, while loadMoreData passes the ID of its last row.
    apiGetVideoDetailList_->api_GetVideoListWithPjId(pjModel_->projectID, pjModel_->userID, "0", kPageSize);
}

void ProjectDetailViewController::loadMoreData() {
    if (!qvView_ || !pjModel_) return;
    if (pjDetailArr_.empty() && !paging_.isLoadAllData()) {
        // Nothing to page from: the footer would spin for ever.
        if (!qvView_->isLoadingMore()) qvView_->loadMoreDoneLoading(false);
        return;
    }
    if (!paging_.beginFurtherPage(*qvView_)) return;
    if (!apiGetVideoDetailMoreList_) {
        apiGetVideoDetailMoreList_ =
            API::initWithDelegate(self(), &ProjectDetailViewController::dataGetVideoDetailMoreListReceived);
    }
    // The last row serves as the cursor for the next page, so pjDetailArr_ has to stay in the
    // order the server delivered.
    apiGetVideoDetailMoreList_->api_GetVideoListWithPjId(pjModel_->projectID, pjModel_->userID,
                                                         pjDetailArr_.back()->videoID, kPageSize);
}

void ProjectDetailViewController::dataGetVideoDetailListReceived(ServerConnection& api, const Json*) {
    // Three outcomes are told apart below: a failed request, an answer with 200, and an answer
    // with another status, which keeps the rows but still reloads the table.
    const bool answered = !api.hasError() && api.statusCode() == 200;
    const Json& data = api.dict();
    bool isList = false;
    auto videos = answered ? videosOf(data, &isList) : std::vector<std::shared_ptr<VideoModel>>();
    // Unset means the reply held no list, 0 means an empty one; paging gets to see the difference.
    std::optional<size_t> delivered;
    if (isList) delivered = data["videos"].size();
    // A request that failed is shown as such, over the rows kept or in
    // their place, with its 重试.
    const bool replace = paging_.firstPageReceived(*qvView_, api.hasError(), delivered);
    refreshIconDisappear();
    if (answered) {
        // The presence of durationday is taken as the sign that the reply carries project fields;
        // without it the model and header stay as they are.
        if (data.is_object() && data.contains("durationday") && pjModel_) {
            // Accepts numbers as well as digits in a string: 30 and "30" both give 30, while "abc"
            // or null gives 0. Each caller checks first that the key exists.
            auto integer = [&](const char* key) -> int32_t {
                const Json& v = data[key];
                if (v.is_number()) return v.get<int32_t>();
                if (v.is_string()) return static_cast<int32_t>(std::strtol(v.get<std::string>().c_str(), nullptr, 10));
                return 0;
            };
            pjModel_->durationDay = integer("durationday");
            if (data.contains("portrait") && data["portrait"].is_string()) {
                pjModel_->userPhoto = data["portrait"].get<std::string>();
            }
            // A missing isperfect clears the flag, whereas a missing status keeps the value the
            // model already has.
            pjModel_->isPerfect = data.contains("isperfect") && integer("isperfect") != 0;
            pjModel_->status = data.contains("status") ? integer("status") : pjModel_->status;
            pjDetailHeaderView_->setProjectDetailViewNOAnimation(pjModel_);
        }
        // An answer without a clip list empties the page as well.
        pjDetailArr_.clear();
        // Playback is stopped before the reload hands the cells to other clips, and the chosen row
        // is forgotten because its index refers to the list just cleared.
        stopVideo();
        autoPlay_.forgetChosenRow();
        if (replace) pjDetailArr_ = std::move(videos);
    }
    // After a failed request the rows are unchanged, so the table is left alone and a clip that is
    // playing goes on.
    if (!api.hasError()) {
        qvView_->reloadData();
        makeVisiableCellPlay();
    }
    // Comes after firstPageReceived, because it reads the failure state set there.
    updateEmptyView();
}

void ProjectDetailViewController::dataGetVideoDetailMoreListReceived(ServerConnection& api, const Json*) {
    bool isList = false;
    std::vector<std::shared_ptr<VideoModel>> videos;
    std::optional<size_t> delivered;
    if (!api.hasError() && api.statusCode() == 200) {
        videos = videosOf(api.dict(), &isList);
        if (isList) delivered = api.dict()["videos"].size();
    }
    // Paging decides whether the clips are appended. After a failure or a status other than 200
    // the vector is empty, so nothing is added in either case.
    if (paging_.furtherPageReceived(*qvView_, api.hasError(), delivered)) {
        for (auto& v : videos) pjDetailArr_.push_back(std::move(v));
    }
    if (!api.hasError()) qvView_->reloadData();
    updateEmptyView();
}

void ProjectDetailViewController::updateEmptyView() {
    // The message means a project known to have no clips. After a failed load it stays hidden, so
    // it can't cover the failure notice.
    if (emptyView_) emptyView_->setHidden(!pjDetailArr_.empty() || paging_.isLoadFailed());
}

// --- the refresh icon ---

void ProjectDetailViewController::scrollViewDidScrollRefreshIcon() {
    if (!refreshIconView_ || !qvView_) return;
    const double y = qvView_->contentOffset().y;
    if (y >= 30) refreshIconView_->setHidden(true);
    // The rotation is taken off before the frame is read or set, since the frame of a rotated view
    // is its bounding box and not its own size and place.
    refreshIconView_->setTransform(AffineTransform::identity());
    // The icon follows the finger only during a real pull: not while a refresh runs, not above
    // offset 0 and not while refreshIconDisappear is sliding it back.
    if (qvView_->loadingRefresh() || y >= 0 || animated_) return;
    refreshIconView_->setHidden(false);
    refreshIconView_->layer()->removeAllAnimations();
    Rect f = refreshIconView_->frame();
    if (y > -50) {
        // Moves down a little more than twice as fast as the list: y = -20 gives about 25.6, and y
        // close to -50 gives about 94, where the next branch takes over.
        f.origin.y = -static_cast<double>(2.28f) * y - 20;
        refreshIconView_->setFrame(f);
    } else if (y < -50 && f.y() < 30) {
        f.origin.y = 94;
        refreshIconView_->setFrame(f);
    }
    // A full turn takes 140 points of pull, so y = -35 gives a quarter turn.
    refreshIconView_->setTransform(AffineTransform::makeRotation(-2 * M_PI * y / 140));
}

void ProjectDetailViewController::refreshIconDisappear() {
    if (!refreshIconView_) return;
    // Ends the spin started by loadData. The flag then keeps scroll events from moving the icon
    // during the half second of its way back, and the completion clears it.
    refreshIconView_->layer()->removeAllAnimations();
    animated_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::animate(
        0.5,
        [this] {
            Rect f = refreshIconView_->frame();
            f.origin.y = -20;
            refreshIconView_->setFrame(f);
        },
        [weak](bool) {
            if (auto s = std::dynamic_pointer_cast<ProjectDetailViewController>(weak.lock())) s->animated_ = false;
        });
}

// --- scrolling and the play choice ---

void ProjectDetailViewController::scrollViewDidScroll(ScrollView& scrollView) {
    // Goes first, so that the icon code after it reads an up-to-date loadingRefresh().
    if (qvView_) qvView_->qvRefreshScrollViewDidScroll(scrollView);
    scrollViewDidScrollRefreshIcon();
    if (pjDetailHeaderView_) pjDetailHeaderView_->setScrollViewOffset(scrollView.contentOffset().y);
    autoPlay_.scrollViewDidScroll(scrollView);
}

void ProjectDetailViewController::scrollViewWillBeginDragging(ScrollView& scrollView) {
    if (qvView_) qvView_->qvRefreshScrollViewBeginScroll(scrollView);
    autoPlay_.scrollViewWillBeginDragging(scrollView);
}

// Also called by loadListDelay without any finger on the screen, to set off a refresh.
void ProjectDetailViewController::scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) {
    if (qvView_) qvView_->qvRefreshScrollViewDidEndDragging(scrollView);
    autoPlay_.scrollViewDidEndDragging(scrollView, decelerate);
}

void ProjectDetailViewController::scrollViewWillBeginDecelerating(ScrollView& scrollView) {
    autoPlay_.scrollViewWillBeginDecelerating(scrollView);
}

void ProjectDetailViewController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (qvView_) qvView_->qvRefreshScrollViewDidEndDecelerating(scrollView);
    autoPlay_.scrollViewDidEndDecelerating(scrollView);
}

// Limits playback to ProjectDetailCell rows, the same test the play callback makes, and picks
// among the visible ones by nearness to the top.
VideoAutoPlay::Rule ProjectDetailViewController::autoPlayRule() {
    VideoAutoPlay::Rule rule;
    rule.choice = VideoAutoPlay::Choice::NearestTop;
    rule.forgetsIndexWhenNoneVisible = true;
    rule.singlePrecisionTops = true;
    rule.playable = [](const TableViewCell& cell) { return dynamic_cast<const ProjectDetailCell*>(&cell) != nullptr; };
    return rule;
}

void ProjectDetailViewController::pauseVideo() {
    if (auto cell = currentPlayingCell()) cell->playVideo(false);
}
// Starting depends on the user's autoplay setting; pausing and stopping do not, so a clip can be
// halted whatever the setting says.
void ProjectDetailViewController::playVideo() {
    auto cell = currentPlayingCell();
    if (cell && AppSetting::getAutoPlayStatus()) cell->playVideo(true);
}
void ProjectDetailViewController::stopVideo() {
    if (auto cell = currentPlayingCell()) cell->stopVideo();
}
void ProjectDetailViewController::cancelVideoDownload() {
    if (auto cell = currentPlayingCell()) cell->cancelVideoDownload();
}

// --- table ---

std::shared_ptr<TableViewCell> ProjectDetailViewController::cellForRowAtIndexPath(TableView& table,
                                                                                  const IndexPath& indexPath) {
    // Null when the queue is empty or holds a cell of another type; both cases lead to a new cell.
    auto cell = std::dynamic_pointer_cast<ProjectDetailCell>(table.dequeueReusableCellWithIdentifier(kCellId));
    if (!cell) cell = ProjectDetailCell::create(kCellId);
    cell->setDelegate(std::static_pointer_cast<ProjectDetailCellDelegate>(self()));
    // Delegate and index are renewed before the data, because a reused cell still carries those of
    // its former row.
    cell->setListArrIndex(indexPath.row);
    // A row past the end of the list gets a cell without new data, matching the height of 0
    // returned for it below.
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(pjDetailArr_.size())) {
        cell->customDataToCell(pjDetailArr_[indexPath.row], pjModel_);
    }
    return cell;
}

double ProjectDetailViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(pjDetailArr_.size())) return 0;
    const VideoModel& video = *pjDetailArr_[indexPath.row];
    const double W = screenBounds().width();
    const double A = VideoCellLabelActivitity::GetLabelActivitityHeight(&video);
    // Without a description the row is label strip plus screen width plus 92: with no strip on a
    // 375-point screen, 467.
    if (!CommonToolsMethods::stringIsNullAndSoOn(video.videoDes)) return A + W + 92;
    const Font font = Font::systemFont(15);
    // Three lines tell a description longer than the two it folds to: only
    // an unfolded one is measured whole.
    const double first = CommonToolsMethods::sizeOfLabelWithString(video.videoDes, font, 278, 3).height;
    const double T = 2 * font.lineHeight();
    // Three cases, with a line height of 18 and so T = 36: one line measures 18 and is used as it
    // is; a longer text measures 54 with its three-line limit and is folded to 36; the same text
    // unfolded takes its whole height, say 108 for six lines.
    const double D = first <= T         ? first
                     : video.isOpenDesc ? CommonToolsMethods::sizeOfLabelWithString(video.videoDes, font, 278).height
                                        : T;
    // A description costs its own height and 26 points more than the case without one: on a
    // 375-point screen, no strip and D = 36, the row is 529 tall.
    return A + W + D + 118;
}

// --- the full-title panel ---

void ProjectDetailViewController::checkShowOrHide() {
    // The flag reads the other way round from its name: true means that the panel is on screen.
    if (isTitleLabelHidden_) {
        hideWholeTitleText();
    } else {
        showWholeTitleText();
    }
}

void ProjectDetailViewController::showWholeTitleText() {
    if (!pjModel_ || isTitleLabelHidden_) return;
    const double W = screenBounds().width();
    const auto length = static_cast<int64_t>(utf16UnitCount(pjModel_->projectName));
    // Estimates by length whether the name needs two lines. At W = 375 the limit is floor(730 /
    // 26) = 28 UTF-16 units, so 29 units give the tall panel. A character outside the basic plane
    // counts as two.
    const double height = length > static_cast<int64_t>(std::floor((2 * W - 20) / 26)) ? 50 : 30;
    auto image = Image::named("project_detail_title.png");
    // The insets keep the picture's borders unstretched while its middle grows to the panel's
    // size.
    imageView_ = View::make<ImageView>(image ? image->resizable(EdgeInsets{10, 20, 10, 20}, ImageResizingMode::Stretch)
                                             : nullptr);
    imageView_->setFrame({5, 65, view()->bounds().width() - 10, height});
    imageView_->setBackgroundColor(Color::clearColor());
    imageView_->setAlpha(0);
    view()->addSubview(imageView_);
    titleLabel_ = View::make<Label>(imageView_->bounds());
    titleLabel_->setText(pjModel_->projectName);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(Font::systemFont(13));
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setBackgroundColor(Color::clearColor());
    titleLabel_->setOpaque(false);
    titleLabel_->setAlpha(0.8);
    titleLabel_->setTextColor(Color::whiteColor());
    imageView_->addSubview(titleLabel_);
    // The closure captures the view itself, so the fade doesn't depend on imageView_, which
    // hideWholeTitleText may reset meanwhile.
    auto panel = imageView_;
    View::animate(static_cast<double>(0.3f), [panel] { panel->setAlpha(1); });
    isTitleLabelHidden_ = true;
    // A clear button over the whole page, added after the panel and so above it: a tap anywhere on
    // the page's view closes the panel.
    shadeView_ = View::make<Button>(view()->bounds());
    shadeView_->setBackgroundColor(Color::clearColor());
    std::weak_ptr<ViewController> weak = weak_from_this();
    shadeView_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = std::dynamic_pointer_cast<ProjectDetailViewController>(weak.lock())) s->hideWholeTitleText();
    });
    view()->addSubview(shadeView_);
}

void ProjectDetailViewController::hideWholeTitleText() {
    if (!isTitleLabelHidden_) return;
    auto panel = imageView_;
    if (panel) {
        // The superview keeps the panel alive during the fade although the member is reset below;
        // the completion then takes it out.
        std::weak_ptr<ImageView> fading = panel;
        View::animate(
            0.3, [panel] { panel->setAlpha(0); },
            [fading](bool) {
                if (auto p = fading.lock()) p->removeFromSuperview();
            });
    }
    // Cleared at once and not after the fade, so the title can be opened again while the old panel
    // is still vanishing.
    isTitleLabelHidden_ = false;
    titleLabel_.reset();
    imageView_.reset();
    // Exactly the shade button goes, whatever lies on top by now.
    if (shadeView_) shadeView_->removeFromSuperview();
    shadeView_.reset();
}

// --- the more menu, deletion and going back ---

void ProjectDetailViewController::moreButtonPress(Control&) {
    hideWholeTitleText();
    const auto uid = AppSetting::getUserID();
    // Both answers of the sheet depend on who is asking, so without a user ID the login prompt
    // takes its place.
    if (!uid || uid->empty()) {
        turnToLoginView();
        return;
    }
    const bool owner = pjModel_ && pjModel_->userID == *uid;
    auto delegate = std::static_pointer_cast<ActionSheetDelegate>(self());
    // Either sheet has one action besides cancel, and the handler expects it at index 0; the tag,
    // 4001 for the owner and 4011 for others, tells which action that is.
    auto sheet = owner ? std::make_shared<ActionSheet>("", delegate, std::string("取消"), std::string(kDeleteTitle),
                                                       std::vector<std::string>{})
                       : std::make_shared<ActionSheet>("", delegate, std::string("取消"), std::nullopt,
                                                       std::vector<std::string>{kReportTitle});
    sheet->setTag(kOwnerSheetTag + (owner ? 0 : 10));
    sheet->showInView(view());
}

void ProjectDetailViewController::clickedButtonAtIndex(ActionSheet& sheet, int index) {
    if (index != 0 || !pjModel_) return;
    if (sheet.tag() == kOwnerSheetTag) {
        // Deletion takes a second confirmation, whereas a report goes straight to the feedback
        // page.
        auto alert =
            std::make_shared<AlertView>(kDeleteQuestion, "", std::static_pointer_cast<AlertViewDelegate>(self()),
                                        std::string("取消"), std::vector<std::string>{"确定"});
        alert->setTag(kDeleteAlertTag);
        alert->show();
        return;
    }
    // The empty video ID marks a report on the project as a whole; a report from a row names its
    // clip.
    goToFeedbackVC(*this, *this, "", pjModel_->projectID);
}

void ProjectDetailViewController::clickedButtonAtIndex(AlertView& alert, int index) {
    // Index 0 is cancel, so 1 is the confirming button.
    if (alert.tag() == kDeleteAlertTag && index == 1) deleteProject();
}

void ProjectDetailViewController::deleteProject() {
    if (!pjModel_) return;
    if (!deletePj_) deletePj_ = API::initWithDelegate(self(), &ProjectDetailViewController::dataDeletePjReceived);
    deletePj_->api_DeletePjWithPjId(pjModel_->projectID);
}

void ProjectDetailViewController::dataDeletePjReceived(ServerConnection& api, const Json*) {
    // After an error or an unexpected status the page stays open with the project untouched.
    // Status 207 is handled like 200 apart from its text, since the project is gone in both cases.
    if (api.hasError()) return;
    if (api.statusCode() == 200) {
        ProgressHUD::showText(kDeletedText);
    } else if (api.statusCode() == 207) {
        ProgressHUD::showText(Bundle::main().localizedString("ProjectWasDeleted"));
    } else {
        return;
    }
    if (pjModel_) AppSetting::deleteProjectFromPjList(*pjModel_);
    stopVideo();
    autoPlay_.forgetChosenRow();
    // Has to be set before stackBackAction, which reads it to decide whether the delegate is told.
    isNeedRefreshHome_ = true;
    stackBackAction();
}

void ProjectDetailViewController::stackBackAction() {
    // True once a clip or the whole project was deleted from here, so a visit that changed nothing
    // causes no refresh behind it.
    if (isNeedRefreshHome_) {
        if (auto d = delegate_.lock()) d->projectDetailVCDeleteProject();
    }
    auto navigation = navigationController();
    // Pops only while this page is on top. A delete reply can arrive when another page lies over
    // it, and a pop would then remove that one.
    if (navigation && navigation->viewControllers().back().get() == this) navigation->popViewController(true);
}

void ProjectDetailViewController::gestureRiht(GestureRecognizer&) {
    auto navigation = navigationController();
    if (navigation && navigation->viewControllers().back().get() == this) navigation->popViewController(true);
}

void ProjectDetailViewController::turnToLoginView() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Login can outlast the page, so the callback tests whether it still exists before reloading.
    LoginEngine::shareInstance().showLoginAlertFrom(shared_from_this(), [weak] {
        if (auto s = std::dynamic_pointer_cast<ProjectDetailViewController>(weak.lock())) s->refreshDataAfterLogin();
    });
}

void ProjectDetailViewController::refreshDataAfterLogin() { loadListDelay(); }

// --- header and cell calls ---

void ProjectDetailViewController::projectDetailHeaderViewTapped(ProjectDetailHeadView&) {
    if (pjModel_) pushUserPage(*this, pjModel_->userID);
}

void ProjectDetailViewController::reportVideo(const std::string& videoID, const std::string& projectID) {
    goToFeedbackVC(*this, *this, videoID, projectID);
}

void ProjectDetailViewController::deleteVideoWithModel(const std::shared_ptr<VideoModel>& video) {
    if (!video) return;
    auto it = std::find_if(pjDetailArr_.begin(), pjDetailArr_.end(), [&](const std::shared_ptr<VideoModel>& v) {
        // The ID comparison finds the clip even when a reload has replaced its object since the
        // row was filled. Empty IDs are left out, as two clips without one would otherwise count
        // as equal.
        return v == video || (v->videoID == video->videoID && !video->videoID.empty());
    });
    if (it == pjDetailArr_.end()) return;
    // Erased before the reload, which takes rows and heights from this array.
    pjDetailArr_.erase(it);
    qvView_->reloadData();
    isNeedRefreshHome_ = true;
    updateEmptyView();
    if (!pjDetailArr_.empty()) return;
    // With the last clip gone, a fully loaded project has nothing left to show and the page
    // closes. Otherwise the first page is fetched again, because without a last row there is no
    // cursor to continue from.
    if (paging_.isLoadAllData()) {
        stackBackAction();
    } else {
        loadListDelay();
    }
}

void ProjectDetailViewController::changeProjectDetailCellHeight() {
    // The fold state is already in the clip's model, so asking for all heights again is enough to
    // resize the row.
    if (qvView_) qvView_->reloadData();
}

void ProjectDetailViewController::pjDetailCellButtonPraiseClick(ProjectDetailCell&) { turnToLoginView(); }
void ProjectDetailViewController::pjDetailCellButtonMoreClick(ProjectDetailCell&) { turnToLoginView(); }

void ProjectDetailViewController::pjDetailVCToActivityVCWithAddLabelModel(const std::shared_ptr<AddLabelModel>& label) {
    if (!label) return;
    auto page = std::make_shared<ActivityViewController>();
    page->setActivityModel(ActivityModel::initWithLabelModel(*label));
    page->setHidesBottomBarWhenPushed(true);
    if (auto navigation = navigationController()) navigation->pushViewController(page, true);
}

namespace {

// The detail page holds its delegate weakly; the project page owns this one,
// which reloads the list only while the project page lives.
class ProjectPageDetailDelegate : public VideoDetailViewControllerDelegate {
public:
    explicit ProjectPageDetailDelegate(std::weak_ptr<ProjectDetailViewController> page) : page_(std::move(page)) {}
    void videoDetaiVCDataChanged() override {
        // Fetches the first page directly, without the pull that loadListDelay imitates, since the
        // page may lie hidden under the detail page.
        if (auto page = page_.lock()) page->loadData();
    }

private:
    std::weak_ptr<ProjectDetailViewController> page_;
};

}  // namespace

void ProjectDetailViewController::pjDetailViewButtonCommentClick(const std::shared_ptr<VideoModel>& video) {
    if (!video) return;
    auto page = std::make_shared<VideoDetailViewController>(video->videoID);
    // Created for the first detail page and reused for later ones, as it carries nothing but the
    // link to this page.
    if (!detailDelegate_)
        detailDelegate_ = std::make_shared<ProjectPageDetailDelegate>(
            std::static_pointer_cast<ProjectDetailViewController>(shared_from_this()));
    page->setDelegate(detailDelegate_);
    page->setHidesBottomBarWhenPushed(true);
    if (auto navigation = navigationController()) navigation->pushViewController(page, true);
}

}  // namespace qv
