#include "app/projects/ProjectDetailViewController.h"

#include "app/data/ProjectListModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace qv {

ProjectDetailViewController::ProjectDetailViewController() = default;

void ProjectDetailViewController::viewDidLoad() { view()->setBackgroundColor(Color::whiteColor()); }

void ProjectDetailViewController::setDataToPjDetailVCWithPjModel(std::shared_ptr<ProjectListModel> model) {
    model_ = std::move(model);
    const std::string name = model_ ? model_->projectName : std::string();
    titleButton_ = View::make<Button>(Rect{0, 0, 180, 44});
    titleButton_->setTitle(name, ControlStateNormal);
    titleButton_->setTitleColor(Color::blackColor(), ControlStateNormal);
    titleButton_->titleLabel()->setFont(Font::boldSystemFont(18));
    navigationItem().setTitleView(titleButton_);
    navigationItem().setTitle(name);
}

}  // namespace qv
