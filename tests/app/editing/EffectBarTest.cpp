#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/editing/LEThemeButton.h"
#include "app/editing/LEThemeScroller.h"
#include "app/editing/LEThemeTab.h"
#include "app/engine/VPModelManager.h"
#include "app/toolkit/CircProgressBar.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiTestFixture.h"
#include "support/SnapshotFile.h"

namespace qv {
namespace {

void useScreen(double width, double height) {
    DeviceProfile p;
    p.screenWidth = width;
    p.screenHeight = height;
    DeviceProfile::setCurrent(p);
}

struct RowRecorder : LEThemeScrollerDelegate {
    void didChooseThemeIndex(int64_t index, LEThemeScroller&) override { chosen.push_back(index); }
    std::vector<int64_t> chosen;
};

struct BarRecorder : LEThemeTabDelegate {
    void choosedTab(int64_t tab, int64_t index) override { calls.push_back({tab, index}); }
    void selectIncidentalMusic() override { ++music; }
    void buttonDecoratorPressed() override { ++decorator; }
    std::vector<std::pair<int64_t, int64_t>> calls;
    int music = 0;
    int decorator = 0;
};

Json shipped(const std::string& name) { return {{"LocalItem", true}, {"name", name}, {"xml", "theme_none"}}; }

// How far apart two pictures' colours are (mean absolute difference, 0 to
// 255), sampled on a grid at the same relative places of `area` (fractions
// of the picture), so pictures of two sizes compare.
double pictureDistance(const Image& a, const Image& b, const Rect& area = {0, 0, 1, 1}) {
    constexpr int kGrid = 24;
    double sum = 0;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            const double u = area.minX() + area.width() * (i + 0.5) / kGrid;
            const double v = area.minY() + area.height() * (j + 0.5) / kGrid;
            const Color ca = a.pixelAt(static_cast<int>(u * a.pixelWidth()), static_cast<int>(v * a.pixelHeight()));
            const Color cb = b.pixelAt(static_cast<int>(u * b.pixelWidth()), static_cast<int>(v * b.pixelHeight()));
            sum += (std::abs(ca.red - cb.red) + std::abs(ca.green - cb.green) + std::abs(ca.blue - cb.blue)) / 3 * 255;
        }
    return sum / (kGrid * kGrid);
}

// The strongest colour of a picture: the largest spread between a pixel's
// channels (0 for grey), 0 to 255.
double strongestColour(const Image& a) {
    double most = 0;
    for (int y = 0; y < a.pixelHeight(); y += 2)
        for (int x = 0; x < a.pixelWidth(); x += 2) {
            const Color c = a.pixelAt(x, y);
            most = std::max(most, (std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue})) * 255);
        }
    return most;
}

class EffectBarTest : public UiTestFixture {
protected:
    void SetUp() override {
        UiTestFixture::SetUp();
        Sandbox::useTemporaryRoot();
    }
    Json shippedList(int n) {
        Json list = Json::array();
        for (int i = 0; i < n; ++i) list.push_back(shipped("item" + std::to_string(i)));
        return list;
    }
};

// Row and item geometry: content width 63 n + 12 + 11 (n - 1), the item's y by
// screen type and height, the header by the screen's height.
TEST_F(EffectBarTest, RowAndBarGeometryTable) {
    EXPECT_EQ(LEThemeScroller::contentWidthFor(1), 75);
    EXPECT_EQ(LEThemeScroller::contentWidthFor(10), 741);
    struct Case {
        double height;
        int screenType;
        double itemY;
        double header;
    } cases[] = {{568, 1, 33, 56}, {667, 1, 33, 56}, {560, 1, 12, 38}, {480, 0, 4, 38}};
    for (const auto& c : cases) {
        useScreen(320, c.height);
        auto row = LEThemeScroller::initWithArrays(shippedList(3), 101, c.screenType, 0);
        EXPECT_EQ(row->items()[2]->frame(), (Rect{6 + 148, c.itemY, 63, 63})) << c.height;
        EXPECT_EQ(row->selection()->frame(), (Rect{6, c.itemY, 63, 63})) << c.height;
        EXPECT_EQ(LEThemeTab::headerHeight(), c.header) << c.height;
        EXPECT_DOUBLE_EQ(LEThemeTab::tabWidth(), 90);
        auto bar = LEThemeTab::initWithScreenType(c.screenType, Json::object());
        bar->setFrame({0, 324, 320, c.height - 324});
        bar->layoutIfNeeded();
        EXPECT_EQ(bar->left()->frame(), (Rect{0, 0, 90, c.header}));
        EXPECT_EQ(bar->middle()->frame(), (Rect{90, 0, 90, c.header}));
        EXPECT_EQ(bar->music()->frame(), (Rect{320 - c.header, 0, c.header, c.header}));
        EXPECT_EQ(bar->decorator()->frame(), (Rect{320 - 2 * c.header - 10, 0, c.header, c.header}));
        // The bar's constraints as frames: the rows fill everything under the header.
        EXPECT_EQ(bar->themeScroller()->frame(), (Rect{0, c.header, 320, c.height - 324 - c.header}));
        EXPECT_EQ(bar->filterScroller()->frame(), bar->themeScroller()->frame());
    }
    useScreen(375, 667);
    EXPECT_DOUBLE_EQ(LEThemeTab::tabWidth(), 375.0 * 90 / 320);
}

// The first theme or filter item shows "no_filter" and a name label; the name
// is also the picture's accessibility label; the first album shows its own.
TEST_F(EffectBarTest, ItemsCarryNamesAndSelection) {
    auto row = LEThemeScroller::initWithArrays(shippedList(3), 101, 1, 1);
    EXPECT_EQ(row->tag(), LEThemeScroller::kRowTag);
    EXPECT_EQ(row->selection()->tag(), LEThemeScroller::kRowTag);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row->items()[i]->tag(), i);
        EXPECT_EQ(row->items()[i]->imageView()->accessibilityLabel(), "item" + std::to_string(i));
        EXPECT_EQ(row->items()[i]->label()->text(), "item" + std::to_string(i));
    }
    EXPECT_EQ(row->items()[1]->label()->textColor(), Color::whiteColor());
    EXPECT_EQ(row->items()[0]->label()->textColor(), Color::rgb255(142, 142, 142));
    row->setSelectedBtn(2);
    EXPECT_EQ(row->items()[1]->label()->textColor(), Color::rgb255(142, 142, 142));
    EXPECT_EQ(row->selection()->frame().minX(), 6 + 148);
}

// A row opened on an item beyond the first screen width scrolls so the item
// ends at the right edge; one on an early item stays at its start.
TEST_F(EffectBarTest, RowScrollsToTheSelection) {
    struct Case {
        int64_t selected;
        double offset;
    } cases[] = {{0, 0}, {3, 0}, {5, 6 + 74 * 5 - 320 + 63}, {9, 6 + 74 * 9 - 320 + 63}};
    for (const auto& c : cases) {
        auto row = LEThemeScroller::initWithArrays(shippedList(10), 102, 1, c.selected);
        window->addSubview(row);
        row->setFrame({0, 400, 320, 168});
        EXPECT_DOUBLE_EQ(row->contentOffset().x, c.offset) << c.selected;
        row->removeFromSuperview();
    }
}

// Only a touch that begins and ends on the picture chooses; one that begins
// on the name under it never does.
TEST_F(EffectBarTest, ChoiceNeedsATouchBeganAndEndedOnThePicture) {
    auto row = LEThemeScroller::initWithArrays(shippedList(3), 101, 1, 0);
    auto recorder = std::make_shared<RowRecorder>();
    row->setSelectionDelegate(recorder);
    window->addSubview(row);
    row->setFrame({0, 300, 320, 120});
    const double y = 300 + 33;
    struct Case {
        const char* what;
        Point down, up;
        bool chooses;
    } cases[] = {
        {"tap on the picture", {80 + 31, y + 31}, {80 + 31, y + 31}, true},
        {"begins on the name", {80 + 31, y + 82}, {80 + 31, y + 31}, false},
        {"ends off the picture", {80 + 31, y + 31}, {80 + 31, y + 82}, false},
    };
    for (const auto& c : cases) {
        recorder->chosen.clear();
        host->touchDown(c.down);
        host->touchMove(c.up);
        host->touchUp(c.up);
        advance(1);
        EXPECT_EQ(recorder->chosen.size(), c.chooses ? 1u : 0u) << c.what;
        if (c.chooses) {
            EXPECT_EQ(recorder->chosen[0], 1) << c.what;
        }
    }
}

// Items are found again by "name" (shipped) or "index" (downloaded, number or
// text), also after a trip through JSON text; anything else opens on 0.
TEST_F(EffectBarTest, CurrentItemFoundByNameOrIndex) {
    Json list = Json::array(
        {shipped("无主题"), shipped("阳光"), Json{{"index", 12}, {"name", "x"}}, Json{{"index", "13"}, {"name", "y"}}});
    struct Case {
        const char* what;
        Json current;
        int64_t index;
    } cases[] = {
        {"shipped by name", shipped("阳光"), 1},
        {"shipped, other fields differ", Json{{"LocalItem", true}, {"name", "阳光"}, {"xml", "other"}}, 1},
        {"downloaded by number", Json{{"index", 12}}, 2},
        {"downloaded by text", Json{{"index", "12"}}, 2},
        {"index given as number, list holds text", Json{{"index", 13}}, 3},
        {"through JSON text", Json::parse(Json{{"index", 13}, {"name", "y"}}.dump()), 3},
        {"no longer listed", shipped("gone"), 0},
        {"unknown index", Json{{"index", 99}}, 0},
        {"nothing", Json(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LEThemeTab::getIndexOfArray(list, c.current), c.index) << c.what;
}

// Tabs and rows report to the editor: a tab switch reports the index
// remembered for the new tab; tapping the selected tab reports it again; the
// buttons call their operations and are marked only by the editor.
TEST_F(EffectBarTest, BarReportsTabsChoicesAndButtons) {
    auto catalogue = VPModelManager::sharedVPModelManager();
    Json themes = catalogue->GetResourceListByName(101);
    ASSERT_GE(themes.size(), 3u);
    Json choice = {{"theme", themes[2]}, {"music", "/x.m4a"}};
    auto bar = LEThemeTab::initWithScreenType(1, choice);
    auto recorder = std::make_shared<BarRecorder>();
    bar->setDelegate(recorder);
    window->addSubview(bar);
    bar->setFrame({0, 324, 320, 244});
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->selectedThemeIndex(), 2);
    EXPECT_EQ(bar->selectedFilterIndex(), 0);
    EXPECT_TRUE(bar->music()->isSelected());
    EXPECT_FALSE(bar->decorator()->isSelected());
    EXPECT_TRUE(bar->filterScroller()->isHidden());

    host->tap(*bar->middle());
    advance(1);
    EXPECT_EQ(bar->selectedTab(), 1);
    EXPECT_TRUE(bar->themeScroller()->isHidden());
    EXPECT_FALSE(bar->filterScroller()->isHidden());
    EXPECT_EQ(bar->filterLabel()->textColor(), Color::rgb255(255, 78, 170));
    bar->didChooseThemeIndex(1, *bar->filterScroller());
    host->tap(*bar->left());
    advance(1);
    host->tap(*bar->left());
    advance(1);
    bar->didChooseThemeIndex(3, *bar->themeScroller());
    auto stranger = LEThemeScroller::initWithArrays(Json::array(), 101, 1, 0);
    bar->didChooseThemeIndex(4, *stranger);
    using Call = std::pair<int64_t, int64_t>;
    EXPECT_EQ(recorder->calls, (std::vector<Call>{{1, 0}, {1, 1}, {0, 2}, {0, 2}, {0, 3}}));

    host->tap(*bar->music());
    host->tap(*bar->decorator());
    EXPECT_EQ(recorder->music, 1);
    EXPECT_EQ(recorder->decorator, 1);
    EXPECT_FALSE(bar->decorator()->isSelected());
    bar->setDecoratorSelected(true);
    EXPECT_TRUE(bar->decorator()->isSelected());
    bar->setSelectedTab(102);
    EXPECT_EQ(recorder->calls.size(), 5u);
}

// Guards against rows whose pictures do not show their effects (one drawing
// for every item in other colours): each shipped item's picture is its effect
// drawn over one sample picture. The plain theme and the plain filter are the
// same picture, the black-and-white filter has no colour, every other item
// differs from the plain picture, and a decoration leaves the picture as it
// is where it draws nothing (a border's middle, a watermark's upper left).
TEST_F(EffectBarTest, EachItemsPictureIsItsEffectOverOnePicture) {
    auto plain = Image::named("theme_theme_none.png");
    auto noFilter = Image::named("filter_filter_none.png");
    ASSERT_TRUE(plain && noFilter);
    EXPECT_EQ(plain->size(), (Size{59, 59}));
    EXPECT_LT(pictureDistance(*plain, *noFilter), 3) << "no theme and no filter show the same picture";
    EXPECT_GT(strongestColour(*plain), 100) << "the sample picture has colours for the filters to change";
    auto mono = Image::named("filter_filter_mono.png");
    ASSERT_TRUE(mono);
    EXPECT_LT(strongestColour(*mono), 12) << "black and white";

    auto catalogue = VPModelManager::sharedVPModelManager();
    struct Row {
        int64_t type;
        Size size;
        Rect untouched;  // where the effect leaves the picture as it is; empty: nowhere
    } rows[] = {{101, {59, 59}, {}},
                {102, {59, 59}, {}},
                {201, {59, 59}, {}},
                {107, {88, 88}, {0.3, 0.3, 0.4, 0.4}},
                {202, {88, 88}, {0.05, 0.05, 0.35, 0.35}}};
    for (const Row& row : rows) {
        const std::string kind = VPModelManager::GetResouceTypeName(row.type).value_or("");
        for (const Json& item : catalogue->GetResourceListByName(row.type)) {
            const std::string key = item.value("xml", item.value("image", ""));
            if (key == "theme_none" || key == "filter_none") continue;
            SCOPED_TRACE(kind + "_" + key);
            auto picture = Image::named(kind + "_" + key + ".png");
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->size(), row.size);
            EXPECT_GT(pictureDistance(*picture, *plain), 4) << "the effect shows";
            if (!row.untouched.isEmpty()) {
                EXPECT_LT(pictureDistance(*picture, *plain, row.untouched), 12) << "drawn over the sample picture";
            }
        }
    }
}

// The theme, filter and album rows as the editor shows them, left as a
// snapshot: every item's picture differs from every other's in its row.
TEST_F(EffectBarTest, RowsShowPicturesThatDiffer) {
    auto catalogue = VPModelManager::sharedVPModelManager();
    window->setBackgroundColor(Color::blackColor());
    double y = 0;
    std::vector<std::shared_ptr<LEThemeScroller>> rows;
    for (int64_t type : {101, 102, 201}) {
        auto row =
            LEThemeScroller::initWithArrays(catalogue->GetResourceListByName(type), static_cast<int>(type), 1, 1);
        row->setFrame({0, y, 320, 150});
        window->addSubview(row);
        rows.push_back(row);
        y += 150;
        const auto& items = row->items();
        ASSERT_GE(items.size(), 5u);
        for (size_t i = 0; i < items.size(); ++i)
            for (size_t j = i + 1; j < items.size(); ++j) {
                auto a = items[i]->imageView()->image(), b = items[j]->imageView()->image();
                ASSERT_TRUE(a && b) << type << ": " << i << ", " << j;
                EXPECT_GT(pictureDistance(*a, *b), 4) << type << ": items " << i << " and " << j << " look alike";
            }
    }
    std::string error;
    EXPECT_TRUE(host->snapshot(test::snapshotFile("effect-rows.png"), &error)) << error;
    // The later items, scrolled into view.
    for (auto& row : rows) row->setContentOffset({row->contentSize().width - 320, 0}, false);
    EXPECT_TRUE(host->snapshot(test::snapshotFile("effect-rows-end.png"), &error)) << error;
}

}  // namespace
}  // namespace qv
