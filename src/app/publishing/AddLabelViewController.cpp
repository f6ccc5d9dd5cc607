/*
 * Hosts the label list on a page of its own and turns a choice into a report to the delegate
 * followed by a pop. viewDidLoad creates the list and makes the page its delegate; viewDidAppear
 * then starts the reload, so the list is fetched afresh whenever the page comes on screen.
 */
#include "app/publishing/AddLabelViewController.h"

#include "platform/ui/Color.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StatusBar.h"

namespace qv {

AddLabelViewController::AddLabelViewController() { navigationItem().setTitle(kTitle); }

void AddLabelViewController::viewDidLoad() {
    navigationItem().setHidesBackButton(true);
    StatusBar::setHidden(false);
    if (auto navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        navigation->navigationBar()->setTranslucent(false);
    }
    addBackBtn();
    view()->setBackgroundColor(Color::clearColor());
    addLabelView_ = AddLabelView::initWithFrame(view()->bounds());
    // The list keeps this reference weakly, so page and list do not hold each other alive.
    auto self = std::dynamic_pointer_cast<AddLabelViewController>(shared_from_this());
    addLabelView_->setDelegate(std::static_pointer_cast<AddLabelViewDelegate>(self));
    view()->addSubview(addLabelView_);
    addGestureRight();
}

void AddLabelViewController::viewWillAppear(bool animated) {
    StackViewController::viewWillAppear(animated);
    // The post screen beneath hides the bar; this page shows it.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

void AddLabelViewController::viewDidAppear(bool animated) {
    StackViewController::viewDidAppear(animated);
    // Waits until the page is on screen, so the pull animation can be seen.
    if (addLabelView_) addLabelView_->loadListDelay();
}

void AddLabelViewController::selectLabelOrActivity(const std::shared_ptr<AddLabelModel>& model) {
    // Keeps the page alive through the pop for the report after it.
    auto keep = shared_from_this();
    // The delegate has the choice before the pop begins.
    if (auto d = delegate_.lock()) d->selectLabelAction(model);
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

// Swiping back pops without a report, so the delegate hears of no choice.
void AddLabelViewController::gestureRiht(GestureRecognizer&) {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

}  // namespace qv
