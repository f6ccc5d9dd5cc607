/*
 * Draws the round cycle buttons and builds the row of four from kTitles. addRow turns each title
 * into a number of days with dayNumOfTitle and hands button and days to the caller's shape
 * function, which can pick showChosen or showPlain. A button draws only its own state: nothing
 * here resets its neighbours on a press, so that is up to the press action.
 */
#include "app/projects/ProjectCircleBtn.h"

#include <cstdlib>

#include "app/data/ProjectListModel.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace qv {
namespace {
const char* const kTitles[ProjectCircleBtn::kCount] = {"21天", "100天", "365天", "无限"};
}  // namespace

ProjectCircleBtn::ProjectCircleBtn(const Rect& frame) : Button(frame) {
    setUserInteractionEnabled(true);
    setBackgroundImage(Image::named(kNormalImage), ControlStateNormal);
    numLable_ = View::make<Label>();
    numLable_->setFont(Font::systemFont(15));
    numLable_->setTextColor(Color::rgb255(135, 140, 146));
    numLable_->setBackgroundColor(Color::clearColor());
    // The label covers the middle of the button and must leave touches there to the button itself.
    numLable_->setUserInteractionEnabled(false);
    addSubview(numLable_);
    setNumLableFrame();
}

void ProjectCircleBtn::setNumLableFrame() {
    // The frame follows the text, so it is worked out again after each new title: a title
    // measuring 33 by 18 in a 53-point button lands at (10, 17.5).
    const Size size = numLable_->sizeThatFits({0, 0});
    const Rect b = bounds();
    numLable_->setFrame({(b.width() - size.width) / 2, (b.height() - size.height) / 2, size.width, size.height});
}

void ProjectCircleBtn::setTitleText(const std::string& title) {
    numLable_->setText(title);
    setNumLableFrame();
}

void ProjectCircleBtn::showChosen() {
    chosen_ = true;
    numLable_->setTextColor(Color::whiteColor());
    setBackgroundImage(Image::named(kChosenImage), ControlStateNormal);
}

void ProjectCircleBtn::showPlain(const Color& colour) {
    chosen_ = false;
    numLable_->setTextColor(colour);
    setBackgroundImage(Image::named(kNormalImage), ControlStateNormal);
}

std::string ProjectCircleBtn::titleAt(int index) {
    return index >= 0 && index < kCount ? kTitles[index] : std::string();
}

int64_t ProjectCircleBtn::dayNumOfTitle(const std::string& title) {
    if (title == "无限") return ProjectListModel::kDurationWithoutEnd;
    // strtoll stops at the first character that is no digit, so "21天" gives 21; a title without a
    // leading number gives 0.
    return std::strtoll(title.c_str(), nullptr, 10);
}

double ProjectCircleBtn::originXAt(int index, double width) {
    // For a width of 320 the gap is (320 - 212) / 5 = 21.6, which puts the buttons at 21.6, 96.2,
    // 170.8 and 245.4.
    const double gap = (width - kCount * kSize) / 5;
    return gap + index * (gap + kSize);
}

std::vector<std::shared_ptr<ProjectCircleBtn>> ProjectCircleBtn::addRow(
    View& content, double width, const std::function<void(ProjectCircleBtn&, int64_t days)>& shape,
    const std::function<void(Control&)>& press) {
    std::vector<std::shared_ptr<ProjectCircleBtn>> row;
    for (int i = 0; i < kCount; ++i) {
        auto button = View::make<ProjectCircleBtn>(Rect{originXAt(i, width), 11, kSize, kSize});
        button->setTag(kFirstTag + i);
        button->setTitleText(titleAt(i));
        // Title and tag are already set here, so shape can read them.
        shape(*button, dayNumOfTitle(titleAt(i)));
        button->addAction(ControlEventTouchUpInside, press);
        content.addSubview(button);
        row.push_back(button);
    }
    return row;
}

}  // namespace qv
