// The project page header on the manual clock: the day ring's share and its
// one-second growth (pixel probes of the drawn header), the end mark riding
// to the arc's end, the texts, the finished marks and the stretch of the
// background when the list is pulled down.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/data/ProjectListModel.h"
#include "app/projects/ProjectDetailHeadView.h"
#include "app/projects/ProjectProgressView.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/base/Sandbox.h"
#include "support/ManualTime.h"

namespace qv {
namespace {

std::shared_ptr<ProjectListModel> project(int current, int duration, int status = 0, bool perfect = false) {
    auto m = std::make_shared<ProjectListModel>();
    m->projectID = "1";
    m->projectName = "跑步";
    m->userName = "小明";
    m->currentDay = current;
    m->durationDay = duration;
    m->status = status;
    m->isPerfect = perfect;
    return m;
}

class HeadViewTest : public ::testing::Test {
protected:
    std::shared_ptr<ProjectDetailHeadView> make() {
        const double w = Screen::mainScreen().bounds().width();
        auto header = View::make<ProjectDetailHeadView>(Rect{0, 0, w, ProjectDetailHeadView::kHeight});
        header->drawMainUI();
        return header;
    }
    // The header drawn now, written for people to look at too.
    std::shared_ptr<Image> draw(ProjectDetailHeadView& header, const std::string& name) {
        const auto dir = std::filesystem::path(Sandbox::tmpPath()) / "ring";
        std::filesystem::create_directories(dir);
        Renderer::writePng(header, (dir / (name + ".png")).string());
        return Renderer::render(header);
    }
    // The header pixel on the ring (radius 103 around (W/2, 105) in the
    // ring view, which sits 79 points down) at an angle, in points x 2.
    static Color onRing(const Image& image, double angle) {
        const double w = Screen::mainScreen().bounds().width();
        const double x = w / 2 + ProjectProgressView::kRingRadius * std::cos(angle);
        const double y = 79 + 105 + ProjectProgressView::kRingRadius * std::sin(angle);
        return image.pixelAt(static_cast<int>(std::lround(x * 2)), static_cast<int>(std::lround(y * 2)));
    }
    static bool isPink(const Color& c) {
        return std::fabs(c.red - 228 / 255.0) < 0.12 && std::fabs(c.green - 142 / 255.0) < 0.12 &&
               std::fabs(c.blue - 221 / 255.0) < 0.12;
    }
    static bool isGrey(const Color& c) {
        return std::fabs(c.red - 140 / 255.0) < 0.12 && std::fabs(c.green - 140 / 255.0) < 0.12 &&
               std::fabs(c.blue - 140 / 255.0) < 0.12;
    }

    test::ManualTime time;
};

// Guards against a ring that shows the wrong share, does not grow over its
// second, or leaves its end mark behind.
TEST_F(HeadViewTest, TwentyOneDayProjectOnDaySevenGrowsToFourThirdsPi) {
    auto header = make();
    header->setProjectDetailView(project(7, 21));
    EXPECT_EQ(header->labelHasFinish()->text(), "已完成  7  天");
    EXPECT_EQ(header->labelTotalCount()->text(), "21");
    auto& ring = *header->progressView();
    EXPECT_NEAR(ring.progress(), 1.0 / 3, 1e-12);

    // Half-way through, the arc has not reached its end yet.
    time.advance(0.5);
    auto half = draw(*header, "ring-day7-half");
    EXPECT_TRUE(isPink(onRing(*half, M_PI + 0.15)));
    EXPECT_TRUE(isGrey(onRing(*half, 4 * M_PI / 3 - 0.08)));

    time.advance(0.6);
    auto done = draw(*header, "ring-day7");
    for (double a : {M_PI + 0.1, 7 * M_PI / 6, 4 * M_PI / 3 - 0.12}) {
        SCOPED_TRACE(a);
        EXPECT_TRUE(isPink(onRing(*done, a)));
    }
    for (double a : {4 * M_PI / 3 + 0.15, 3 * M_PI / 2, 2 * M_PI - 0.15}) {
        SCOPED_TRACE(a);
        EXPECT_TRUE(isGrey(onRing(*done, a)));
    }
    // The end mark sits on the arc's end.
    const Point mark = ring.viewIcon()->layer()->presentationLayer()->position();
    const Point end{ring.centerCircle().x + 103 * std::cos(4 * M_PI / 3), 105 + 103 * std::sin(4 * M_PI / 3)};
    EXPECT_NEAR(mark.x, end.x, 1.5);
    EXPECT_NEAR(mark.y, end.y, 1.5);
}

// Guards against a missing sliver, an overfull ring, and the 0-day cycle
// dividing 0 by 0.
TEST_F(HeadViewTest, ShareOfTheCycle) {
    struct Case {
        int current, duration;
        double share;
        const char* cycleText;
    };
    const Case cases[] = {
        {0, 21, 1.0 / 30, "21"}, {25, 21, 1.0, "21"}, {21, 21, 1.0, "21"}, {400, 2147483647, 1.0 / 30, "无限"},
        {0, 0, 1.0 / 30, "0"},   {3, 0, 1.0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.duration));
        auto header = make();
        header->setProjectDetailView(project(c.current, c.duration));
        const double share = header->progressView()->progress();
        EXPECT_FALSE(std::isnan(share));
        EXPECT_NEAR(share, c.share, 1e-12);
        EXPECT_EQ(header->labelTotalCount()->text(), c.cycleText);
    }
    // Drawn: day 25 of 21 fills the ring to its right end.
    auto header = make();
    header->setProjectDetailView(project(25, 21));
    time.advance(1.1);
    EXPECT_TRUE(isPink(onRing(*draw(*header, "ring-full"), 2 * M_PI - 0.1)));
}

// Guards against a mark for an ongoing project and marks in the wrong
// place or colour.
TEST_F(HeadViewTest, FinishedMarks) {
    const double w = Screen::mainScreen().bounds().width();
    struct Case {
        int status;
        bool perfect;
        const char* text;
        double rightGap;
    };
    const Case cases[] = {{1, true, ProjectDetailHeadView::kPerfectText, 12},
                          {1, false, ProjectDetailHeadView::kFinishedText, 23},
                          {0, true, nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "ongoing");
        auto header = make();
        header->setProjectDetailView(project(21, 21, c.status, c.perfect));
        if (!c.text) {
            EXPECT_TRUE(header->iFinishIcon()->isHidden());
            EXPECT_TRUE(header->labelFinishStatus()->isHidden());
            continue;
        }
        EXPECT_FALSE(header->iFinishIcon()->isHidden());
        EXPECT_EQ(header->labelFinishStatus()->text(), c.text);
        EXPECT_NEAR(w - header->iFinishIcon()->frame().maxX(), c.rightGap, 1e-9);
        EXPECT_NEAR(header->labelFinishStatus()->frame().maxX(), header->iFinishIcon()->frame().x() - 10, 1e-9);
        EXPECT_EQ(header->labelFinishStatus()->textColor(),
                  c.perfect ? Color::rgb255(255, 207, 92) : Color::rgb255(51, 216, 121));
    }
}

// Guards against a gap above the header on a pull, and a second first page
// that animates the ring again.
TEST_F(HeadViewTest, PullStretchesAndSecondFillLeavesTheRing) {
    auto header = make();
    auto model = project(7, 21);
    header->setProjectDetailView(model);
    header->setScrollViewOffset(-80);
    EXPECT_DOUBLE_EQ(header->imageViewBG()->frame().y(), -83);
    EXPECT_DOUBLE_EQ(header->imageViewBG()->frame().height(), 321);
    header->setScrollViewOffset(40);
    EXPECT_DOUBLE_EQ(header->imageViewBG()->frame().y(), -83);

    time.advance(1.1);
    auto& ring = *header->progressView();
    ASSERT_TRUE(ring.progressArc());
    EXPECT_EQ(ring.progressArc()->animation("key"), nullptr);  // the growth has run out
    const size_t sublayers = ring.layer()->sublayers().size();
    model->status = 1;
    model->isPerfect = true;
    header->setProjectDetailViewNOAnimation(model);
    EXPECT_FALSE(header->iFinishIcon()->isHidden());
    EXPECT_EQ(header->labelFinishStatus()->text(), ProjectDetailHeadView::kPerfectText);
    EXPECT_EQ(ring.layer()->sublayers().size(), sublayers);
    EXPECT_EQ(ring.progressArc()->animation("key"), nullptr);
}

}  // namespace
}  // namespace qv
