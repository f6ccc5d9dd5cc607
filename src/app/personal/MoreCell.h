#pragma once
// A row of the More page: an icon, a title, an optional count on the right,
// an optional line at its top and, on the draft-box row, a dot while the
// draft box has changed.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace qv {

class Image;
class ImageView;
class Label;

class MoreCell : public TableViewCell {
public:
    explicit MoreCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
    std::string className() const override { return "MoreCell"; }

    // Title, line flag, count, row index (0 draft box, 1 diary settings, 2
    // follows, 3 fans, 4 settings) and icon.
    void setMoreCellWithString(const std::string& title, bool isDrawLine, int64_t rightTitleText, int cellIndex,
                               const std::shared_ptr<const Image>& image);
    // Takes the draft dot off the row for good.
    void hideDraftDotImage();

    const std::shared_ptr<View>& infoView() const { return infoView_; }
    const std::shared_ptr<ImageView>& icon() const { return icon_; }
    const std::shared_ptr<Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<Label>& detailLabel() const { return detailLabel_; }
    const std::shared_ptr<View>& separatorLineBgView() const { return separatorLineBgView_; }
    const std::shared_ptr<ImageView>& draftDotImage() const { return draftDotImage_; }

private:
    std::shared_ptr<View> infoView_;
    std::shared_ptr<ImageView> icon_;
    std::shared_ptr<Label> nameLabel_;
    std::shared_ptr<Label> detailLabel_;
    std::shared_ptr<View> separatorLineBgView_;
    std::shared_ptr<ImageView> draftDotImage_;
    bool madeDot_ = false;
};

}  // namespace qv
