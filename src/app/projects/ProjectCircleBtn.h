#pragma once
// The round cycle button of the create and edit forms: a 53-point circle
// with a centred day title ("21天", "100天", "365天", "无限").
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"

namespace qv {

class Label;

class ProjectCircleBtn : public Button {
public:
    static constexpr double kSize = 53;
    static constexpr const char* kNormalImage = "create_pj_circle.png";
    static constexpr const char* kChosenImage = "create_pj_circle_pressed.png";
    // The cycles offered, in display order, and their titles.
    static constexpr int kCount = 4;
    static constexpr int kFirstTag = 1000;

    explicit ProjectCircleBtn(const Rect& frame);
    std::string className() const override { return "ProjectCircleBtn"; }

    const std::shared_ptr<Label>& numLable() const { return numLable_; }
    bool circleNumOn() const { return circleNumOn_; }
    void setCircleNumOn(bool on) { circleNumOn_ = on; }
    // Keeps the title centred in the button.
    void setNumLableFrame();
    // The title and the centring together.
    void setTitleText(const std::string& title);
    // Chosen: white title on the pressed circle; else the title in `colour`
    // on the plain circle.
    void showChosen();
    void showPlain(const Color& colour);
    bool isChosen() const { return chosen_; }

    // The title of button i (0..3) and the cycle it stands for; the title
    // "无限" is the cycle without end, any other its leading number.
    static std::string titleAt(int index);
    static int64_t dayNumOfTitle(const std::string& title);
    // The x of button i in a row `width` wide: five equal gaps.
    static double originXAt(int index, double width);
    // The row of the create and edit forms: the kCount buttons in a row
    // `width` wide, each titled and tagged (kFirstTag + i), handed to `shape`
    // with the cycle it stands for, then added to `content` with `press` as
    // its action; in order.
    static std::vector<std::shared_ptr<ProjectCircleBtn>> addRow(
        View& content, double width, const std::function<void(ProjectCircleBtn&, int64_t days)>& shape,
        const std::function<void(Control&)>& press);

private:
    std::shared_ptr<Label> numLable_;
    bool circleNumOn_ = true;
    bool chosen_ = false;
};

}  // namespace qv
