#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "UiTestFixture.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

class ValueControlTest : public UiTestFixture {
protected:
    // Counts the value-changed events of a control.
    int* countChanges(Control& control) {
        auto counter = std::make_shared<int>(0);
        counters.push_back(counter);
        control.addAction(ControlEventValueChanged, [counter](Control&) { ++*counter; });
        return counter.get();
    }
    std::vector<std::shared_ptr<int>> counters;
};

// A tap flips the switch and reports it once; from code it reports nothing;
// an animated change slides the thumb while the value is already the new one.
TEST_F(ValueControlTest, SwitchTogglesByTap) {
    auto sw = std::make_shared<Switch>(Rect(200, 100, 120, 80));
    EXPECT_EQ(sw->frame(), (Rect{200, 100, 51, 31}));
    window->addSubview(sw);
    int* changes = countChanges(*sw);
    std::vector<bool> seen;
    sw->addAction(ControlEventValueChanged, [&](Control& c) { seen.push_back(static_cast<Switch&>(c).isOn()); });

    host->tap({225, 115});
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(*changes, 1);
    EXPECT_DOUBLE_EQ(sw->thumbView()->frame().maxX(), 51 - 2);  // thumb at the right end
    host->tap({225, 115});
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    sw->setOn(true, true);
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(*changes, 2);
    const LayerAnimation* slide = sw->thumbView()->layer()->animation("position");
    ASSERT_TRUE(slide);
    EXPECT_DOUBLE_EQ(slide->duration, Switch::kAnimationDuration);
    sw->setOn(false);
    EXPECT_EQ(*changes, 2);

    sw->setEnabled(false);
    host->tap({225, 115});
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(*changes, 2);
}

// The value follows the thumb under the finger and stays within the range;
// a continuous slider reports every change, another one once at the end.
TEST_F(ValueControlTest, SliderFollowsDragAndClamps) {
    auto slider = std::make_shared<Slider>(Rect(20, 200, 228, 40));
    slider->setMinimumValue(10);
    slider->setMaximumValue(30);
    slider->setValue(20);
    window->addSubview(slider);
    int* changes = countChanges(*slider);
    // The thumb's centre travels from x 14 to 214 in the slider: 10 units per 100 points.
    Rect thumb = slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), 20);
    EXPECT_DOUBLE_EQ(thumb.midX(), 114);
    Point start = slider->toWindow({thumb.midX(), thumb.midY()});

    host->drag(start, {start.x + 50, start.y + 30});
    EXPECT_NEAR(slider->value(), 25, 1e-4);
    EXPECT_EQ(*changes, 10);

    // Far past the end: held at the maximum, and back below the minimum.
    host->drag({start.x + 50, start.y}, {start.x + 400, start.y});
    EXPECT_FLOAT_EQ(slider->value(), 30);
    host->drag({start.x + 100, start.y}, {-100, start.y});
    EXPECT_FLOAT_EQ(slider->value(), 10);

    // A finger that lands on the track away from the thumb moves nothing.
    int before = *changes;
    host->drag({start.x + 50, start.y}, {start.x + 100, start.y});
    EXPECT_FLOAT_EQ(slider->value(), 10);
    EXPECT_EQ(*changes, before);

    slider->setContinuous(false);
    host->drag({start.x - 100, start.y}, {start.x, start.y});
    EXPECT_NEAR(slider->value(), 20, 1e-4);
    EXPECT_EQ(*changes, before + 1);

    slider->setValue(99);
    EXPECT_FLOAT_EQ(slider->value(), 30);
    slider->setMaximumValue(15);
    EXPECT_FLOAT_EQ(slider->value(), 15);
    slider->setMinimumValue(40);
    EXPECT_FLOAT_EQ(slider->maximumValue(), 40);
    EXPECT_FLOAT_EQ(slider->value(), 40);
    EXPECT_EQ(*changes, before + 1);
}

// A tap beside the current dot moves one page that way and reports it; the
// page stays within the pages; a single page hides the control when asked;
// a screen reader hears the page shown of how many.
TEST_F(ValueControlTest, PageControlStepsAndHides) {
    auto pages = std::make_shared<PageControl>(Rect(0, 500, 320, 27));
    pages->setNumberOfPages(5);
    window->addSubview(pages);
    int* changes = countChanges(*pages);
    EXPECT_EQ(pages->accessibilityLabel(), "第1页，共5页");

    host->tap({300, 513});
    host->tap({300, 513});
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(pages->accessibilityLabel(), "第3页，共5页");
    host->tap({20, 513});
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(*changes, 3);
    pages->setCurrentPage(0);
    host->tap({20, 513});
    EXPECT_EQ(pages->currentPage(), 0);
    EXPECT_EQ(*changes, 3);

    pages->setCurrentPage(9);
    EXPECT_EQ(pages->currentPage(), 4);
    pages->setNumberOfPages(3);
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(pages->accessibilityLabel(), "第3页，共3页");

    pages->setHidesForSinglePage(true);
    EXPECT_FALSE(pages->isHidden());
    pages->setNumberOfPages(1);
    EXPECT_TRUE(pages->isHidden());
    pages->setNumberOfPages(2);
    EXPECT_FALSE(pages->isHidden());
    // Hidden by its owner, it stays hidden whatever the count.
    pages->setHidden(true);
    pages->setNumberOfPages(1);
    pages->setNumberOfPages(4);
    EXPECT_TRUE(pages->isHidden());
}

// The widgets as drawn: the switch's track takes its on colour, the slider
// splits its track at the thumb, the current dot is the bright one.
TEST_F(ValueControlTest, DrawsWidgets) {
    window->setBackgroundColor(Color::rgb255(40, 40, 48));
    auto on = std::make_shared<Switch>(Rect(20, 20, 0, 0));
    on->setOnTintColor(Color::rgb255(251, 91, 166));
    on->setOn(true);
    auto off = std::make_shared<Switch>(Rect(90, 20, 0, 0));
    auto slider = std::make_shared<Slider>(Rect(20, 70, 280, 34));
    slider->setValue(0.25f);
    slider->setMinimumTrackTintColor(Color::rgb255(251, 91, 166));
    auto pages = std::make_shared<PageControl>(Rect(0, 120, 320, 27));
    pages->setNumberOfPages(5);
    pages->setCurrentPage(2);
    pages->setPageIndicatorTintColor(Color::withWhite(1, 0.3));

    CollectionViewFlowLayout layout;
    layout.itemSize = {60, 60};
    layout.minimumInteritemSpacing = 4;
    layout.minimumLineSpacing = 4;
    layout.sectionInset = {4, 4, 4, 4};
    auto grid = std::make_shared<CollectionView>(Rect(0, 160, 320, 140), layout);
    grid->setBackgroundColor(Color::rgb255(221, 225, 231));
    class Source : public CollectionViewDataSource {
    public:
        int numberOfItemsInSection(CollectionView&, int) override { return 9; }
        std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& c, const IndexPath& ip) override {
            auto cell = c.dequeueReusableCellWithReuseIdentifier("c", ip);
            cell->setBackgroundColor(Color::rgb255(60 + 20 * ip.item(), 120, 200));
            return cell;
        }
    };
    auto source = std::make_shared<Source>();
    grid->registerClassForCell<CollectionViewCell>("c");
    grid->setDataSource(source);
    for (auto v : std::initializer_list<std::shared_ptr<View>>{on, off, slider, pages, grid}) window->addSubview(v);

    auto dir = std::filesystem::path(qv::test::buildDir()) / "snapshots";
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(Renderer::writePng(*window, (dir / "ui_value_controls.png").string(), &error)) << error;
    auto image = Image::fromFile((dir / "ui_value_controls.png").string());
    ASSERT_TRUE(image);
    auto near = [](Color a, Color b) {
        return std::abs(a.red - b.red) < 0.03 && std::abs(a.green - b.green) < 0.03 && std::abs(a.blue - b.blue) < 0.03;
    };
    auto px = [&](double x, double y) { return image->pixelAt(int(x * 2), int(y * 2)); };
    EXPECT_TRUE(near(px(25, 35), Color::rgb255(251, 91, 166)));  // on track, left of the thumb
    EXPECT_TRUE(near(px(135, 35), Color::whiteColor()));         // off track
    Rect thumb = slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), 0.25f);
    EXPECT_TRUE(near(px(20 + thumb.x() - 5, 87), Color::rgb255(251, 91, 166)));
    EXPECT_TRUE(near(px(20 + thumb.maxX() + 5, 87), Color::rgb255(183, 183, 183)));
    EXPECT_TRUE(near(px(20 + thumb.midX(), 87), Color::whiteColor()));
    EXPECT_TRUE(near(px(160, 133.5), Color::whiteColor()));  // the middle dot is current
    EXPECT_FALSE(near(px(144, 133.5), Color::whiteColor()));
    EXPECT_TRUE(near(px(4 + 30, 164 + 30), Color::rgb255(60, 120, 200)));  // the first cell
}

}  // namespace
}  // namespace qv
