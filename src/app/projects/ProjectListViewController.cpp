/*
 * Puts the diary list on screen and links it with the post screen and the creation form. The list
 * writes the chosen diary into the shared post and reports back here, and this page then pops
 * itself and tells its own delegate. A diary created in the form comes back through
 * createNewPjSucceedWithModel, which makes the list reload.
 */
#include "app/projects/ProjectListViewController.h"

#include "app/data/QVStatistics.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

ProjectListViewController::ProjectListViewController() { navigationItem().setTitle(kTitle); }

void ProjectListViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    navigationItem().setHidesBackButton(true);
    addBackBtn();
    addCreateBtn();
    addGestureRight();
    listView_ = View::make<ProjectListView>(view()->bounds());
    listView_->setUp();
    auto self = std::dynamic_pointer_cast<ProjectListViewController>(shared_from_this());
    listView_->setDelegate(std::static_pointer_cast<ProjectListViewDelegate>(self));
    // The post is handed over once, here, so setPostModel has to come before the view loads.
    listView_->setProjectListView(postModel_);
    view()->addSubview(listView_);
}

void ProjectListViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    // Coming back from the creation form also lands here. The flag keeps that from starting
    // another first load, as addProjectListModel does the reload after a creation.
    if (firstStart_ && listView_) {
        firstStart_ = false;
        listView_->loadListDelay();
    }
}

void ProjectListViewController::gestureRiht(GestureRecognizer&) {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void ProjectListViewController::createButtonPress(Control&) {
    // With 19 diaries listed the form opens, with 20 the notice shows instead.
    if (!listView_ || listView_->projectListCount() >= kOngoingLimit) {
        ProgressHUD::showText(Bundle::main().localizedString("NotMoreThan20Pj"));
        return;
    }
    auto form = std::make_shared<CreateNewPjViewController>();
    auto self = std::dynamic_pointer_cast<ProjectListViewController>(shared_from_this());
    form->setDelegate(std::static_pointer_cast<CreateNewPjViewControllerDelegate>(self));
    form->setIsFromProjectList(true);
    if (auto navigation = navigationController()) navigation->pushViewController(form, true);
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100022");
}

void ProjectListViewController::projectListViewBackToPostVC(ProjectListView&) {
    // With no delegate left to receive the choice, the page stays open.
    auto d = delegate_.lock();
    if (!d) return;
    // Keeps the chooser alive through the pop for the call after it.
    auto self = shared_from_this();
    if (auto navigation = navigationController()) navigation->popViewController(true);
    d->projectListVCBackToPostVC(*this);
}

void ProjectListViewController::createNewPjSucceedWithModel(const std::shared_ptr<ProjectListModel>& model) {
    if (listView_) listView_->addProjectListModel(model);
}

}  // namespace qv
