#include <gtest/gtest.h>

#include "app/toolkit/LayerSpin.h"
#include "app/toolkit/PLRRefreshTableHeaderView.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiTestFixture.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

// A list owner: forwards the scroll callbacks and answers the header.
class Owner : public ScrollViewDelegate, public PLRRefreshTableHeaderDelegate {
public:
    void scrollViewWillBeginDragging(ScrollView& s) override { header->plrRefreshScrollViewBeginScroll(s); }
    void scrollViewDidScroll(ScrollView& s) override {
        if (s.contentOffset().y <= 0) header->plrRefreshScrollViewDidScroll(s);
    }
    void scrollViewDidEndDragging(ScrollView& s, bool) override {
        if (s.contentOffset().y < 0) header->plrRefreshScrollViewDidEndDragging(s);
    }
    void plrRefreshTableHeaderDidTriggerRefresh(PLRRefreshTableHeaderView&) override { ++refreshes; }
    bool plrRefreshTableHeaderDataSourceIsLoading(PLRRefreshTableHeaderView&) override { return loading; }
    std::optional<double> plrRefreshTableHeaderDataSourceLastUpdated(PLRRefreshTableHeaderView&) override {
        return lastUpdated;
    }
    std::shared_ptr<PLRRefreshTableHeaderView> header;
    int refreshes = 0;
    bool loading = false;
    std::optional<double> lastUpdated;
};

class PullToRefreshTest : public UiTestFixture {
protected:
    void build(double base) {
        scroll = std::make_shared<ScrollView>(Rect{0, 0, 320, 500});
        scroll->setContentSize({320, 1500});
        scroll->setContentInset({base, 0, 0, 0});
        scroll->setContentOffset({0, -base});
        owner = std::make_shared<Owner>();
        owner->header = std::make_shared<PLRRefreshTableHeaderView>(Rect{0, -500, 320, 500}, base);
        owner->header->setDelegate(owner);
        scroll->addSubview(owner->header);
        scroll->setDelegate(owner);
        window->addSubview(scroll);
    }
    // Puts the content at y as a glide or program would (not dragged).
    void moveTo(double y) { scroll->setContentOffset({0, y}); }
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Owner> owner;
};

// With a base of 64 the header shows past -67, and only a release at -129 or beyond triggers.
TEST_F(PullToRefreshTest, ThresholdsFollowTheBaseOffset) {
    build(64);
    auto& header = *owner->header;
    EXPECT_TRUE(header.isHidden());
    EXPECT_EQ(header.state(), RefreshHeaderIdle);
    moveTo(-66);
    EXPECT_TRUE(header.isHidden());
    moveTo(-68);
    EXPECT_FALSE(header.isHidden());
    EXPECT_EQ(header.statusLabel()->text(), "下拉刷新");
    moveTo(-128);
    header.plrRefreshScrollViewDidEndDragging(*scroll);
    EXPECT_EQ(owner->refreshes, 0);
    moveTo(-129);
    header.plrRefreshScrollViewDidEndDragging(*scroll);
    EXPECT_EQ(owner->refreshes, 1);
    EXPECT_EQ(header.state(), RefreshHeaderLoading);
    EXPECT_EQ(scroll->contentInset().top, 124);
    EXPECT_TRUE(header.loadingImage()->animation(kSpinAnimationKey));
    EXPECT_TRUE(header.arrowImage()->isHidden());
}

// A real pull past the threshold arms the header while dragging, and letting go starts a refresh.
TEST_F(PullToRefreshTest, PullAndReleaseStartsARefresh) {
    build(0);
    auto& header = *owner->header;
    host->touchDown({160, 100});
    for (int y = 110; y <= 400; y += 10) host->touchMove({160, static_cast<double>(y)});
    EXPECT_LT(scroll->contentOffset().y, -65);
    EXPECT_EQ(header.state(), RefreshHeaderArmed);
    EXPECT_EQ(header.statusLabel()->text(), "松开即可刷新");
    EXPECT_FALSE(header.isHidden());
    host->touchUp({160, 400});
    EXPECT_EQ(owner->refreshes, 1);
    EXPECT_EQ(header.state(), RefreshHeaderLoading);
    advance(2);
    EXPECT_EQ(scroll->contentInset().top, 60);
    EXPECT_EQ(scroll->contentOffset().y, -60);
    // The end of loading collapses the band, hides it and stamps the time.
    owner->lastUpdated = 1700000000;  // 2023-11-15 06:13:20 in Shanghai
    header.plrRefreshScrollViewDataSourceDidFinishedLoading(*scroll);
    EXPECT_EQ(scroll->contentInset().top, 0);
    EXPECT_TRUE(header.isHidden());
    EXPECT_EQ(header.lastUpdatedLabel()->text(), "最后更新：2023-11-15 06:13 AM");
    EXPECT_EQ(UserDefaults::standard().stringForKey(PLRRefreshTableHeaderView::kLastRefreshKey),
              header.lastUpdatedLabel()->text());
}

// A pull that comes back above the threshold disarms; a loading owner blocks arming but not showing.
TEST_F(PullToRefreshTest, DisarmAndLoadingOwner) {
    build(0);
    auto& header = *owner->header;
    host->touchDown({160, 100});
    for (int y = 110; y <= 400; y += 10) host->touchMove({160, static_cast<double>(y)});
    ASSERT_EQ(header.state(), RefreshHeaderArmed);
    for (int y = 400; y >= 150; y -= 10) host->touchMove({160, static_cast<double>(y)});
    EXPECT_GT(scroll->contentOffset().y, -65);
    EXPECT_EQ(header.state(), RefreshHeaderIdle);
    EXPECT_TRUE(header.arrowImage()->animation("transform"));  // turned back over 0.18 s
    host->touchUp({160, 150});
    advance(3);
    EXPECT_EQ(owner->refreshes, 0);

    owner->loading = true;
    host->touchDown({160, 100});
    for (int y = 110; y <= 400; y += 10) host->touchMove({160, static_cast<double>(y)});
    EXPECT_FALSE(header.isHidden());
    EXPECT_EQ(header.state(), RefreshHeaderIdle);
    host->touchUp({160, 400});
    EXPECT_EQ(owner->refreshes, 0);
    EXPECT_EQ(header.state(), RefreshHeaderIdle);
}

// After a drag has ended, moving content must not show a hidden band; a new drag allows it again.
TEST_F(PullToRefreshTest, EndedDragKeepsTheBandHidden) {
    build(0);
    auto& header = *owner->header;
    moveTo(-10);
    header.plrRefreshScrollViewDidEndDragging(*scroll);
    header.setState(RefreshHeaderIdle);
    ASSERT_TRUE(header.isHidden());
    moveTo(-40);
    EXPECT_TRUE(header.isHidden());
    header.plrRefreshScrollViewBeginScroll(*scroll);
    moveTo(-41);
    EXPECT_FALSE(header.isHidden());
}

// While loading, scrolling into the content shrinks the inset and pulling grows it, never past b + 60.
TEST_F(PullToRefreshTest, LoadingInsetFollowsTheContent) {
    build(20);
    auto& header = *owner->header;
    header.plrRefreshScrollViewDidEndDraggingWithRefreshButton(*scroll);
    EXPECT_EQ(owner->refreshes, 1);
    EXPECT_EQ(scroll->contentInset().top, 80);
    for (double y : {-30.0, 0.0, -200.0}) {
        moveTo(y);
        header.plrRefreshScrollViewDidScroll(*scroll);
        EXPECT_EQ(scroll->contentInset().top, std::min(std::max(-y, 0.0), 80.0)) << y;
    }
}

// A list pulled past the threshold must draw the band with its armed text above the first rows.
TEST_F(PullToRefreshTest, SnapshotOfAPulledList) {
    build(0);
    window->setBackgroundColor(Color::whiteColor());
    owner->lastUpdated = 1700000000;
    owner->header->refreshLastUpdatedDate();
    for (int i = 0; i < 30; ++i) {
        auto row = std::make_shared<Label>(Rect{0, 50.0 * i, 320, 50});
        row->setText("  第 " + std::to_string(i + 1) + " 条视频");
        row->setFont(Font::systemFont(16));
        row->setBackgroundColor(i % 2 ? Color::rgb255(248, 248, 250) : Color::whiteColor());
        scroll->addSubview(row);
    }
    host->touchDown({160, 100});
    for (int y = 110; y <= 320; y += 10) host->touchMove({160, static_cast<double>(y)});
    ASSERT_EQ(owner->header->state(), RefreshHeaderArmed);
    advance(0.2);  // the arrow's 0.18 s turn has ended
    EXPECT_FALSE(owner->header->arrowImage()->hasAnimations());
    const std::string path = std::string(qv::test::buildDir()) + "/toolkit-pulled-list.png";
    ASSERT_TRUE(host->snapshot(path));
    auto image = Image::fromFile(path);
    ASSERT_TRUE(image);
    // The band's grey shows above the first row, at the scale of the screen.
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelAt(20, 20), Color::rgb255(228, 230, 233));
    EXPECT_FALSE(host->findViewsByText("松开即可刷新").empty());
    host->touchUp({160, 320});
}

// The arrow, either way up, must stay clear of both text lines: above the
// last-refresh line and beside the centred status text.
TEST_F(PullToRefreshTest, ArrowKeepsClearOfTheTextLines) {
    build(0);
    auto& header = *owner->header;
    owner->lastUpdated = 1700000000;
    header.refreshLastUpdatedDate();
    const Color band = Color::rgb255(228, 230, 233);
    for (RefreshHeaderState state : {RefreshHeaderIdle, RefreshHeaderArmed}) {
        header.setState(state);
        advance(0.2);  // any turn of the arrow has ended
        header.setHidden(false);
        const std::string status = header.statusLabel()->text();
        const std::string updated = header.lastUpdatedLabel()->text();
        ASSERT_NE(updated.find("最后更新"), std::string::npos);
        // Only the arrow is drawn over the band.
        header.statusLabel()->setHidden(true);
        header.lastUpdatedLabel()->setHidden(true);
        auto image = Renderer::render(header, 2);
        header.statusLabel()->setHidden(false);
        header.lastUpdatedLabel()->setHidden(false);
        double minX = 1e9, minY = 1e9, maxX = -1, maxY = -1;
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x)
                if (!(image->pixelAt(x, y) == band)) {
                    minX = std::min(minX, x / 2.0), maxX = std::max(maxX, (x + 1) / 2.0);
                    minY = std::min(minY, y / 2.0), maxY = std::max(maxY, (y + 1) / 2.0);
                }
        ASSERT_GE(maxX, 0) << "the arrow is drawn";
        auto textRect = [](const Label& label) {
            const Size size = TextLayout::sizeOf(label.text(), label.font(), {1e4, 1e4});
            const Rect f = label.frame();
            return Rect{f.midX() - size.width / 2, f.midY() - size.height / 2, size.width, size.height};
        };
        const Rect line = textRect(*header.lastUpdatedLabel());
        const Rect text = textRect(*header.statusLabel());
        EXPECT_LE(maxY, line.minY()) << "state " << state << ": the arrow reaches into \"" << updated << "\"";
        EXPECT_LE(maxX, text.minX()) << "state " << state << ": the arrow runs into \"" << status << "\"";
        EXPECT_GE(minY, header.bounds().height() - 65);
        EXPECT_GE(minX, 112);
    }
}

}  // namespace
}  // namespace qv
