/*
 * Builds small view trees in the fixture's window, then checks them through rendered pixels and
 * through taps sent by the fixture's host. The drawing test renders the window in memory and again
 * into a PNG that it reads back, so both routes are checked. The alert and sheet tests find a
 * button by its text, tap it and compare the indexes that a recording delegate collected. Views
 * have to be added or shown before they are rendered, searched for or tapped.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "UiTestFixture.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

// Adds nothing to the fixture; TEST_F takes the suite name from this class.
class SnapshotTest : public UiTestFixture {};

// A small screen must draw what the tree holds at the screen's scale, into a PNG a person can open.
TEST_F(SnapshotTest, DrawsSmallScreenToPng) {
    window->setBackgroundColor(Color::whiteColor());
    auto title = std::make_shared<Label>(Rect(20, 40, 280, 30));
    title->setText("短视频 · 今日推荐");
    title->setFont(Font::boldSystemFont(20));
    window->addSubview(title);
    auto body = std::make_shared<Label>(Rect(20, 80, 280, 0));
    body->setText("记录生活中的每一个美好瞬间，用十秒钟讲一个故事。Record ten seconds a day.");
    body->setNumberOfLines(0);
    body->setFont(Font::systemFont(15));
    body->setTextColor(Color::rgb255(84, 84, 84));
    // The height is measured last because it depends on the text, font and line count set above;
    // the label starts with height 0.
    body->setFrame({20, 80, 280, body->sizeThatFits({280, 0}).height});
    window->addSubview(body);

    // A 9 x 9 rounded badge stretched to a wide bar keeps its corners.
    GraphicsContext badge({9, 9}, false, 2);
    badge.setFillColor(Color::rgb255(120, 198, 108));
    badge.beginPath();
    badge.addRoundedRect({0, 0, 9, 9}, 4);
    badge.fillPath();
    auto stretched = std::make_shared<ImageView>(Rect(20, 170, 280, 36));
    // Insets of 4 on each side leave 9 - 4 - 4 = 1 point in the middle to stretch, and the corner
    // radius of 4 fits inside the fixed edges.
    stretched->setImage(badge.makeImage()->resizable({4, 4, 4, 4}));
    window->addSubview(stretched);

    auto button = std::make_shared<Button>(Rect(60, 400, 200, 44));
    GraphicsContext bg({5, 5}, false, 2);
    bg.setFillColor(Color::rgb255(67, 184, 218));
    // One flat colour needs no insets, since stretching cannot distort it.
    bg.fillRect({0, 0, 5, 5});
    button->setBackgroundImage(bg.makeImage(), ControlStateNormal);
    button->setTitle("开始拍摄", ControlStateNormal);
    button->layer()->setCornerRadius(6);
    button->setClipsToBounds(true);
    window->addSubview(button);

    // The empty weak_ptr means this alert is shown with no delegate.
    auto alert = std::make_shared<AlertView>("提示", "最多只能选择6张照片", std::weak_ptr<AlertViewDelegate>(),
                                             std::string("取消"), std::vector<std::string>{"确定"});
    alert->show();

    auto image = Renderer::render(*window);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 1136);
    // The stretched bar's middle is green, its outer corner clear (white under the dim layer).
    Color bar = image->pixelAt(320, 2 * 188);
    EXPECT_GT(bar.green, bar.red);
    auto dir = std::filesystem::path(qv::test::buildDir()) / "snapshots";
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(Renderer::writePng(*window, (dir / "ui_small_screen.png").string(), &error)) << error;
    auto back = Image::fromFile((dir / "ui_small_screen.png").string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 640);
    // The alert's texts are on screen.
    auto texts = host->visibleTexts();
    // The last text belongs to the button behind the alert, so covered views must be listed too.
    for (const char* t : {"提示", "最多只能选择6张照片", "取消", "确定", "开始拍摄"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
}

// The alert's dim layer must take every touch, and a button must reach the delegate with its index.
TEST_F(SnapshotTest, AlertTellsDelegateTheIndex) {
    // Keeps every index in order, so a click reported twice would fail the comparison as well.
    struct Delegate : AlertViewDelegate {
        std::vector<int> clicked;
        void clickedButtonAtIndex(AlertView&, int index) override { clicked.push_back(index); }
    };
    int behind = 0;
    auto under = std::make_shared<Button>(Rect(0, 0, 320, 100));
    under->addAction(ControlEventTouchUpInside, [&](Control&) { ++behind; });
    window->addSubview(under);
    // The alert takes its delegate as a weak_ptr, so this shared_ptr has to live until the last
    // tap.
    auto d = std::make_shared<Delegate>();
    auto alert = std::make_shared<AlertView>("标题", "", d, std::string("取消"), std::vector<std::string>{"一", "二"});
    alert->setTag(9);
    alert->show();
    // This point lies inside the button behind, which would count the tap if the alert let it
    // through. The alert must also stay open.
    host->tap({50, 50});
    EXPECT_EQ(behind, 0);
    EXPECT_TRUE(alert->isVisible());
    ASSERT_FALSE(host->findViewsByText("二").empty());
    host->tap(*host->findViewsByText("二").front());
    // Cancel is 0 here and the other titles follow, so "二" is 2.
    EXPECT_EQ(d->clicked, (std::vector<int>{2}));
    EXPECT_FALSE(alert->isVisible());
}

// The sheet's indexes must put the destructive button first and the cancel
// button last, and a click must reach the delegate with that index.
TEST_F(SnapshotTest, ActionSheetIndexesAndClicks) {
    struct Delegate : ActionSheetDelegate {
        std::vector<int> clicked;
        void clickedButtonAtIndex(ActionSheet&, int index) override { clicked.push_back(index); }
    };
    auto d = std::make_shared<Delegate>();
    auto sheet = std::make_shared<ActionSheet>("", d, std::string("取消"), std::string("删除"),
                                               std::vector<std::string>{"保存到相册", "分享"});
    EXPECT_EQ(sheet->numberOfButtons(), 4);
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    // The order is "删除" 0, "保存到相册" 1, "分享" 2, "取消" 3.
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "分享");
    // One past the last index must answer with an empty title instead of failing.
    EXPECT_EQ(sheet->buttonTitleAtIndex(4), "");
    sheet->showInView(window);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_FALSE(host->findViewsByText("分享").empty());
    host->tap(*host->findViewsByText("分享").front());
    EXPECT_EQ(d->clicked, (std::vector<int>{2}));
    EXPECT_FALSE(sheet->isVisible());

    auto plain = std::make_shared<ActionSheet>("选择操作", d, std::string("取消"), std::nullopt,
                                               std::vector<std::string>{"举报"});
    // Without a destructive title its index is -1 and the others start at 0, which puts cancel at
    // 1.
    EXPECT_EQ(plain->destructiveButtonIndex(), -1);
    EXPECT_EQ(plain->cancelButtonIndex(), 1);
    plain->showInView(window);
    host->tap(*host->findViewsByText("取消").front());
    // Both sheets share one delegate, so the 2 from the first sheet is still in the list; cancel
    // is reported like any other button.
    EXPECT_EQ(d->clicked, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace qv
