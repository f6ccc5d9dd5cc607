#pragma once
// A row of the diary edit form: a title on the left and a value on the
// right (the name, the privacy or the creation time).
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace qv {

class Label;
class Switch;

class ModifyProjectCell : public TableViewCell {
public:
    explicit ModifyProjectCell(TableViewCellStyle style = TableViewCellStyle::Default,
                               std::string reuseIdentifier = "");
    std::string className() const override { return "ModifyProjectCell"; }

    const std::shared_ptr<Label>& leftTitleLabel() const { return leftTitleLabel_; }
    const std::shared_ptr<Label>& rightTitleLabel() const { return rightTitleLabel_; }
    // Declared for the form; the row makes none itself.
    std::shared_ptr<Switch> pjPrivacy;

private:
    std::shared_ptr<Label> leftTitleLabel_;
    std::shared_ptr<Label> rightTitleLabel_;
};

}  // namespace qv
