#pragma once
// A row of the diary chooser: a mark telling whether the diary can still
// take today's clip, its name and its day count ("7/21", "3/无限").
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace qv {

class ImageView;
class Label;
class ProjectListModel;

class PersonalProjectCell : public TableViewCell {
public:
    explicit PersonalProjectCell(TableViewCellStyle style = TableViewCellStyle::Default,
                                 std::string reuseIdentifier = "");
    std::string className() const override { return "PersonalProjectCell"; }

    void setPjListModel(const std::shared_ptr<ProjectListModel>& model);
    const std::shared_ptr<ProjectListModel>& model() const { return model_; }
    const std::shared_ptr<ImageView>& projectMarkView() const { return projectMarkView_; }
    const std::shared_ptr<Label>& pjNameLabel() const { return pjNameLabel_; }
    const std::shared_ptr<Label>& rightLabel() const { return rightLabel_; }
    const std::shared_ptr<View>& separatorLineBgView() const { return separatorLineBgView_; }

    // A diary that took a clip today, or is not ongoing, cannot be chosen.
    static bool isDone(const ProjectListModel& model);
    // "7/21", or "7/无限" for a cycle without end.
    static std::string dayCountText(const ProjectListModel& model);

private:
    std::shared_ptr<ImageView> projectMarkView_;
    std::shared_ptr<Label> pjNameLabel_;
    std::shared_ptr<Label> rightLabel_;
    std::shared_ptr<View> separatorLineBgView_;
    std::shared_ptr<ProjectListModel> model_;
};

}  // namespace qv
