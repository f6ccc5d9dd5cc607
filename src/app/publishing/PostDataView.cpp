#include "app/publishing/PostDataView.h"

#include "app/data/GlobalData.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace qv {

namespace {
constexpr int kTextTag = 9301;

bool justPublished(const PostModel& post) { return post.uploadType == UploadStatusType_Succeeded; }
}  // namespace

std::shared_ptr<PostDataView> PostDataView::create(const Rect& frame) {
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

double PostDataView::frameHeight() const {
    const auto& posts = GlobalData::sharedInstance().marrayVideos();
    double height = 0;
    for (size_t i = 0; i < posts.size(); ++i) {
        if (i == 0 && posts[i] && justPublished(*posts[i])) height += 76 * Screen::mainScreen().bounds().width() / 320;
        else height += kRowHeight;
    }
    return height;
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

int PostDataView::numberOfRowsInSection(TableView&, int) {
    return static_cast<int>(GlobalData::sharedInstance().marrayVideos().size());
}

double PostDataView::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
    const auto& posts = GlobalData::sharedInstance().marrayVideos();
    if (ip.row == 0 && !posts.empty() && posts[0] && justPublished(*posts[0]))
        return 76 * Screen::mainScreen().bounds().width() / 320;
    return kRowHeight;
}

std::shared_ptr<TableViewCell> PostDataView::cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("PostDataTableViewCell");
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "PostDataTableViewCell");
        auto label = View::make<Label>(Rect(58, 0, Screen::mainScreen().bounds().width() - 70, kRowHeight));
        label->setTag(kTextTag);
        label->setFont(Font::systemFont(14));
        label->setTextColor(Color::rgb255(88, 95, 105));
        cell->addSubview(label);
    }
    const auto& posts = GlobalData::sharedInstance().marrayVideos();
    std::string text;
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < posts.size() && posts[static_cast<size_t>(ip.row)]) {
        switch (posts[static_cast<size_t>(ip.row)]->uploadType) {
            case UploadStatusType_Uploading: text = kUploadingText; break;
            case UploadStatusType_Succeeded: text = kSucceededText; break;
            default: text = kFailedText; break;
        }
    }
    if (auto label = std::dynamic_pointer_cast<Label>(cell->viewWithTag(kTextTag))) label->setText(text);
    return cell;
}

}  // namespace qv
