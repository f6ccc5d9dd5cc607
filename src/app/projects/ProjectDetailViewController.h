#pragma once
// The detail page of one project (diary): it shows the project it is given,
// whose name is the page's title, a button in the navigation bar.
#include <memory>

#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class ProjectListModel;

class ProjectDetailViewController : public ViewController {
public:
    ProjectDetailViewController();
    std::string className() const override { return "ProjectDetailViewController"; }
    void viewDidLoad() override;

    // Keeps the project to show and puts its name in the navigation bar.
    void setDataToPjDetailVCWithPjModel(std::shared_ptr<ProjectListModel> model);
    const std::shared_ptr<ProjectListModel>& projectModel() const { return model_; }
    const std::shared_ptr<Button>& titleButton() const { return titleButton_; }

private:
    std::shared_ptr<ProjectListModel> model_;
    std::shared_ptr<Button> titleButton_;
};

}  // namespace qv
