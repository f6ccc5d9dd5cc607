/*
 * Draws the two kinds of result row and runs the paged search that feeds them. searchWithKeyword
 * empties the list and asks for page 0, loadMoreData asks for the pages after it, and a reply must
 * pass a check of type and request object before its items go into listArr_. The table reads
 * listArr_ back through the data source methods, which choose the row class by searchType_.
 * paging_ is asked before each request and told of each accepted reply, and its state decides
 * between placeholder and footer. Instances have to come from create(), because build() needs a
 * shared_ptr that already owns the view.
 */
#include "app/projects/FindResultView.h"

#include <cmath>

#include "app/core/CommonToolsMethods.h"
#include "app/core/DateFormatting.h"
#include "app/core/StringRegex.h"
#include "app/data/API.h"
#include "app/data/WeakReceiver.h"
#include "app/data/ProjectListModel.h"
#include "app/data/ReplyFields.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/EmptyView.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace qv {
namespace {

// The rows' second line (author, date, a user's counts): a grey that reads
// at 3:1 on the page's light grey.
Color secondaryInk() { return Color::rgb255(120, 121, 124); }

// The clear background lets the page's grey show through; a caller that wants a filled label sets
// the colour afterwards, as the clip count does.
std::shared_ptr<Label> makeLabel(const Rect& frame, double size, const Color& colour) {
    auto label = View::make<Label>(frame);
    label->setFont(Font::systemFont(size));
    label->setTextColor(colour);
    label->setBackgroundColor(Color::clearColor());
    return label;
}

std::shared_ptr<View> makeLine(const Rect& frame, const Color& colour) {
    auto line = View::make<View>(frame);
    line->setBackgroundColor(colour);
    return line;
}

}  // namespace

// --- diary row ---

SearchProjectResultCell::SearchProjectResultCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {
    const double W = screenWidth();
    setBackgroundColor(Color::clearColor());
    setSelectionStyle(TableViewCellSelectionStyle::None);
    cover_ = View::make<ImageView>(Rect{11, 12, 50, 50});
    cover_->setImage(Image::named("video_default_50"));
    cover_->setContentMode(ContentMode::ScaleAspectFill);
    // Aspect fill can make the image larger than its 50 by 50 frame, so the overflow has to be cut
    // off.
    cover_->setClipsToBounds(true);
    contentView()->addSubview(cover_);
    // The frame is relative to the cover, not the row: 30 + 20 = 50 puts the strip along the
    // cover's bottom edge.
    count_ = makeLabel(Rect{0, 30, 50, 20}, 10, Color::whiteColor());
    count_->setBackgroundColor(Color::rgb255(0, 0, 0, 0.55));
    count_->setTextAlignment(TextAlignment::Center);
    cover_->addSubview(count_);
    // Text starts at 11 + 50 + 11 = 72 points.
    const double x = cover_->frame().maxX() + 11;
    // The height of 0 here, and the y of 0 of the labels and lines below, are provisional;
    // customCellWithDict sets them once the name is known.
    name_ = makeLabel(Rect{x, 12, kNameWidth, 0}, 15, Color::rgb255(23, 23, 23));
    name_->setNumberOfLines(2);
    contentView()->addSubview(name_);
    userName_ = makeLabel(Rect{x, 0, kNameWidth, 15}, 13, secondaryInk());
    contentView()->addSubview(userName_);
    date_ = makeLabel(Rect{x, 0, kNameWidth, 15}, 13, secondaryInk());
    contentView()->addSubview(date_);
    darkLine_ = makeLine(Rect{11, 0, W - 11, 1}, Color::rgb255(209, 209, 209));
    lightLine_ = makeLine(Rect{11, 0, W - 11, 1}, Color::rgb255(249, 249, 251));
    contentView()->addSubview(darkLine_);
    contentView()->addSubview(lightLine_);
}

double SearchProjectResultCell::getCellHeight(const std::string& projectName) {
    // The 63 covers everything but the name: 12 above it, 6 + 15 for the user name, 2 + 15 for the
    // date, 11.5 + 1 down to the end of the light line. That makes 62.5, so half a point is left
    // over. It must change together with the offsets in customCellWithDict; for an 18-point name
    // the content ends at 80.5 and this returns 81.
    return CommonToolsMethods::sizeOfLabelWithString(projectName, Font::systemFont(15), kNameWidth).height + 63;
}

// Lays the row out from top to bottom, each frame starting from the bottom of the one before, so
// the order of the steps matters.
void SearchProjectResultCell::customCellWithDict(const Json& dict) {
    const double W = screenWidth();
    // A reused row still holds the cover of an earlier diary; without this reset it would stay
    // when the new one has no thumb.
    cover_->setImage(Image::named("video_default_50"));
    const std::string thumb = ReplyFields::text(dict, "thumb");
    if (!thumb.empty()) UIImageViewNetworking::setImageWithURL(cover_, thumb, Image::named("video_default_50"));
    count_->setText(ReplyFields::text(dict, "num") + "个视频");
    const double x = cover_->frame().maxX() + 11;
    name_->setText(regexString(ReplyFields::value(dict, "projectname")));
    // Measures the label itself, so the text has to be set first.
    const double nameHeight = CommonToolsMethods::sizeOfLabel(*name_).height;
    name_->setFrame({x, 12, kNameWidth, nameHeight});
    userName_->setText(regexString(ReplyFields::value(dict, "username")));
    userName_->setFrame({x, name_->frame().maxY() + 6, kNameWidth, 15});
    // createtime is divided by 1000, from milliseconds to seconds, as a double so that the
    // fraction is kept. The pattern shows month, day and time but no year.
    date_->setText(
        formatDate(static_cast<double>(ReplyFields::int64Value(dict, "createtime")) / 1000.0, "MM月dd日 HH:mm"));
    date_->setFrame({x, userName_->frame().maxY() + 2, kNameWidth, 15});
    // The light line is placed first because the dark one is set one point above it; together they
    // look like an engraved edge.
    lightLine_->setFrame({11, date_->frame().maxY() + 11.5, W - 11, 1});
    darkLine_->setFrame({11, lightLine_->frame().y() - 1, W - 11, 1});
    // Keeps the row's origin and ends its height at the bottom of the light line.
    setFrame({frame().x(), frame().y(), W, lightLine_->frame().maxY()});
}

// --- user row ---

SearchUserResultCell::SearchUserResultCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {
    const double W = screenWidth();
    setBackgroundColor(Color::clearColor());
    setSelectionStyle(TableViewCellSelectionStyle::None);
    portrait_ = View::make<ImageView>(Rect{11, 11, 36, 36});
    // Half of the 36-point side, which together with the clipping makes the portrait a circle.
    portrait_->layer()->setCornerRadius(18);
    portrait_->setClipsToBounds(true);
    portrait_->setImage(Image::named("user_head_default"));
    contentView()->addSubview(portrait_);
    const double x = portrait_->frame().maxX() + 11;
    name_ = makeLabel(Rect{x, 13, 250, 16}, 14, Color::rgb255(23, 23, 23));
    contentView()->addSubview(name_);
    // Sits 6 points under the name: 13 + 16 + 6 = 35.
    counters_ = makeLabel(Rect{x, name_->frame().maxY() + 6, 250, 13}, 11, secondaryInk());
    contentView()->addSubview(counters_);
    contentView()->addSubview(makeLine(Rect{11, 58, W - 11, 1}, Color::rgb255(209, 209, 209)));
    contentView()->addSubview(makeLine(Rect{11, 59, W - 11, 1}, Color::rgb255(249, 249, 251)));
}

void SearchUserResultCell::customCellWithDict(const Json& dict) {
    // Clears the portrait left by a reused row, which would otherwise stay for a user without one.
    portrait_->setImage(Image::named("user_head_default"));
    const std::string portrait = ReplyFields::text(dict, "portrait");
    if (!portrait.empty()) {
        UIImageViewNetworking::setImageWithURL(portrait_, portrait, Image::named("user_head_default"));
    }
    name_->setText(regexString(ReplyFields::value(dict, "username")));
    // Only the fans count goes through the count formatter; the diary and video counts are shown
    // as the reply's text.
    const std::string fans =
        CommonToolsMethods::convertToNSStringWithCount(ReplyFields::int64Value(dict, "fanscounter"));
    counters_->setText("粉丝:" + fans + "   |   日记:" + ReplyFields::text(dict, "projectcounter") +
                       "个   |   视频:" + ReplyFields::text(dict, "videocounter") + "个");
}

// --- the list ---

std::shared_ptr<FindResultView> FindResultView::create(const Rect& frame) {
    // Building is a separate step because shared_from_this() does not work inside the constructor,
    // before a shared_ptr owns the object.
    auto view = View::make<FindResultView>(frame);
    view->build();
    return view;
}

FindResultView::FindResultView(const Rect& frame) : View(frame) { setBackgroundColor(Color::rgb255(231, 233, 238)); }

FindResultView::~FindResultView() {
    // tableView() hands out shared pointers, so the table can outlive this view and must not keep
    // it as delegate or data source.
    if (qvView_) {
        qvView_->setDelegate({});
        qvView_->setDataSource({});
    }
    // Requests are made on first use, so any of the four may still be null.
    for (auto* api : {&apiSearchProject_, &apiSearchMoreProject_, &apiSearchUser_, &apiSearchMoreUser_}) {
        if (*api) (*api)->cancel();
    }
}

void FindResultView::build() {
    const double W = screenWidth();
    const Rect F = frame();
    auto self = std::static_pointer_cast<FindResultView>(shared_from_this());
    qvView_ = View::make<QVTableView>(Rect{0, 0, W, F.height()});
    qvView_->setBackgroundColor(Color::clearColor());
    qvView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    qvView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    qvView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    qvView_->setQvDelegate(std::static_pointer_cast<QVTableViewDelegate>(self));
    qvView_->setScrollsToTop(false);
    qvView_->setBackgroundView(nullptr);
    qvView_->setIsBanRefreshloading(true);
    addSubview(qvView_);
    aiv_ = View::make<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    aiv_->setCenter({W / 2, F.height() / 2});
    // Subviews added later lie on top: the spinner covers the table, and the placeholder covers
    // both.
    addSubview(aiv_);
    viewEmpty_ =
        EmptyView::viewWithImageName("empty_nodata.png", 40, Bundle::main().localizedString("NoResearchResult"), "", F);
    viewEmpty_->setHidden(true);
    addSubview(viewEmpty_);
}

bool FindResultView::isCurrent(const ServerConnection& api, const std::shared_ptr<API>& current) {
    // Compares addresses, not contents. The cast to the base class makes both sides point to the
    // same kind of subobject. A null current request matches nothing, so a late further page is
    // refused once searchWithKeyword has dropped its request object.
    return current && static_cast<const ServerConnection*>(current.get()) == &api;
}

void FindResultView::searchWithKeyword(const std::string& keyword) {
    // While the table is loading a refresh the call is ignored, and the new keyword is not
    // remembered.
    if (!qvView_ || qvView_->loadingRefresh()) return;
    // An empty keyword sends nothing and leaves the rows and the stored keyword as they are; only
    // the placeholder and footer are brought up to date.
    if (keyword.empty()) {
        showOrHideEmptyView();
        return;
    }
    // A further page of the previous search must not reach the new list.
    auto dropMore = [this] {
        // Cancelling stops the request, and the reset makes isCurrent refuse a reply that still
        // gets through. loadMoreData makes a new request object when it next needs one.
        for (auto* more : {&apiSearchMoreProject_, &apiSearchMoreUser_}) {
            if (*more) (*more)->cancel();
            more->reset();
        }
    };
    // When paging_ refuses to start, the method ends here, before the keyword, rows or spinner are
    // touched.
    if (!paging_.beginFirstPage(*qvView_, dropMore)) return;
    paging_.reset();
    qvView_->hideFootView();
    aiv_->startAnimating();
    // Kept for loadMoreData and refreshTableView, which repeat the search without being given a
    // keyword.
    searchKeyword_ = keyword;
    viewEmpty_->setHidden(true);
    // The rows are cleared and the table reloaded in one go, so the table never counts on rows
    // that are gone.
    listArr_.clear();
    qvView_->reloadData();
    auto self = std::static_pointer_cast<FindResultView>(shared_from_this());
    // The request object is made once per type and used again by later searches; only the one for
    // the current type is started.
    if (searchType_ == 0) {
        if (!apiSearchProject_)
            apiSearchProject_ = apiForWeakReceiver(self, &FindResultView::searchProjectReceived, relay_);
        apiSearchProject_->api_SearchProject(keyword, 0, kPageSize);
    } else {
        if (!apiSearchUser_) apiSearchUser_ = apiForWeakReceiver(self, &FindResultView::searchUserReceived, relay_);
        apiSearchUser_->api_SearchUser(keyword, 0, kPageSize);
    }
}

void FindResultView::loadMoreData() {
    if (!qvView_) return;
    // With no keyword there is nothing to continue, but the table has already begun its load-more
    // and must be told that it ended.
    if (searchKeyword_.empty()) {
        qvView_->loadMoreDoneLoading(false);
        return;
    }
    // Refusal by paging_ ends the call before any request is made or sent.
    if (!paging_.beginFurtherPage(*qvView_)) return;
    auto self = std::static_pointer_cast<FindResultView>(shared_from_this());
    if (searchType_ == 0) {
        if (!apiSearchMoreProject_) {
            apiSearchMoreProject_ = apiForWeakReceiver(self, &FindResultView::searchMoreProjectReceived, relay_);
        }
        // The page size has to equal that of the first page, or the pages would overlap or leave
        // gaps.
        apiSearchMoreProject_->api_SearchProject(searchKeyword_, paging_.pageNum(), kPageSize);
    } else {
        if (!apiSearchMoreUser_)
            apiSearchMoreUser_ = apiForWeakReceiver(self, &FindResultView::searchMoreUserReceived, relay_);
        apiSearchMoreUser_->api_SearchUser(searchKeyword_, paging_.pageNum(), kPageSize);
    }
}

void FindResultView::searchProjectReceived(ServerConnection& api, const Json*) {
    // The type may have changed while the request was on its way. Without this check diary items
    // would land in a list that is now drawn as users.
    if (searchType_ != 0 || !isCurrent(api, apiSearchProject_)) return;
    firstPageReceived(api);
}

void FindResultView::searchUserReceived(ServerConnection& api, const Json*) {
    // The same check for users: a reply is taken only while type 1 is set and only from the
    // first-page request.
    if (searchType_ != 1 || !isCurrent(api, apiSearchUser_)) return;
    firstPageReceived(api);
}

void FindResultView::searchMoreProjectReceived(ServerConnection& api, const Json*) {
    // For further pages the object check also refuses replies to a request that a new search has
    // dropped.
    if (searchType_ != 0 || !isCurrent(api, apiSearchMoreProject_)) return;
    morePageReceived(api);
}

void FindResultView::searchMoreUserReceived(ServerConnection& api, const Json*) {
    if (searchType_ != 1 || !isCurrent(api, apiSearchMoreUser_)) return;
    morePageReceived(api);
}

void FindResultView::firstPageReceived(ServerConnection& api) {
    // paging_ must hear of the reply first, because showOrHideEmptyView below reads its failed and
    // all-loaded states.
    const bool delivered = paging_.firstPageReceived(*qvView_, api.hasError(), api.deliveredPage());
    // Stops on failure as well, or the spinner would run on after an error.
    aiv_->stopAnimating();
    if (delivered) {
        const Json& data = api.arr();
        listArr_.clear();
        // Data that is not an array leaves the list empty instead of being iterated.
        if (data.is_array()) {
            for (const Json& item : data) listArr_.push_back(item);
        }
    }
    // After an error there is nothing to redraw: searchWithKeyword already emptied the list and
    // reloaded the table.
    if (!api.hasError()) qvView_->reloadData();
    showOrHideEmptyView();
}

void FindResultView::morePageReceived(ServerConnection& api) {
    // Items are appended only when paging_ accepts the reply as a page, so earlier rows keep their
    // positions.
    if (paging_.furtherPageReceived(*qvView_, api.hasError(), api.deliveredPage())) {
        const Json& data = api.arr();
        if (data.is_array()) {
            for (const Json& item : data) listArr_.push_back(item);
        }
    } else if (api.hasError()) {
        // A failed further page leaves the rows already on show untouched. A reply without an
        // error that brought no page goes on to the reload.
        return;
    }
    qvView_->reloadData();
}

void FindResultView::showOrHideEmptyView() {
    // A search that could not be sent or answered found nothing: it says
    // so with its 重试, not that nothing matches.
    viewEmpty_->setHidden(!listArr_.empty() || paging_.isLoadFailed());
    // With no rows there is nothing for a footer to follow, so it is hidden whether the search
    // failed or found nothing.
    if (listArr_.empty()) {
        qvView_->hideFootView();
    } else if (paging_.isLoadAllData()) {
        // The whole result is on show: a short list may never scroll to
        // its end, so the footer says so now rather than loading for ever.
        qvView_->noMoreLoading();
    }
}

std::shared_ptr<TableViewCell> FindResultView::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // The sign is tested before the cast, since a negative row would turn into a huge size_t.
    const bool inRange = indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < listArr_.size();
    if (searchType_ == 1) {
        // Each row type has its own identifier and the cast checks the class; a null result, from
        // an empty queue or another class, leads to a new row.
        auto cell = std::dynamic_pointer_cast<SearchUserResultCell>(
            table.dequeueReusableCellWithIdentifier(kUserCellIdentifier));
        if (!cell) cell = View::make<SearchUserResultCell>(kUserCellIdentifier);
        // The table must get a row back in any case, so a row number outside the list yields one
        // that is not filled.
        if (inRange) cell->customCellWithDict(listArr_[static_cast<size_t>(indexPath.row)]);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<SearchProjectResultCell>(
        table.dequeueReusableCellWithIdentifier(kProjectCellIdentifier));
    if (!cell) cell = View::make<SearchProjectResultCell>(kProjectCellIdentifier);
    if (inRange) cell->customCellWithDict(listArr_[static_cast<size_t>(indexPath.row)]);
    return cell;
}

double FindResultView::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    // User rows have a fixed height, so no item is looked up; diary rows depend on the length of
    // their name.
    if (searchType_ == 1) return SearchUserResultCell::kRowHeight;
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= listArr_.size()) return 0;
    const Json& item = listArr_[static_cast<size_t>(indexPath.row)];
    // The name goes through regexString just as in customCellWithDict, so that the measured text
    // is the text shown. The result is cut to whole points: a 17.5-point name gives 80.5, returned
    // as 80.
    return std::floor(SearchProjectResultCell::getCellHeight(regexString(ReplyFields::value(item, "projectname"))));
}

void FindResultView::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= listArr_.size()) return;
    const Json& item = listArr_[static_cast<size_t>(indexPath.row)];
    // Locking keeps the delegate alive for the length of the call; if it is already gone the tap
    // does nothing.
    auto d = delegate_.lock();
    if (!d) return;
    if (searchType_ == 1) {
        d->findResultViewToMineVC(ReplyFields::idText(item, "userid"));
    } else if (auto project = ProjectListModel::initDataWithJsonDict(item)) {
        // Reached only when the item could be turned into a project; otherwise the tap is ignored.
        d->findResultViewToProjectDetailVC(project);
    }
}

void FindResultView::scrollViewWillBeginDecelerating(ScrollView& scrollView) {
    // This view is the table's delegate, so scroll events arrive here and the table's own refresh
    // code sees them only if they are passed on. The three methods below do the same for the other
    // phases of a scroll.
    if (qvView_) qvView_->qvRefreshScrollViewBeginScroll(scrollView);
}

void FindResultView::scrollViewDidScroll(ScrollView& scrollView) {
    if (qvView_) qvView_->qvRefreshScrollViewDidScroll(scrollView);
}

void FindResultView::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
    if (qvView_) qvView_->qvRefreshScrollViewDidEndDragging(scrollView);
}

void FindResultView::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    if (qvView_) qvView_->qvRefreshScrollViewDidEndDecelerating(scrollView);
}

void FindResultView::loadMoreTableView(QVTableView&) { loadMoreData(); }

void FindResultView::refreshTableView(QVTableView&) {
    // Before the first search there is no keyword and nothing to repeat. The argument refers to
    // searchKeyword_ itself, so the assignment inside searchWithKeyword is a self-assignment,
    // which a std::string allows; clearing the member before that point would lose the keyword.
    if (!searchKeyword_.empty()) searchWithKeyword(searchKeyword_);
}

}  // namespace qv
