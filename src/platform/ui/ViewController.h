#pragma once
// A view controller: owns a screen's root view (made on first use), is told
// when it appears and disappears, and presents other controllers modally.
// Appearance order, as the platform does it:
//   present:  presented viewWillAppear after presenter viewWillDisappear;
//             after the transition presented viewDidAppear, then presenter
//             viewDidDisappear, then the completion.
//   dismiss:  presented viewWillDisappear, presenter viewWillAppear; after
//             the transition presented viewDidDisappear, presenter
//             viewDidAppear, then the completion.
// The did-callbacks and completions run on the main run loop after the
// transition (0.35 s animated, at once otherwise).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/NavigationItem.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TabBarItem.h"

namespace qv {

class View;
class NavigationController;
class TabBarController;

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    static constexpr double kTransitionDuration = 0.35;
    // Whether a screen is being presented or dismissed anywhere: its slide
    // can be over while the transition's end is still to run.
    static bool anyPresentationUnderWay();

    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view; made by loadView then viewDidLoad on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual std::string className() const { return "ViewController"; }

    const std::string& title() const { return title_; }
    // Also the navigation item's and the tab bar item's title.
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    TabBarItem& tabBarItem() { return tabBarItem_; }
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBar_ = hides; }
    // A screen that answers true hides the status bar each time it is about
    // to appear (through a container too); bringing the bar back is the
    // business of whatever shows next, or of the screen when it goes.
    virtual bool prefersStatusBarHidden() const { return false; }

    // Whether the controller insets its scroll view's content by the bars
    // that lie over its view (true by default). The scroll view is the root
    // view when it is one, else the root view's first subview when that is
    // one. The top inset grows by the bars' overlap (and shrinks when they
    // go), and content resting at the old top rests at the new one.
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool on) { adjustsInsets_ = on; }
    // Called by a container after laying the view out: how far its bars
    // cover the view from the top.
    void setTopBarOverlap(double overlap);

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const {
        return parent_ ? parent_->weak_from_this().lock() : nullptr;
    }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    // The nearest navigation or tab bar controller among the ancestors
    // (through presenting controllers for a presented one).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // Modal presentation over the whole window.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = nullptr);
    void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // Whether the controller's view is on screen (between did-appear and
    // will-disappear, or appearing).
    bool isVisible() const { return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing; }

    Responder* nextResponder() const override;

    // Appearance forwarding, used by containers and windows.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    void endAppearanceAfterRemoval();

protected:
    // The children whose appearance follows this controller's (a
    // navigation controller's top, a tab bar controller's selected one).
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const { return {}; }

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    std::shared_ptr<ViewController> rootAncestor();

    std::shared_ptr<View> view_;
    std::string title_;
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    bool hidesBottomBar_ = false;
    ViewController* parent_ = nullptr;  // the parent owns its children and clears this
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool transitioning_ = false;
    bool adjustsInsets_ = true;
    double appliedTopInset_ = 0;  // what the bars added to the scroll view
    std::weak_ptr<View> adjustedScrollView_;
};

}  // namespace qv
