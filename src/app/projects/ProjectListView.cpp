/*
 * Shows the user's projects in a pull-to-refresh table and lets one be picked for a post. setUp
 * builds the table and the request object and has to run before a load can start. A pull,
 * loadListDelay or a newly added project leads to loadInfo, and the reply comes back to
 * receivedProjectList, which replaces the rows or puts a placeholder over the table. The table's
 * loading flag ties request and reply together. Picking a row writes the project into the post
 * model, if there is one, and then tells the delegate.
 */
#include "app/projects/ProjectListView.h"

#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "app/data/PostModel.h"
#include "app/data/ProjectListModel.h"
#include "app/data/VideoModel.h"
#include "app/projects/PersonalProjectCell.h"
#include "app/toolkit/EmptyView.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {
constexpr const char* kListCellId = "cellIdentifier";
}  // namespace

ProjectListView::ProjectListView(const Rect& frame) : View(frame) {}

// Cancels a request still under way, as its reply would be meant for this view. api_ is null if
// setUp never ran.
ProjectListView::~ProjectListView() {
    if (api_) api_->cancel();
}

// Repeated calls return at once, so there is one table and one request object. The view must
// already be owned by a shared_ptr, because shared_from_this fails otherwise; that rules out
// calling this from the constructor.
void ProjectListView::setUp() {
    if (tableView_) return;
    const Rect screen = Screen::mainScreen().bounds();
    tableView_ = View::make<QVTableView>(Rect{0, 0, screen.width(), screen.height() - 44 - 20});
    auto self = std::static_pointer_cast<ProjectListView>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    tableView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(self));
    tableView_->setIsBanUploading(true);
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(Color::clearColor());
    addSubview(tableView_);
    api_ = API::initWithDelegate(self, &ProjectListView::receivedProjectList);
}

// Imitates a pull by hand: the table slides to the pull offset in 0.3 seconds, then gets the same
// call as at the end of a real drag. The completion holds only a weak pointer, so a view released
// meanwhile is left alone.
void ProjectListView::loadListDelay() {
    if (!tableView_) return;
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        0.3,
        [this] {
            tableView_->setContentOffset({0, kPullOffset});
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<ProjectListView>(weak.lock());
            if (self && self->tableView_) self->scrollViewDidEndDragging(*self->tableView_, false);
        });
}

void ProjectListView::refreshTableView(QVTableView&) { loadInfo(); }

void ProjectListView::loadInfo() {
    if (!tableView_ || tableView_->loadingRefresh()) return;
    // Raised before the request goes out, because receivedProjectList drops a reply that finds the
    // flag down. While it is up, further loads return early.
    tableView_->setLoadingRefresh(true);
    api_->api_getSettingProjectList();
}

// The model passed in is not inserted; the whole list is fetched again. The placeholder goes at
// once, and the reply brings it back if there is still nothing to show.
void ProjectListView::addProjectListModel(const std::shared_ptr<ProjectListModel>&) {
    loadInfo();
    hidePlaceholder();
    if (tableView_) tableView_->reloadData();
}

void ProjectListView::receivedProjectList(ServerConnection& api, const Json*) {
    // A reply nobody waits for (a late one) changes nothing.
    if (!tableView_ || !tableView_->loadingRefresh()) return;
    tableView_->setLoadingRefresh(false);
    tableView_->refreshDoneLoading();
    if (api.hasError()) {
        // After an error the rows already loaded stay, and the error picture appears only when
        // there are none.
        if (marrayProject_.empty()) showPlaceholder(true);
        return;
    }
    if (api.statusCode() == 200) {
        const Json& data = api.arr();
        if (data.is_array() && !data.empty()) {
            std::vector<std::shared_ptr<ProjectListModel>> ongoing;
            for (const Json& item : data) {
                auto model = ProjectListModel::initDataWithJsonDict(item);
                // Only projects with status 0 are kept: statuses 0, 1, 0 give two rows.
                if (model && model->status == 0) ongoing.push_back(std::move(model));
            }
            // Saved before the move on the next line, which takes the contents out of the vector.
            AppSetting::saveProjectList(ongoing);
            marrayProject_ = std::move(ongoing);
            hidePlaceholder();
        } else {
            // Cleared first, since showPlaceholder does nothing while rows exist.
            marrayProject_.clear();
            showPlaceholder(false);
        }
    }
    tableView_->reloadData();
}

void ProjectListView::showPlaceholder(bool error) {
    if (!marrayProject_.empty()) return;
    // Removes an earlier placeholder, so two never lie on top of each other.
    hidePlaceholder();
    const double w = Screen::mainScreen().bounds().width();
    const Rect frame{0, 20, w, w};
    std::shared_ptr<View> content =
        error ? EmptyView::viewWithImageName("personal_pj_error.png", 60, kErrorTitle, "", frame)
              : EmptyView::viewWithImageName("personal_pj_blank.png", 60, kEmptyTitle,
                                             "每天添加一个视频,\n用视频记录你的生活和改变", frame,
                                             std::string("personal_pj_arrow.png"), Point{210, 30});
    viewBG_ = View::make<View>(bounds());
    viewBG_->setBackgroundColor(Color::clearColor());
    // The placeholder covers the table, so it takes no touches itself and leaves the pull to the
    // table.
    viewBG_->setUserInteractionEnabled(false);
    viewBG_->addSubview(content);
    tableView_->addSubview(viewBG_);
}

void ProjectListView::hidePlaceholder() {
    if (viewBG_) viewBG_->removeFromSuperview();
    viewBG_.reset();
}

std::shared_ptr<View> ProjectListView::viewForHeaderInSection(TableView&, int) {
    const double w = Screen::mainScreen().bounds().width();
    auto header = View::make<View>(Rect{0, 0, w, 38});
    if (marrayProject_.empty()) {
        header->setBackgroundColor(Color::clearColor());
        return header;
    }
    header->setBackgroundColor(Color::rgb255(228, 230, 233));
    auto label = View::make<Label>();
    label->setText(kHeaderText);
    label->setFont(Font::systemFont(13));
    // The settings' header grey on the same band: it reads at 3:1.
    label->setTextColor(Color::rgb255(112, 114, 118));
    label->setBackgroundColor(Color::clearColor());
    // Measured once text and font are set, as the size depends on both.
    const Size size = label->sizeThatFits({0, 0});
    label->setFrame({10, (40 - size.height) / 2, size.width, size.height});
    header->addSubview(label);
    return header;
}

std::shared_ptr<TableViewCell> ProjectListView::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<PersonalProjectCell>(table.dequeueReusableCellWithIdentifier(kListCellId));
    if (!cell) cell = std::make_shared<PersonalProjectCell>(TableViewCellStyle::Default, kListCellId);
    const int row = indexPath.row;
    if (row >= 0 && row < projectListCount()) cell->setPjListModel(marrayProject_[row]);
    // Set for both cases, because a reused cell still carries the style of its former row.
    cell->setSelectionStyle(isChoosable(row) ? TableViewCellSelectionStyle::Default
                                             : TableViewCellSelectionStyle::None);
    // The last row has no line below it: of three rows, row 2 hides it.
    cell->separatorLineBgView()->setHidden(row == projectListCount() - 1);
    return cell;
}

// One rule for highlighting, selection style and picking. The range is tested first, so the array
// is not read with a bad index.
bool ProjectListView::isChoosable(int row) const {
    return row >= 0 && row < projectListCount() && !PersonalProjectCell::isDone(*marrayProject_[row]);
}

bool ProjectListView::shouldHighlightRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    return isChoosable(indexPath.row);
}

void ProjectListView::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Done before the check, so a row that cannot be chosen does not stay selected either.
    table.deselectRowAtIndexPath(indexPath, true);
    if (!isChoosable(indexPath.row)) return;
    const auto& project = *marrayProject_[indexPath.row];
    if (postModel_) {
        if (!postModel_->videoModel) postModel_->videoModel = std::make_shared<VideoModel>();
        postModel_->videoModel->projectName = project.projectName;
        postModel_->videoModel->projectID = project.projectID;
        postModel_->videoModel->isPublicProject = project.isPublic != 0;
        // A project that is not public switches both share flags off. Picking a public one
        // afterwards leaves them as they are and does not switch them on again.
        if (project.isPublic == 0) {
            postModel_->isShareToWeibo = false;
            postModel_->isShareToBesides = false;
        }
    }
    // Told last, when the post model already holds the chosen project.
    if (auto d = delegate_.lock()) d->projectListViewBackToPostVC(*this);
}

// As the table's delegate this view receives the scroll events, and this method and the three
// below pass them on to the table's own refresh handling.
void ProjectListView::scrollViewWillBeginDragging(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewBeginScroll(scrollView);
}
void ProjectListView::scrollViewDidScroll(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidScroll(scrollView);
}
void ProjectListView::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDragging(scrollView);
}
void ProjectListView::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (tableView_) tableView_->qvRefreshScrollViewDidEndDecelerating(scrollView);
}

}  // namespace qv
