#pragma once
// One row of the label chooser: the "无标签" row, an activity row (the mark
// "活动" and the activity's name) or a row of two label buttons. Every part
// starts hidden; the list shows the ones its row needs. A tap on a label
// button sends the button's tag to the delegate (held weakly).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace qv {

class Button;
class Label;

class AddLabelTableViewCellDelegate {
public:
    virtual ~AddLabelTableViewCellDelegate() = default;
    virtual void selectLabelWithTag(int64_t /*tag*/) {}
};

class AddLabeTableViewCell : public TableViewCell {
public:
    static constexpr double kHeight = 44;
    static constexpr const char* kNoneText = "无标签";
    static constexpr const char* kActivityMarkText = "活动";

    AddLabeTableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "AddLabeTableViewCell"; }

    void setDelegate(std::weak_ptr<AddLabelTableViewCellDelegate> d) { delegate_ = std::move(d); }
    // Hides all seven parts.
    void defaultStatus();
    void selectLabelAction(Button& sender);

    const std::shared_ptr<Label>& noneLabel() const { return noneLabel_; }
    const std::shared_ptr<Label>& activityMark() const { return activityMark_; }
    const std::shared_ptr<Label>& activityName() const { return activityName_; }
    const std::shared_ptr<Button>& labelBtn() const { return labelBtn_; }
    const std::shared_ptr<Button>& rightBtn() const { return rightBtn_; }
    const std::shared_ptr<View>& bottomLine() const { return bottomLine_; }
    const std::shared_ptr<View>& middleLine() const { return middleLine_; }

private:
    void drawMainUI();
    std::shared_ptr<Button> makeLabelButton(const Rect& frame);

    std::shared_ptr<Label> noneLabel_;
    std::shared_ptr<Label> activityMark_;
    std::shared_ptr<Label> activityName_;
    std::shared_ptr<Button> labelBtn_;
    std::shared_ptr<Button> rightBtn_;
    std::shared_ptr<View> bottomLine_;
    std::shared_ptr<View> middleLine_;
    std::weak_ptr<AddLabelTableViewCellDelegate> delegate_;
};

}  // namespace qv
