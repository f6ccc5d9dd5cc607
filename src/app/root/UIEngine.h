#pragma once
// The root of the interface: the tab bar controller with its three
// navigation stacks (Mine, Shoot, Find), the drawn tab bar laid over the
// system one, the answer to a tap on the selected tab, and the one listener
// of the notifications that concern the whole interface (login, logout, a
// rejected token, a starting upload, unread counts, the draft box and the
// messenger's request to record a video for hand-back). Made once at
// start-up and kept by the application delegate.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/root/GuideViewController.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/TabBarController.h"

namespace qv {

class CoreEngine;
class MainViewController;
class MineViewController;
class NavigationController;
struct Notification;
class QVTabBar;
class RecommendViewController;
class ViewController;

class UIEngine : public TabBarControllerDelegate, public GuideVCDelegate {
public:
    // Tab indexes.
    static constexpr int64_t kTabMine = 0;
    static constexpr int64_t kTabShoot = 1;
    static constexpr int64_t kTabFind = 2;
    // The drawn bar is 61 points high and rises 12 points above a 49-point
    // system bar.
    static constexpr double kBarHeight = 61;

    // Builds the tabs, the bar looks and the notification observers; the
    // Shoot tab is selected.
    UIEngine();
    ~UIEngine() override;
    UIEngine(const UIEngine&) = delete;
    UIEngine& operator=(const UIEngine&) = delete;

    // The core service object, used for the local clean-up after a logout
    // or a rejected token.
    const std::shared_ptr<CoreEngine>& engineCore() const { return engineCore_; }
    void setEngineCore(std::shared_ptr<CoreEngine> core) { engineCore_ = std::move(core); }

    // The tab bar controller.
    std::shared_ptr<TabBarController> rootViewController() const { return tabBarController_; }
    // The screen for the window's root: the guide screen when one is needed
    // (never in this version), else the tab bar controller.
    std::shared_ptr<ViewController> rootVC() const;

    // Selects a tab by code: the tab bar controller and the drawn bar
    // follow; no delegate call-back runs.
    void tabBarSelectIndex(int64_t index);

    // The three root screens, in tab order, and their navigation stacks.
    const std::vector<std::shared_ptr<ViewController>>& marrayControllors() const { return controllers_; }
    const std::vector<std::shared_ptr<NavigationController>>& marrayNavControllors() const { return navigations_; }
    std::shared_ptr<MineViewController> mineVC();
    std::shared_ptr<RecommendViewController> recommendVC();
    const std::shared_ptr<MainViewController>& mainVC() const { return mainVC_; }
    void setMainVC(std::shared_ptr<MainViewController> controller) { mainVC_ = std::move(controller); }

    // The drawn tab bar; made on first use.
    const std::shared_ptr<QVTabBar>& qvBar();

    // Presents the recording screen, in a navigation stack of its own with
    // the application's bar look, from the given screen (animated).
    // Answers the stack it presented.
    static std::shared_ptr<NavigationController> presentQVRecordVC(ViewController& from);
    // The root screen of the tab the drawn bar shows as selected.
    std::shared_ptr<ViewController> selectTabContollerVC();

    // The guide screen while one is shown.
    const std::shared_ptr<GuideViewController>& guideVC() const { return guideVC_; }
    // No guide is needed in this version: answers none.
    std::shared_ptr<ViewController> CheckIfNeedFreshGuide() const;

    // GuideVCDelegate: forgets the guide and makes the tab bar controller
    // the key window's root.
    void guideVCFinished(GuideViewController& guide) override;

    // TabBarControllerDelegate: user taps on the bar.
    bool shouldSelectViewController(TabBarController& tabs, ViewController& controller) override;
    void didSelectViewController(TabBarController& tabs, ViewController& controller) override;

    // The notification handlers.
    void logoutTokenSucceed(const Notification& notification);
    void loginSucceed(const Notification& notification);
    void logoutTokenFailed(const Notification& notification);
    void tokenInvalidToLoginVCNoti(const Notification& notification);
    void notificationPostBegin(const Notification& notification);
    void showMessDotImageNoti(const Notification& notification);
    void draftBoxStatusChangedNoti(const Notification& notification);
    void dismissAllPresentViewControllers(const Notification& notification);

private:
    void drawMainUI();
    void setOpenGestury();
    void registerObservers();

    std::shared_ptr<CoreEngine> engineCore_;
    std::shared_ptr<TabBarController> tabBarController_;
    std::vector<std::shared_ptr<ViewController>> controllers_;
    std::vector<std::shared_ptr<NavigationController>> navigations_;
    std::shared_ptr<QVTabBar> qvBar_;
    std::shared_ptr<MineViewController> mineVC_;
    std::shared_ptr<MainViewController> mainVC_;
    std::shared_ptr<RecommendViewController> recommendVC_;
    std::shared_ptr<GuideViewController> guideVC_;
    std::vector<ObserverToken> observers_;
    // Hands out weak references to this object as the tab bar controller's
    // and the guide's delegate; they expire when this object is destroyed.
    // Declared last, so it goes first.
    std::shared_ptr<UIEngine> self_;
};

}  // namespace qv
