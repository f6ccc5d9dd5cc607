// The touch-reporting label: the UTF-16 index of the character under a
// finger at begin, move and end, a cancelled touch, and touches beside the
// text.
#include <gtest/gtest.h>

#include "platform/ui/TouchLabel.h"
#include "UiTestFixture.h"

namespace qv {
namespace {

class Recorder : public TouchLabelDelegate {
public:
    void touchLabelBeganAtIndex(TouchLabel&, size_t i) override { events.push_back("began " + text(i)); }
    void touchLabelMovedAtIndex(TouchLabel&, size_t i) override { events.push_back("moved " + text(i)); }
    void touchLabelEndedAtIndex(TouchLabel&, size_t i) override { events.push_back("ended " + text(i)); }
    void touchLabelCancelled(TouchLabel&) override { events.push_back("cancelled"); }
    static std::string text(size_t i) { return i == TouchLabel::kNotFound ? "none" : std::to_string(i); }
    std::vector<std::string> events;
};

class TouchLabelTest : public UiTestFixture {
protected:
    std::shared_ptr<TouchLabel> make(const std::string& text, const Rect& frame, int lines = 1) {
        auto label = View::make<TouchLabel>(frame);
        label->setFont(Font::systemFont(14));
        label->setNumberOfLines(lines);
        label->setText(text);
        label->setDelegate(recorder);
        window->addSubview(label);
        return label;
    }
    // The first point of each character along the middle of one line.
    static std::vector<size_t> indexesAlong(const TouchLabel& label, double y) {
        std::vector<size_t> seen;
        for (double x = 0.5; x < label.bounds().width(); x += 0.5) {
            size_t i = label.indexAtPoint({x, y});
            if (i != TouchLabel::kNotFound && (seen.empty() || seen.back() != i)) seen.push_back(i);
        }
        return seen;
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Guards against byte offsets reported instead of UTF-16 indexes (CJK takes
// three bytes, an emoji two units), and against an index for a point
// beside the text.
TEST_F(TouchLabelTest, IndexesCountUtf16Units) {
    auto label = make(
        "a回复\xF0\x9F\x98\x80"
        "b",
        {10, 100, 300, 30});
    const double mid = label->bounds().height() / 2;
    EXPECT_EQ(indexesAlong(*label, mid), (std::vector<size_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(label->indexAtPoint({299, mid}), TouchLabel::kNotFound);
    EXPECT_EQ(label->indexAtPoint({5, -1}), TouchLabel::kNotFound);
    EXPECT_EQ(label->indexAtPoint({5, 29.5}), TouchLabel::kNotFound);

    auto centred = make("ab", {10, 200, 300, 30});
    centred->setTextAlignment(TextAlignment::Center);
    EXPECT_EQ(centred->indexAtPoint({2, 15}), TouchLabel::kNotFound);
    EXPECT_EQ(indexesAlong(*centred, 15), (std::vector<size_t>{0, 1}));
}

// Guards against the second line of a wrapped text reporting first-line
// indexes.
TEST_F(TouchLabelTest, WrappedLinesReportTheirOwnIndexes) {
    auto label = make("第一行文字第二行文字", {0, 100, 80, 60}, 0);
    const Size size = label->sizeThatFits({80, 0});
    ASSERT_GT(size.height, 25);
    const double top = (60 - size.height) / 2;
    const auto first = indexesAlong(*label, top + 5);
    const auto second = indexesAlong(*label, top + size.height - 5);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.front(), 0u);
    EXPECT_EQ(second.front(), first.back() + 1);
}

// Guards against phases that are not reported, or reported with the index
// of where the touch began.
TEST_F(TouchLabelTest, ReportsEveryPhaseOfATouch) {
    auto label = make("abc", {0, 100, 300, 30});
    auto pointOf = [&](size_t index) {
        for (double x = 0.5; x < 300; x += 0.5)
            if (label->indexAtPoint({x + 1, 15}) == index) return Point{x + 1, 115};
        return Point{};
    };
    host->touchDown(pointOf(0));
    host->touchMove(pointOf(2));
    host->touchUp(pointOf(2));
    host->touchDown(pointOf(1));
    host->touchMove({290, 115});
    host->touchCancel();
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"began 0", "moved 2", "ended 2", "began 1", "moved none", "cancelled"}));
}

}  // namespace
}  // namespace qv
