/*
 * Shows the pending posts in a non-scrolling table that has this view as both data source and
 * delegate. Row count, heights and cell contents are read from GlobalData's shared list on demand,
 * so a change to that list shows only after a reload or a row deletion. As the table cannot
 * scroll, the view has to be as tall as its rows together. A delete runs from the cell to the
 * list, then to the table, then to the owner's delegate.
 */
#include "app/publishing/PostDataView.h"

#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"

namespace qv {

std::shared_ptr<PostDataView> PostDataView::create(const Rect& frame) {
    // build calls shared_from_this, which needs a shared_ptr that already owns the view, so it
    // runs here and not in the constructor.
    auto view = View::make<PostDataView>(frame);
    view->build();
    return view;
}

PostDataView::PostDataView(const Rect& frame) : View(frame) {}

void PostDataView::build() {
    setClipsToBounds(true);
    tableView_ = View::make<TableView>(bounds());
    tableView_->setScrollEnabled(false);
    tableView_->setSeparatorColor(Color::rgb255(221, 222, 224));
    auto self = std::static_pointer_cast<PostDataView>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    addSubview(tableView_);
}

std::vector<std::shared_ptr<PostModel>>& PostDataView::marrayInfo() const {
    return GlobalData::sharedInstance().marrayVideos();
}

bool PostDataView::isFirstCellSucceed() const {
    const auto& posts = marrayInfo();
    return !posts.empty() && posts.front() && posts.front()->uploadType == UploadStatusType_Succeeded;
}

double PostDataView::firstRowHeight() const {
    // A published head keeps the ratio of kSucceedHeight to kSucceedWidth across the screen's
    // width: twice the width gives twice the height.
    return isFirstCellSucceed() ? PostDataTableViewCell::kSucceedHeight * Screen::mainScreen().bounds().width() /
                                      PostDataTableViewCell::kSucceedWidth
                                : kRowHeight;
}

double PostDataView::frameHeight() const {
    const size_t n = marrayInfo().size();
    // Also keeps the unsigned n - 1 below from wrapping round. Three posts with an unpublished
    // head give three times kRowHeight.
    if (n == 0) return 0;
    return firstRowHeight() + kRowHeight * static_cast<double>(n - 1);
}

void PostDataView::setPostDataView() {
    const double h = frameHeight();
    Rect f = frame();
    f.size.height = h;
    setFrame(f);
    tableView_->setFrame(Rect(0, 0, f.width(), h));
    tableView_->reloadData();
}

void PostDataView::defaultInit() {
    GlobalData::sharedInstance().marrayVideos().clear();
    tableView_->reloadData();
}

void PostDataView::refreshPostDataViewFrame() {
    if (auto d = delegate_.lock()) d->postDataViewAdjustFrame(*this);
}

int PostDataView::numberOfRowsInSection(TableView&, int) { return static_cast<int>(marrayInfo().size()); }

double PostDataView::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
    // Has to agree with frameHeight, or the last rows are cut off or a gap is left.
    return ip.row == 0 ? firstRowHeight() : kRowHeight;
}

std::shared_ptr<TableViewCell> PostDataView::cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell =
        std::dynamic_pointer_cast<PostDataTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) {
        cell = PostDataTableViewCell::initWithStyle(TableViewCellStyle::Default, kCellIdentifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    }
    cell->setDelegate(std::static_pointer_cast<PostDataTableViewCellDelegate>(
        std::static_pointer_cast<PostDataView>(shared_from_this())));
    const auto& posts = marrayInfo();
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < posts.size())
        cell->setPostDataCell(posts[static_cast<size_t>(ip.row)]);
    return cell;
}

void PostDataView::postDataViewCellDelete(PostDataTableViewCell& cell) {
    auto ip = tableView_->indexPathForCell(cell);
    auto& posts = marrayInfo();
    if (!ip || ip->row < 0 || static_cast<size_t>(ip->row) >= posts.size()) return;
    // A copy of the pointer, so the post outlives its slot in the list.
    auto post = posts[static_cast<size_t>(ip->row)];
    // The list changes before the table does, because numberOfRowsInSection counts the list
    // itself.
    GlobalData::sharedInstance().videoUploadDelete(post);
    tableView_->deleteRowsAtIndexPaths({*ip}, TableViewRowAnimation::Top);
    refreshPostDataViewFrame();
}

}  // namespace qv
