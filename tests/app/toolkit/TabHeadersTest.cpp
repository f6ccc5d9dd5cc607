/*
 * Checks three tab header views by reading the frames, centres and selection they end up with.
 * Each test builds a bar, then drives it by taps through the host or by direct selection calls.
 * One owner object supplies the titles and records the reported indexes, so a test sets the titles
 * before it constructs a bar and reads the clicks after tapping. Expected positions are worked out
 * by hand from the bar's size and its number of tabs.
 */
#include <gtest/gtest.h>

#include "app/toolkit/CommonTopBarView.h"
#include "app/toolkit/TextHeadView.h"
#include "app/toolkit/TopBarView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/UiTestFixture.h"

namespace qv {
namespace {

// One object plays each delegate and data source role; the overloads differ only in the bar type
// they take. All reports land in one list in order of arrival, so a test that taps several bars
// could not tell them apart.
struct Owner : TextHeadViewDelegate, TopBarViewDelegate, TopBarViewDataSource, CommonTopBarViewDelegate {
    void textHeadViewClickAtIndex(TextHeadView&, int64_t index) override { clicks.push_back(index); }
    void topBarViewDidSelectIndex(TopBarView&, int64_t index) override { clicks.push_back(index); }
    void topBarViewDidSelectIndex(CommonTopBarView&, int64_t index) override { clicks.push_back(index); }
    void topBarViewWithCotentMarray(TopBarView&, std::vector<std::string>& out) override { out = titles; }
    void topBarViewWithCotentMarray(CommonTopBarView&, std::vector<std::string>& out) override { out = titles; }
    std::vector<std::string> titles;
    std::vector<int64_t> clicks;
};

class TabHeadersTest : public UiTestFixture {
protected:
    // GoogleTest builds a new fixture for each test, so titles and clicks start empty.
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    // Gives null when the tagged view is not a Button, and callers dereference the result
    // unchecked. The text header's tabs are tagged from 100001, those of the other two bars from
    // 1000.
    static std::shared_ptr<Button> tab(View& bar, int tag) {
        return std::dynamic_pointer_cast<Button>(bar.viewWithTag(tag));
    }
};

// The text header reports taps on the other tab only and moves its bar only when told to.
TEST_F(TabHeadersTest, TextHeaderReportsAndWaitsForTheOwner) {
    auto head = std::make_shared<TextHeadView>(Rect{0, 0, 320, 44});
    head->setDelegate(owner);
    window->addSubview(head);
    EXPECT_EQ(tab(*head, 100001)->frame(), (Rect{0, 0, 160, 44}));
    // The second tab starts one point after the first ends, so its centre is 161 + 80 = 241, the x
    // expected of the bar below.
    EXPECT_EQ(tab(*head, 100002)->frame(), (Rect{161, 0, 160, 44}));
    EXPECT_EQ(head->selectBottomview()->frame().width(), 159);
    EXPECT_EQ(head->selectBottomview()->center(), (Point{80, 42}));
    host->tap({80, 20});
    EXPECT_TRUE(owner->clicks.empty());
    host->tap({240, 20});
    EXPECT_EQ(owner->clicks, std::vector<int64_t>{1});
    EXPECT_EQ(head->selectBottomview()->center().x, 80);
    head->setSelectIndex(1);
    EXPECT_EQ(head->selectBottomview()->center(), (Point{241, 42}));
    EXPECT_TRUE(tab(*head, 100002)->isSelected());
    EXPECT_FALSE(tab(*head, 100001)->isSelected());
}

// A three-tab bar must centre its tabs, raise the selected one and move only the line for index 2.
TEST_F(TabHeadersTest, TopBarSelection) {
    owner->titles = {"项目", "活动", "私密"};
    auto bar = std::make_shared<TopBarView>(Rect{0, 0, 300, 40}, owner, owner);
    window->addSubview(bar);
    // Three tabs share 300 points, 100 each, which puts the centres at 50, 150 and 250.
    EXPECT_EQ(tab(*bar, 1000)->center().x, 50);
    EXPECT_EQ(tab(*bar, 1001)->center().x, 150);
    EXPECT_EQ(tab(*bar, 1002)->center().x, 250);
    const Rect marker = bar->viewNormalLine()->frame();
    bar->buttonSelectedAtIndex(2);
    EXPECT_EQ(bar->viewLine()->center().x, 250);
    EXPECT_EQ(bar->viewNormalLine()->frame(), marker);
    // The raised tab still ends at the bar's bottom edge: 2 + 38 = 40.
    EXPECT_EQ(tab(*bar, 1002)->frame().y(), 2);
    EXPECT_EQ(tab(*bar, 1002)->frame().height(), 38);
    EXPECT_EQ(tab(*bar, 1000)->frame().y(), 4);
    // Selecting the selected tab again changes nothing.
    bar->viewLine()->setCenter({7, 7});
    // No tab is centred at 7, so any repositioning of the line would show.
    bar->buttonSelectedAtIndex(2);
    EXPECT_EQ(bar->viewLine()->center(), (Point{7, 7}));
    // A tap reports the index, even on the current tab, and stores it.
    host->tap({50, 20});
    host->tap({250, 20});
    EXPECT_EQ(owner->clicks, (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(bar->selectIndex(), 2);
}

// A two-tab bar puts the marker under the other tab; bars with no titles stay empty.
TEST_F(TabHeadersTest, TwoTabsAndEmptyBars) {
    owner->titles = {"左", "右"};
    auto bar = std::make_shared<TopBarView>(Rect{0, 0, 200, 40}, owner, owner);
    bar->buttonSelectedAtIndex(0);
    // Each tab is 100 wide; with index 0 selected, the other tab's centre is 100 + 50 = 150.
    EXPECT_EQ(bar->viewNormalLine()->center().x, 150);
    EXPECT_TRUE(bar->viewNormalLine()->image());
    bar->buttonSelectedAtIndex(1);
    EXPECT_EQ(bar->viewNormalLine()->center().x, 50);
    EXPECT_EQ(bar->viewLine()->center().x, 150);

    auto common = std::make_shared<CommonTopBarView>(Rect{0, 0, 320, 44}, owner);
    EXPECT_EQ(common->viewSelectLine()->center(), (Point{80, 41}));
    EXPECT_TRUE(tab(*common, 1000)->isSelected());
    common->buttonSelectedAtIndex(1);
    EXPECT_EQ(common->viewSelectLine()->center(), (Point{240, 41}));
    EXPECT_TRUE(tab(*common, 1001)->isSelected());
    EXPECT_FALSE(tab(*common, 1000)->isSelected());

    owner->titles.clear();
    EXPECT_TRUE(TopBarView(Rect{0, 0, 300, 40}, owner, owner).subviews().empty());
    EXPECT_TRUE(CommonTopBarView(Rect{0, 0, 300, 40}, owner).subviews().empty());
    auto gone = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = gone;
    // This drops the only strong reference, so the bar below receives an expired owner and has
    // nobody to ask for titles.
    gone.reset();
    EXPECT_TRUE(TopBarView(Rect{0, 0, 300, 40}, weak, weak).subviews().empty());
}

}  // namespace
}  // namespace qv
