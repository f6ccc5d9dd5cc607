#pragma once
// The settings row: a title, a right-hand detail text, a separator line at
// its top, a check mark, a finished mark, a portrait, a spinner and the
// "no diary yet" panel. The settings screen, the profile page and the
// publishing chooser show the parts they need; the line, the check, the
// detail, the portrait, the spinner and the panel start hidden.
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace qv {

class ActivityIndicatorView;
class ImageView;
class Label;

class SettingCell : public TableViewCell {
public:
    static constexpr const char* kCheckImageName = "setting_select_check.png";
    static constexpr const char* kNoProjectText = "你还没有创建日记";

    explicit SettingCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
    std::string className() const override { return "SettingCell"; }

    const std::shared_ptr<View>& infoView() const { return infoView_; }
    const std::shared_ptr<Label>& nameLab() const { return nameLab_; }
    const std::shared_ptr<Label>& detailLab() const { return detailLab_; }
    const std::shared_ptr<View>& separatorLineBgView() const { return separatorLineBgView_; }
    const std::shared_ptr<ImageView>& selectedImageView() const { return selectedImageView_; }
    const std::shared_ptr<ImageView>& finishedSmileImageView() const { return finishedSmileImageView_; }
    const std::shared_ptr<View>& noPjView() const { return noPjView_; }
    const std::shared_ptr<Label>& noPjLabel() const { return noPjLabel_; }
    const std::shared_ptr<ImageView>& photoImageView() const { return photoImageView_; }
    const std::shared_ptr<ActivityIndicatorView>& activityView() const { return activityView_; }

    // The title as wide as its text; the detail and the portrait 22 points
    // right of it.
    void setNameLabFrame();
    // The "no diary yet" text sized to itself, centred in its panel.
    void setNoPJLabelFrame();
    void showActivityView();
    void hiddenActivityView();
    bool isHaveActivity() const { return haveActivity_; }

private:
    std::shared_ptr<View> infoView_;
    std::shared_ptr<Label> nameLab_;
    std::shared_ptr<Label> detailLab_;
    std::shared_ptr<View> separatorLineBgView_;
    std::shared_ptr<ImageView> selectedImageView_;
    std::shared_ptr<ImageView> finishedSmileImageView_;
    std::shared_ptr<View> noPjView_;
    std::shared_ptr<Label> noPjLabel_;
    std::shared_ptr<ImageView> photoImageView_;
    std::shared_ptr<ActivityIndicatorView> activityView_;
    bool haveActivity_ = false;
};

}  // namespace qv
