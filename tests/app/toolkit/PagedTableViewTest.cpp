#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "app/toolkit/EmptyView.h"
#include "app/toolkit/PLRRefreshTableHeaderView.h"
#include "app/toolkit/QVTablePaging.h"
#include "app/toolkit/QVTableView.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SdlHost.h"
#include "platform/ui/SdlTestSupport.h"
#include "platform/ui/UiTestFixture.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

// A list screen as the paged lists are written: data source, delegate and
// qvDelegate, forwarding the scroll callbacks and keeping the flags.
class ListOwner : public TableViewDataSource, public TableViewDelegate, public QVTableViewDelegate {
public:
    int numberOfSectionsInTableView(TableView&) override { return sections; }
    int numberOfRowsInSection(TableView&, int) override { return rows; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("第 " + std::to_string(ip.row + 1) + " 条视频");
        return cell;
    }
    void scrollViewWillBeginDragging(ScrollView& s) override { table->qvRefreshScrollViewBeginScroll(s); }
    void scrollViewDidScroll(ScrollView& s) override { table->qvRefreshScrollViewDidScroll(s); }
    void scrollViewDidEndDragging(ScrollView& s, bool) override { table->qvRefreshScrollViewDidEndDragging(s); }
    void scrollViewDidEndDecelerating(ScrollView& s) override { table->qvRefreshScrollViewDidEndDecelerating(s); }
    void refreshTableView(QVTableView& t) override {
        ++refreshes;
        if (t.loadingRefresh()) return;
        t.setLoadingRefresh(true);
    }
    void loadMoreTableView(QVTableView& t) override {
        ++loadMores;
        if (paging) paging->beginFurtherPage(t);
        else if (keepsFlag) t.setIsLoadingMore(true);
    }
    QVTableView* table = nullptr;
    int sections = 1;
    int rows = 30;
    int refreshes = 0;
    int loadMores = 0;
    bool keepsFlag = true;
    QVTablePaging* paging = nullptr;  // the owner's pages, where it keeps them so
};

class PagedTableViewTest : public UiTestFixture {
protected:
    void build(int rows, double base = 0) {
        owner = std::make_shared<ListOwner>();
        owner->rows = rows;
        table = std::make_shared<QVTableView>(Rect{0, 0, 320, 400}, base);
        owner->table = table.get();
        table->setDataSource(owner);
        table->setDelegate(owner);
        table->setQvDelegate(owner);
        table->setContentInset({base, 0, 0, 0});
        window->addSubview(table);
        table->layoutIfNeeded();
    }
    void pull(double distance) {
        host->touchDown({160, 60});
        for (double y = 70; y <= 60 + distance; y += 10) host->touchMove({160, y});
    }
    std::shared_ptr<Label> footerLabel() {
        return std::dynamic_pointer_cast<Label>(table->tableFooterView()->viewWithTag(QVTableView::kFooterLabelTag));
    }
    std::shared_ptr<ActivityIndicatorView> footerSpinner() {
        return std::dynamic_pointer_cast<ActivityIndicatorView>(
            table->tableFooterView()->viewWithTag(QVTableView::kFooterSpinnerTag));
    }
    double bottomOffset() const { return table->contentSize().height - table->frame().height(); }

    std::shared_ptr<ListOwner> owner;
    std::shared_ptr<QVTableView> table;
};

// A pull past the threshold and release must ask the owner to refresh, and its report must close the band.
TEST_F(PagedTableViewTest, PullPastThresholdStartsARefresh) {
    build(30);
    pull(300);
    EXPECT_EQ(table->refreshHeaderView()->state(), RefreshHeaderArmed);
    host->touchUp({160, 360});
    EXPECT_EQ(owner->refreshes, 1);
    EXPECT_TRUE(table->loadingRefresh());
    advance(2);
    EXPECT_EQ(table->contentInset().top, 60);
    // A second pull during the refresh neither arms nor asks again.
    pull(300);
    host->touchUp({160, 360});
    advance(2);
    EXPECT_EQ(owner->refreshes, 1);
    table->setLoadingRefresh(false);
    table->refreshDoneLoading();
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_TRUE(table->refreshHeaderView()->isHidden());
    EXPECT_EQ(table->refreshHeaderView()->state(), RefreshHeaderIdle);
}

// Past the bottom the footer must show and ask for the next page once the owner keeps its flag.
TEST_F(PagedTableViewTest, LoadMoreAtTheBottom) {
    build(30);
    EXPECT_TRUE(footerLabel()->isHidden());
    table->setContentOffset({0, bottomOffset() - 10});
    EXPECT_EQ(owner->loadMores, 0);
    table->setContentOffset({0, bottomOffset() + 5});
    EXPECT_EQ(owner->loadMores, 1);
    EXPECT_FALSE(footerLabel()->isHidden());
    EXPECT_EQ(footerLabel()->text(), "正在加载…");
    EXPECT_TRUE(footerSpinner()->isAnimating());
    table->setContentOffset({0, bottomOffset() + 8});
    EXPECT_EQ(owner->loadMores, 1);  // the owner's flag holds further requests
    table->loadMoreDoneLoading(true);
    EXPECT_FALSE(table->isLoadingMore());
    EXPECT_EQ(footerLabel()->text(), "网络不给力，请稍后再试");
    EXPECT_FALSE(footerSpinner()->isAnimating());
    table->noMoreLoading();
    EXPECT_EQ(footerLabel()->text(), "没有更多内容了");
    EXPECT_FALSE(footerLabel()->isHidden());
    table->loadMoreDoneLoading(false);
    EXPECT_TRUE(footerLabel()->isHidden());
}

// Scrolling back up while past the bottom asks nothing; without the owner's flag every step past it asks.
TEST_F(PagedTableViewTest, ShrinkingOverscrollAsksNothing) {
    build(30);
    owner->keepsFlag = false;
    table->setContentOffset({0, bottomOffset() + 20});
    table->setContentOffset({0, bottomOffset() + 10});
    EXPECT_EQ(owner->loadMores, 1);
    table->setContentOffset({0, bottomOffset() + 12});
    table->setContentOffset({0, bottomOffset() + 14});
    EXPECT_EQ(owner->loadMores, 3);
}

// Empty lists never ask; content shorter than the view asks on any downward scroll.
TEST_F(PagedTableViewTest, EmptyAndShortLists) {
    for (int sections : {1, 0}) {
        build(0);
        owner->sections = sections;
        table->reloadData();
        table->setContentOffset({0, 30});
        table->setContentOffset({0, 60});
        EXPECT_EQ(owner->loadMores, 0);
        EXPECT_TRUE(footerLabel()->isHidden());
        table->emptyFootView();
        EXPECT_EQ(footerLabel()->text(), "");
    }
    build(2);
    ASSERT_LT(table->contentSize().height, table->frame().height());
    table->setContentOffset({0, 1});
    EXPECT_EQ(owner->loadMores, 1);
    // Two sections count as not empty whatever their rows.
    build(0);
    owner->sections = 2;
    table->reloadData();
    EXPECT_FALSE(table->isCellEmpty());
    EXPECT_EQ(table->numberOfTableViewCells(), 0);
}

// Banned refresh neither shows nor triggers the band; banned load-more never asks.
TEST_F(PagedTableViewTest, BansSwitchTheirHalfOff) {
    build(30);
    table->setIsBanRefreshloading(true);
    pull(300);
    EXPECT_TRUE(table->refreshHeaderView()->isHidden());
    EXPECT_EQ(table->refreshHeaderView()->state(), RefreshHeaderIdle);
    host->touchUp({160, 360});
    advance(2);
    EXPECT_EQ(owner->refreshes, 0);
    table->refreshDoneLoading();
    table->setIsBanRefreshloading(false);
    EXPECT_FALSE(table->refreshHeaderView()->isHidden());

    table->setIsBanUploading(true);
    table->setContentOffset({0, bottomOffset() + 5});
    table->setContentOffset({0, bottomOffset() + 9});
    EXPECT_EQ(owner->loadMores, 0);
    EXPECT_TRUE(footerLabel()->isHidden());
}

// While one load runs, the other half does not react to scrolling.
TEST_F(PagedTableViewTest, OneLoadAtATime) {
    build(30);
    table->setLoadingRefresh(true);
    table->setContentOffset({0, bottomOffset() + 5});
    EXPECT_EQ(owner->loadMores, 0);
    table->setLoadingRefresh(false);
    table->setContentOffset({0, 0});
    advance(1);
    table->setIsLoadingMore(true);
    pull(300);
    EXPECT_EQ(table->refreshHeaderView()->state(), RefreshHeaderIdle);
    host->touchUp({160, 360});
    advance(2);
    EXPECT_EQ(owner->refreshes, 0);
}

// Guards against a paged list asking a further page when it must not: a
// complete list shows its end, one already on its way is left alone, and
// during a first page the footer is put back; and against a further page
// of the replaced list left loading when a first page is asked.
TEST_F(PagedTableViewTest, TheOwnersLoadMoreGate) {
    build(30);
    const std::string end = Bundle::main().localizedString("NoMoreContent");
    struct Case {
        const char* name;
        bool complete, loadingMore, loadingRefresh;
        bool may;
        bool loadingMoreAfter;
        bool showsEnd;
    };
    const Case cases[] = {
        {"free", false, false, false, true, false, false},
        {"complete", true, false, false, false, false, true},
        {"complete while one is on its way", true, true, false, false, false, true},
        {"one on its way", false, true, false, false, true, false},
        {"a first page on its way", false, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->hideFootView();
        table->setIsLoadingMore(c.loadingMore);
        table->setLoadingRefresh(c.loadingRefresh);
        EXPECT_EQ(table->mayLoadMore(c.complete), c.may);
        EXPECT_EQ(table->isLoadingMore(), c.loadingMoreAfter);
        EXPECT_EQ(footerLabel()->text() == end && !footerLabel()->isHidden(), c.showsEnd);
    }

    table->setLoadingRefresh(false);
    table->setIsLoadingMore(true);
    EXPECT_TRUE(table->abandonLoadMore());
    EXPECT_FALSE(table->isLoadingMore());
    EXPECT_FALSE(table->abandonLoadMore()) << "nothing was on its way";
}

// Guards against a further page that failed being asked again at every
// move of the same drag (a request per scroll event); the next drag asks.
TEST_F(PagedTableViewTest, FailedPageWaitsForTheNextDrag) {
    build(30);
    table->setContentOffset({0, bottomOffset() + 5});
    ASSERT_EQ(owner->loadMores, 1);
    table->loadMoreDoneLoading(true);
    for (double over : {10, 20, 30}) table->setContentOffset({0, bottomOffset() + over});
    EXPECT_EQ(owner->loadMores, 1);
    EXPECT_FALSE(footerLabel()->isHidden());
    EXPECT_EQ(footerLabel()->text(), Bundle::main().localizedString("NetErrorTryLater"));
    EXPECT_FALSE(footerSpinner()->isAnimating());
    host->touchDown({160, 300});
    for (double y = 290; y >= 200; y -= 10) host->touchMove({160, y});
    EXPECT_EQ(owner->loadMores, 2);
    EXPECT_EQ(footerLabel()->text(), Bundle::main().localizedString("LoadingMore"));
    host->touchUp({160, 200});
}

// Guards the wheel on a paged list: notches a third of a second apart that
// reach the last row ask for the next page as a drag past it does, on to
// the end, which the footer then says; the wheel and drags after it ask
// nothing and leave the list at its end.
TEST_F(PagedTableViewTest, TheWheelPagesToTheEnd) {
    build(30);
    QVTablePaging paging(30);
    owner->paging = &paging;
    ASSERT_TRUE(paging.beginFirstPage(*table));
    ASSERT_TRUE(paging.firstPageReceived(*table, 30));
    // Turns the wheel until a further page is asked (true) or the bound.
    auto wheelUntilAsked = [&](int page) {
        for (int notch = 0; notch < 200 && paging.pageNum() < page; ++notch) {
            host->wheel({160, 200}, {0, -1});
            advance(1.0 / 3);
        }
        return paging.pageNum() == page && table->isLoadingMore();
    };
    struct Page {
        int rows;  // the list's rows once it came
        size_t delivered;
    };
    int page = 0;
    for (const Page p : {Page{60, 30}, Page{75, 15}}) {
        ++page;
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_TRUE(wheelUntilAsked(page));
        EXPECT_EQ(owner->loadMores, page);
        owner->rows = p.rows;
        ASSERT_TRUE(paging.furtherPageReceived(*table, false, p.delivered));
        table->reloadData();
    }
    EXPECT_TRUE(paging.isLoadAllData());
    EXPECT_FALSE(wheelUntilAsked(page + 1));
    EXPECT_FALSE(footerLabel()->isHidden());
    EXPECT_EQ(footerLabel()->text(), "没有更多内容了");
    EXPECT_TRUE(host->runUntilAtRest());
    EXPECT_DOUBLE_EQ(table->contentOffset().y, bottomOffset());
    for (int drag = 0; drag < 3; ++drag) {
        host->drag({160, 350}, {160, 100});
        EXPECT_TRUE(host->runUntilAtRest());
        EXPECT_DOUBLE_EQ(table->contentOffset().y, bottomOffset());
    }
    EXPECT_EQ(paging.pageNum(), 2);
    EXPECT_EQ(footerLabel()->text(), "没有更多内容了");
}

// Guards against a page counter that skips or repeats a page: a failed page
// is asked again, a short page ends the list, a reload starts at page 0 only
// when its page comes (a failed reload keeps paging after the rows held),
// and a further page of the replaced list is dropped.
TEST_F(PagedTableViewTest, PagingCountsThePagesAsked) {
    build(30);
    QVTablePaging paging(6);
    int dropped = 0;
    auto dropMore = [&] { ++dropped; };
    const std::string end = Bundle::main().localizedString("NoMoreContent");
    struct Step {
        const char* name;
        std::function<bool()> act;
        bool answer;
        int page;
        bool complete, loadingMore, held;
    };
    const Step steps[] = {
        {"first page asked", [&] { return paging.beginFirstPage(*table, dropMore); }, true, 0, false, false, false},
        {"again while it is on its way", [&] { return paging.beginFirstPage(*table); }, false, 0, false, false, false},
        {"further page meanwhile", [&] { return paging.beginFurtherPage(*table); }, false, 0, false, false, false},
        {"a full first page", [&] { return paging.firstPageReceived(*table, 6); }, true, 0, false, false, false},
        {"page 1 asked", [&] { return paging.beginFurtherPage(*table); }, true, 1, false, true, false},
        {"page 1 fails", [&] { return paging.furtherPageReceived(*table, true, std::nullopt); }, false, 0, false, false,
         true},
        {"page 1 asked again", [&] { return paging.beginFurtherPage(*table); }, true, 1, false, true, true},
        {"a reply without a page", [&] { return paging.furtherPageReceived(*table, false, std::nullopt); }, false, 1,
         false, false, true},
        {"page 2 asked", [&] { return paging.beginFurtherPage(*table); }, true, 2, false, true, true},
        {"a short page 2", [&] { return paging.furtherPageReceived(*table, false, 5); }, true, 2, true, false, true},
        {"nothing after the end", [&] { return paging.beginFurtherPage(*table); }, false, 2, true, false, true},
        {"a reload", [&] { return paging.beginFirstPage(*table, dropMore); }, true, 2, true, false, true},
        {"the reload fails", [&] { return paging.firstPageReceived(*table, std::nullopt); }, false, 2, true, false,
         true},
        {"a reload over a further page",
         [&] {
             table->setIsLoadingMore(true);
             return paging.beginFirstPage(*table, dropMore);
         },
         true, 2, true, false, true},
        {"the dropped page answers", [&] { return paging.furtherPageReceived(*table, true, std::nullopt); }, false, 2,
         true, false, true},
        {"an empty first page", [&] { return paging.firstPageReceived(*table, 0); }, true, 0, true, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.act(), step.answer);
        EXPECT_EQ(paging.pageNum(), step.page);
        EXPECT_EQ(paging.isLoadAllData(), step.complete);
        EXPECT_EQ(table->isLoadingMore(), step.loadingMore);
        EXPECT_EQ(table->isLoadMoreHeld(), step.held);
        if (std::string(step.name) == "nothing after the end") {
            EXPECT_EQ(footerLabel()->text(), end);
            EXPECT_FALSE(footerLabel()->isHidden());
        }
    }
    EXPECT_EQ(dropped, 1) << "only the reload over a further page drops one";
    EXPECT_FALSE(table->loadingRefresh());
    paging.reset();
    EXPECT_FALSE(paging.isLoadAllData());
    EXPECT_EQ(paging.pageNum(), 0);
}

// The first label showing `text` under the view, shown or not.
std::shared_ptr<Label> labelShowing(const std::shared_ptr<View>& view, const std::string& text) {
    if (auto label = std::dynamic_pointer_cast<Label>(view); label && label->text() == text) return label;
    for (const auto& sub : view->subviews()) {
        if (auto found = labelShowing(sub, text)) return found;
    }
    return nullptr;
}

std::shared_ptr<Button> retryIn(const std::shared_ptr<View>& view) {
    if (auto button = std::dynamic_pointer_cast<Button>(view);
        button && button->titleForState(ControlStateNormal) == EmptyView::kRetryTitle)
        return button;
    for (const auto& sub : view->subviews()) {
        if (auto found = retryIn(sub)) return found;
    }
    return nullptr;
}

// Guards against a first page that did not come read as an empty list:
// without rows the table shows the failure text and a 重试 that pulls the
// list again (the owner is asked to refresh); a refresh that fails over
// rows keeps them and says so in a line with its own 重试, pinned under the
// resting inset as the list scrolls; the next refresh lifts the line, a
// page that comes lifts both; a list without the band is asked straight.
TEST_F(PagedTableViewTest, AFailedFirstPageShowsItsFailureWithARetry) {
    const std::string failed = Bundle::main().localizedString("NetErrorTryLater");
    build(0, 64);
    QVTablePaging paging(6);
    ASSERT_TRUE(paging.beginFirstPage(*table));
    EXPECT_FALSE(paging.firstPageReceived(*table, std::nullopt));
    EXPECT_TRUE(paging.isLoadFailed());
    EXPECT_TRUE(table->isShowingLoadFailure());
    auto failure = table->loadFailureView();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isHidden());
    EXPECT_TRUE(labelShowing(failure, failed));
    EXPECT_TRUE(labelShowing(failure, EmptyView::kPullHint));
    EXPECT_TRUE(footerLabel()->isHidden()) << "no footer under a list that holds nothing";
    table->layoutIfNeeded();
    auto retry = retryIn(failure);
    ASSERT_TRUE(retry);
    ASSERT_TRUE(host->tap(*retry));
    EXPECT_EQ(owner->refreshes, 1) << "重试 asks the owner as a pull would";
    EXPECT_TRUE(table->loadingRefresh());
    EXPECT_EQ(table->contentInset().top, 64 + PLRRefreshTableHeaderView::kLoadingInset) << "the band shows loading";

    // The page comes: the failure goes.
    owner->rows = 30;
    EXPECT_TRUE(paging.firstPageReceived(*table, 6));
    table->reloadData();
    EXPECT_FALSE(paging.isLoadFailed());
    EXPECT_FALSE(table->isShowingLoadFailure());

    // A refresh fails over the rows: they stay, and a line says so.
    ASSERT_TRUE(paging.beginFirstPage(*table));
    EXPECT_FALSE(paging.firstPageReceived(*table, std::nullopt));
    EXPECT_EQ(owner->numberOfRowsInSection(*table, 0), 30);
    EXPECT_TRUE(failure->isHidden());
    auto line = table->loadFailureLine();
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->isHidden());
    EXPECT_TRUE(labelShowing(line, failed));
    table->setContentOffset({0, 40});
    EXPECT_EQ(line->frame().minY(), 40 + table->contentInset().top) << "pinned to the top of what shows";
    EXPECT_EQ(table->subviews().back(), line) << "over the rows";
    table->setContentOffset({0, -64});
    table->layoutIfNeeded();
    auto lineRetry = retryIn(line);
    ASSERT_TRUE(lineRetry);
    ASSERT_TRUE(host->tap(*lineRetry));
    EXPECT_EQ(owner->refreshes, 2);
    table->setLoadingRefresh(false);
    ASSERT_TRUE(paging.beginFirstPage(*table));
    EXPECT_TRUE(line->isHidden()) << "a new try is not the failed one";
    EXPECT_TRUE(paging.firstPageReceived(*table, 6));
    EXPECT_FALSE(table->isShowingLoadFailure());

    // Without the band, 重试 asks the owner at once.
    table->setIsBanRefreshloading(true);
    table->pullToRefresh();
    EXPECT_EQ(owner->refreshes, 3);
}

// The paged list with its band pulled, as a person sees it.
TEST_F(PagedTableViewTest, SnapshotOfThePulledList) {
    build(30);
    window->setBackgroundColor(Color::whiteColor());
    pull(260);
    ASSERT_EQ(table->refreshHeaderView()->state(), RefreshHeaderArmed);
    advance(0.2);  // the arrow's 0.18 s turn has ended
    const std::string path = std::string(qv::test::buildDir()) + "/toolkit-paged-list-pulled.png";
    ASSERT_TRUE(host->snapshot(path));
    auto image = Image::fromFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelAt(20, 20), Color::rgb255(228, 230, 233));
    EXPECT_FALSE(host->findViewsByText("松开即可刷新").empty());
    EXPECT_FALSE(host->findViewsByText("第 1 条视频").empty());
    host->touchUp({160, 320});
}

// The window host, without a display, shows the same pulled list as the
// renderer draws it.
TEST_F(PagedTableViewTest, WindowHostShowsThePulledList) {
    prepareOffscreenSdl();
    build(30);
    window->setBackgroundColor(Color::whiteColor());
    pull(260);
    ASSERT_EQ(table->refreshHeaderView()->state(), RefreshHeaderArmed);
    SdlHost sdl(window);
    std::string error;
    ASSERT_TRUE(sdl.open("paged list", &error)) << error;
    ASSERT_TRUE(sdl.pumpOnce());
    auto shown = sdl.readWindowPixels();
    auto drawn = Renderer::render(*window);
    ASSERT_TRUE(shown && drawn);
    ASSERT_EQ(shown->pixelWidth(), drawn->pixelWidth());
    ASSERT_EQ(shown->pixelHeight(), drawn->pixelHeight());
    auto differs = [](const Color& a, const Color& b) {
        return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue) > 0.02;
    };
    int bad = 0;
    for (int y = 0; y < shown->pixelHeight(); y += 7)
        for (int x = 0; x < shown->pixelWidth(); x += 5) bad += differs(shown->pixelAt(x, y), drawn->pixelAt(x, y));
    EXPECT_EQ(bad, 0);
    // The band's armed text is in the picture: the top rows differ from a plain white screen.
    EXPECT_EQ(shown->pixelAt(20, 20), Color::rgb255(228, 230, 233));
    auto png = shown->pngData();
    ASSERT_FALSE(png.empty());
    ASSERT_TRUE(
        FileManager::writeFileAtomically(std::string(qv::test::buildDir()) + "/toolkit-paged-list-window.png",
                                         std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
    host->touchUp({160, 320});
    sdl.close();
}

}  // namespace
}  // namespace qv
