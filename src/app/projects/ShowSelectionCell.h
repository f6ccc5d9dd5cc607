#pragma once
// The privacy row of the create form: a title on the left, the value
// ("公开" or "隐私") on the right and a switch.
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace qv {

class Label;
class Switch;

class ShowSelectionCell : public TableViewCell {
public:
    explicit ShowSelectionCell(TableViewCellStyle style = TableViewCellStyle::Default,
                               std::string reuseIdentifier = "");
    std::string className() const override { return "ShowSelectionCell"; }

    const std::shared_ptr<Label>& leftTitleLabel() const { return leftTitleLabel_; }
    const std::shared_ptr<Label>& rightTitleLabel() const { return rightTitleLabel_; }
    const std::shared_ptr<Switch>& pjPrivacy() const { return pjPrivacy_; }

private:
    std::shared_ptr<Label> leftTitleLabel_;
    std::shared_ptr<Label> rightTitleLabel_;
    std::shared_ptr<Switch> pjPrivacy_;
};

}  // namespace qv
