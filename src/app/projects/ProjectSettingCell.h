#pragma once
// A row of the diary settings list: a state icon, the diary's name, a
// finish mark (kept hidden) and a separator line.
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace qv {

class ImageView;
class Label;

class ProjectSettingCell : public TableViewCell {
public:
    explicit ProjectSettingCell(TableViewCellStyle style = TableViewCellStyle::Default,
                                std::string reuseIdentifier = "");
    std::string className() const override { return "ProjectSettingCell"; }

    const std::shared_ptr<ImageView>& leftImage() const { return leftImage_; }
    const std::shared_ptr<Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<View>& separatorLineBgView() const { return separatorLineBgView_; }
    const std::shared_ptr<ImageView>& finishedImageView() const { return finishedImageView_; }
    // Finished (true) or ongoing icon.
    void setLeftImg(bool finished);
    // The finish mark's image; the mark itself stays hidden.
    void setFinishedImage(bool isPerfect);

private:
    std::shared_ptr<ImageView> leftImage_;
    std::shared_ptr<Label> nameLabel_;
    std::shared_ptr<ImageView> finishedImageView_;
    std::shared_ptr<View> separatorLineBgView_;
};

}  // namespace qv
