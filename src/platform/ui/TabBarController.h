#pragma once
// Tabs of controllers with a tab bar at the bottom. The delegate is asked
// about taps on the bar (not about selection by code); tapping the selected
// tab again tells the delegate again and takes a navigation controller back
// to its root.
#include <memory>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace qv {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void didSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
public:
    TabBarController();
    std::string className() const override { return "TabBarController"; }

    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
    size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(size_t index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& controller);
    std::shared_ptr<TabBar> tabBar();
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }
    const std::weak_ptr<TabBarControllerDelegate>& delegate() const { return delegate_; }

    // Hides the bar while the selected navigation stack asks for it.
    void updateTabBarVisibility();
    // As a tap on the bar's item at the index.
    void tapTab(size_t index);

    void loadView() override;

protected:
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

private:
    void show(size_t index);
    void layoutContent();

    std::vector<std::shared_ptr<ViewController>> tabs_;
    size_t selected_ = 0;
    std::shared_ptr<TabBar> bar_;
    std::shared_ptr<View> shown_;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace qv
