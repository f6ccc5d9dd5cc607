/*
 * Checks the grid in two steps: the flow layout's arithmetic alone, from a table of widths and
 * counts, then a live collection view in the test window. In the live tests one Items object is
 * both data source and delegate: the view asks it for counts, cells and footers, and reports
 * selections that it logs. A test changes the counts, calls reloadData and compares frames, cells
 * or the log. The fixture counts the tiles its factory makes, which tells reused cells from new
 * ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestFixture.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"

namespace qv {
namespace {

// A cell with a caption that counts how often it was prepared for reuse.
class Tile : public CollectionViewCell {
public:
    Tile() {
        setBackgroundColor(Color::rgb255(90, 140, 200));
        caption = View::make<Label>(Rect{0, 0, 78, 78});
        caption->setTextAlignment(TextAlignment::Center);
        caption->setTextColor(Color::whiteColor());
        contentView()->addSubview(caption);
        auto mark = View::make<View>();
        mark->setBackgroundColor(Color::rgb255(251, 91, 166));
        setSelectedBackgroundView(mark);
    }
    // Counts the calls, so a test can tell a cell that came back from the pool from one that
    // stayed in place.
    void prepareForReuse() override { ++reuses; }
    std::shared_ptr<Label> caption;
    int reuses = 0;
};

class Footer : public CollectionReusableView {
public:
    Footer() {
        label = View::make<Label>();
        label->setTextAlignment(TextAlignment::Center);
        addSubview(label);
    }
    // The label follows the size the layout gives the footer: 320 x 44 leaves it 304 x 28.
    void layoutSubviews() override { label->setFrame(bounds().insetBy(8, 8)); }
    std::shared_ptr<Label> label;
};

// Numbered items in sections; logs the delegate's callbacks.
class Items : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    // One entry per section, holding its number of items. After a change reloadData must be called
    // before the view is compared with it.
    std::vector<int> counts{40};
    std::vector<std::string> log;
    bool selectable = true;

    int numberOfSectionsInCollectionView(CollectionView&) override { return static_cast<int>(counts.size()); }
    // Unchecked index: the section must be below the size of counts.
    int numberOfItemsInSection(CollectionView&, int s) override { return counts[static_cast<size_t>(s)]; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& c, const IndexPath& ip) override {
        auto cell = std::dynamic_pointer_cast<Tile>(c.dequeueReusableCellWithReuseIdentifier("tile", ip));
        // The number is written on every dequeue, since a reused tile still carries its former
        // item's text. Without a registered tile the cast gives null, and null is returned.
        if (cell) cell->caption->setText(std::to_string(ip.item()));
        return cell;
    }
    std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView& c,
                                                                              const std::string& kind,
                                                                              const IndexPath& ip) override {
        auto f = std::dynamic_pointer_cast<Footer>(c.dequeueReusableSupplementaryViewOfKind(kind, "footer", ip));
        if (f) f->label->setText(std::to_string(counts[static_cast<size_t>(ip.section)]) + " 个视频");
        return f;
    }
    bool shouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) override { return selectable; }
    void didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
        // The section is left out of the log, so entries tell items apart within one section.
        log.push_back("select " + std::to_string(ip.item()));
    }
    void didDeselectItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
        log.push_back("deselect " + std::to_string(ip.item()));
    }
};

// In a width of 320 four tiles fit, as 4 * 78 + 3 * 2 = 318, and a fifth does not. Rows start 80
// points apart, the first at y 2 because of the top inset.
CollectionViewFlowLayout gridLayout() {
    CollectionViewFlowLayout layout;
    layout.itemSize = {78, 78};
    layout.minimumInteritemSpacing = 2;
    layout.minimumLineSpacing = 2;
    layout.sectionInset = {2, 0, 0, 0};
    // The width of 0 is not used as the footer's width: the layout spans the whole view with it.
    layout.footerReferenceSize = {0, 44};
    return layout;
}

// Item frames for a width, item size, spacings and insets.
TEST(CollectionViewFlowLayoutTest, PlacesItemsLineByLine) {
    struct Case {
        const char* name;
        double width;
        Size item;
        double lineGap, itemGap;
        EdgeInsets inset;
        double footer;
        std::vector<int> counts;
        // A sample of the items, keyed by section and then item; the number of frames per section
        // is checked for all of them.
        std::vector<std::pair<IndexPath, Rect>> frames;
        // One per section, an empty rectangle where the footer height is 0.
        std::vector<Rect> footers;
        double contentHeight;
    };
    // The second item thus starts at 78 + 8/3, not at 78 + 2: the minimum gap grows until the line
    // is full. Three lines end at 2 + 3 * 78 + 2 * 2 = 240, where the footer begins.
    const double third = 8.0 / 3;  // the spare 8 points shared by 3 gaps
    // With side insets, 300 - 20 leaves 280 for three items of 80, so the gaps become 20 and the
    // third starts at 10 + 2 * 100 = 210. In the last case section 0 ends at 120 and its footer at
    // 150; the empty section adds its insets, 10 + 10, and a footer, up to 200; section 2's items
    // therefore start at 210. Its two items stand 110 apart, spaced as in a full line of three.
    const std::vector<Case> cases = {
        {"grid of four, spare space shared, short last line aligned",
         320,
         {78, 78},
         2,
         2,
         {2, 0, 0, 0},
         44,
         {9},
         {{{0, 0}, {0, 2, 78, 78}},
          {{0, 1}, {78 + third, 2, 78, 78}},
          {{0, 3}, {3 * (78 + third), 2, 78, 78}},
          {{0, 4}, {0, 82, 78, 78}},
          {{0, 8}, {0, 162, 78, 78}}},
         {{0, 240, 320, 44}},
         284},
        {"side insets narrow the line",
         300,
         {80, 40},
         5,
         10,
         {10, 10, 20, 10},
         0,
         {4},
         {{{0, 0}, {10, 10, 80, 40}}, {{0, 2}, {210, 10, 80, 40}}, {{0, 3}, {10, 55, 80, 40}}},
         {{}},
         115},
        {"narrower than one item: one per line",
         50,
         {80, 30},
         4,
         4,
         {0, 5, 0, 5},
         0,
         {3},
         {{{0, 0}, {5, 0, 80, 30}}, {{0, 2}, {5, 68, 80, 30}}},
         {{}},
         98},
        {"sections follow each other, empty ones keep insets and footer",
         320,
         {100, 100},
         0,
         0,
         {10, 0, 10, 0},
         30,
         {1, 0, 2},
         {{{0, 0}, {0, 10, 100, 100}}, {{2, 0}, {0, 210, 100, 100}}, {{2, 1}, {110, 210, 100, 100}}},
         {{0, 120, 320, 30}, {0, 170, 320, 30}, {0, 320, 320, 30}},
         350},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionViewFlowLayout layout;
        layout.itemSize = c.item;
        layout.minimumLineSpacing = c.lineGap;
        layout.minimumInteritemSpacing = c.itemGap;
        layout.sectionInset = c.inset;
        layout.footerReferenceSize = {0, c.footer};
        auto result = layout.layout(c.width, c.counts);
        // Fatal on a mismatch, because the loops below index into the result by section.
        ASSERT_EQ(result.items.size(), c.counts.size());
        for (size_t s = 0; s < c.counts.size(); ++s) EXPECT_EQ(result.items[s].size(), size_t(c.counts[s]));
        for (const auto& [ip, want] : c.frames) {
            const Rect& got = result.items[size_t(ip.section)][size_t(ip.item())];
            // A tolerance is needed for positions built from thirds; sizes are passed through
            // unchanged and compared exactly.
            EXPECT_NEAR(got.x(), want.x(), 1e-9) << ip.section << "/" << ip.item();
            EXPECT_NEAR(got.y(), want.y(), 1e-9) << ip.section << "/" << ip.item();
            EXPECT_EQ(got.size, want.size);
        }
        EXPECT_EQ(result.footers, c.footers);
        EXPECT_EQ(result.contentSize, (Size{c.width, c.contentHeight}));
    }
}

class CollectionViewTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        items = std::make_shared<Items>();
        grid = std::make_shared<CollectionView>(Rect(0, 0, 320, 200), gridLayout());
        // Runs when no pooled tile can be handed out, so tilesMade counts real constructions, not
        // dequeues.
        grid->registerCell("tile", [this] {
            ++tilesMade;
            return std::make_shared<Tile>();
        });
        grid->registerClassForSupplementaryView<Footer>(CollectionElementKindSectionFooter, "footer");
        grid->setDataSource(items);
        grid->setDelegate(items);
        window->addSubview(grid);
        // Lays the grid out now, so its cells exist when a test body starts.
        window->layoutIfNeeded();
    }
    // Item frames are in content coordinates while touches are given in the window's. Ask again
    // after scrolling, as the same item then has another point.
    Point centreOf(const IndexPath& ip) {
        Rect f = grid->frameForItemAtIndexPath(ip);
        return grid->toWindow({f.midX(), f.midY()});
    }
    std::shared_ptr<Items> items;
    std::shared_ptr<CollectionView> grid;
    int tilesMade = 0;
};

// Only the items on screen have cells; one that scrolls off waits in the
// pool and comes back for an item that scrolls on.
TEST_F(CollectionViewTest, ReusesCellsScrolledOffScreen) {
    // Rows of four at y 2, 82, 162 show in 200 points.
    EXPECT_EQ(grid->indexPathsForVisibleItems().size(), 12u);
    // The third row runs from 162 to 240 and is cut off at 200, yet its cells count as visible: 3
    // * 4 = 12.
    EXPECT_EQ(tilesMade, 12);
    auto first = std::dynamic_pointer_cast<Tile>(grid->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(first);

    grid->setContentOffset({0, 90});  // the first row is gone, the fourth shows
    EXPECT_FALSE(grid->cellForItemAtIndexPath({0, 0}));
    EXPECT_TRUE(grid->cellForItemAtIndexPath({0, 12}));
    // Rows at 82, 162 and 242 show now, again 12 items, so the four tiles of the first row serve
    // the new one.
    EXPECT_EQ(tilesMade, 12);
    bool reused = false;
    // Holding the first tile keeps it alive, so comparing pointers identifies the very same cell.
    for (auto& cell : grid->visibleCells()) reused = reused || cell == first;
    EXPECT_TRUE(reused);
    EXPECT_EQ(first->reuses, 1);
    EXPECT_EQ(first->caption->text(), std::to_string(grid->indexPathForCell(*first)->item()));

    // Scrolled to the end, the footer shows what the data source gave it.
    grid->scrollToItemAtIndexPath({0, 39}, CollectionViewScrollPosition::Top, false);
    // Item 39's row starts at 2 + 9 * 80 = 722, but the content is 844 high and the view 200, so
    // the offset stops at 644 instead of bringing the row to the top.
    EXPECT_DOUBLE_EQ(grid->contentOffset().y, grid->maximumContentOffset().y);
    auto footer = std::dynamic_pointer_cast<Footer>(grid->footerViewForSection(0));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->label->text(), "40 个视频");
    EXPECT_EQ(footer->frame(), (Rect{0, 2 + 10 * 78 + 9 * 2, 320, 44}));
    // Sixteen is four rows of tiles: a long jump may need one row beyond the first twelve, not new
    // tiles for all it passes.
    EXPECT_LE(tilesMade, 16);
}

// Taps select; without multiple selection the earlier item is deselected,
// with it a second tap takes an item back. Reloading clears the selection.
TEST_F(CollectionViewTest, TapsSelectItems) {
    host->tap(centreOf({0, 0}));
    host->tap(centreOf({0, 1}));
    // The order matters: the earlier item is deselected before the new one is selected.
    EXPECT_EQ(items->log, (std::vector<std::string>{"select 0", "deselect 0", "select 1"}));
    // forItem takes the item first and the section second, the reverse of the braces used
    // elsewhere: forItem(1, 0) is {0, 1}.
    EXPECT_EQ(grid->indexPathsForSelectedItems(), std::vector<IndexPath>{IndexPath::forItem(1, 0)});
    EXPECT_TRUE(grid->cellForItemAtIndexPath({0, 1})->isSelected());
    EXPECT_FALSE(grid->cellForItemAtIndexPath({0, 0})->isSelected());

    items->log.clear();
    grid->setAllowsMultipleSelection(true);
    host->tap(centreOf({0, 2}));
    host->tap(centreOf({0, 1}));
    // Item 1 is still selected from before the switch, so tapping it takes it back, while item 2
    // joins without deselecting anything.
    EXPECT_EQ(items->log, (std::vector<std::string>{"select 2", "deselect 1"}));
    EXPECT_EQ(grid->indexPathsForSelectedItems(), std::vector<IndexPath>{IndexPath::forItem(2, 0)});

    // The gap between items belongs to none.
    Rect f = grid->frameForItemAtIndexPath({0, 0});
    // The first tile ends at x 78 and the next starts at about 80.67, so 79 lies between them.
    EXPECT_FALSE(grid->indexPathForItemAtPoint({f.maxX() + 1, f.midY()}));

    // A drag that starts on an item scrolls and selects nothing.
    items->log.clear();
    host->dragBy(centreOf({0, 5}), {0, -60});
    EXPECT_TRUE(items->log.empty());
    EXPECT_GT(grid->contentOffset().y, 0);

    items->selectable = false;
    host->tap(centreOf({0, 3}));
    EXPECT_TRUE(items->log.empty());

    grid->reloadData();
    EXPECT_TRUE(grid->indexPathsForSelectedItems().empty());
    for (auto& cell : grid->visibleCells()) EXPECT_FALSE(cell->isSelected());
}

// Guards against a tap lost to a reload while the finger is down (a reply
// that refreshes the grid hands the pressed cell to another item or to
// none): the item pressed is still tapped when it is under the finger as it
// lifts, and nothing is when the reload left no item there.
TEST_F(CollectionViewTest, AReloadWhileTheFingerIsDownKeepsTheTap) {
    struct Case {
        const char* name;
        int itemsAfter;
        std::vector<std::string> log;
    };
    for (const Case& c : {Case{"the same items", 40, {"select 5"}}, Case{"two items left", 2, {}}}) {
        SCOPED_TRACE(c.name);
        items->log.clear();
        items->counts = {40};
        // Each case starts from a fresh reload, which also drops the selection the previous case
        // left; otherwise the tap would not be a first selection.
        grid->reloadData();
        const Point finger = centreOf({0, 5});
        host->touchDown(finger);
        auto pressed = grid->cellForItemAtIndexPath({0, 5});
        ASSERT_TRUE(pressed);
        items->counts = {c.itemsAfter};
        grid->reloadData();
        // The case proves something only if the pressed cell is no longer item 5's. With two items
        // left there is no cell for item 5, and null differs from it too.
        ASSERT_NE(grid->cellForItemAtIndexPath({0, 5}), pressed) << "the reload handed the cell on";
        host->touchUp(finger);
        EXPECT_EQ(items->log, c.log);
    }
}

// A reload with other counts lays the grid out again; a missing
// registration gives an empty cell instead of a crash.
TEST_F(CollectionViewTest, ReloadFollowsDataSource) {
    items->counts = {2, 3};
    grid->reloadData();
    EXPECT_EQ(grid->numberOfSections(), 2);
    EXPECT_EQ(grid->numberOfItemsInSection(1), 3);
    // Section 1 begins its row at 126, within the 200 points on show, so all five items are
    // visible.
    EXPECT_EQ(grid->indexPathsForVisibleItems().size(), 5u);
    // Section 0's inset, row and footer, then section 1's own inset.
    EXPECT_EQ(grid->frameForItemAtIndexPath({1, 0}).y(), 2 + 78 + 44 + 2);
    // Section 1 has items 0 to 2; asking for item 3 gives an empty rectangle.
    EXPECT_EQ(grid->frameForItemAtIndexPath({1, 3}), Rect{});

    auto bare = std::make_shared<CollectionView>(Rect(0, 0, 320, 100), gridLayout());
    bare->setDataSource(items);
    window->addSubview(bare);
    bare->layoutIfNeeded();
    // In 100 points just section 0's two items show. The data source returns null for them, and
    // the view puts cells of its own in their place.
    EXPECT_EQ(bare->visibleCells().size(), 2u);
    EXPECT_FALSE(bare->dequeueReusableCellWithReuseIdentifier("tile", {0, 0}));
}

}  // namespace
}  // namespace qv
