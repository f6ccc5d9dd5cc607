#pragma once
// The five-page introduction with a start button on its last page. Nothing
// shows it in this version; it works when put at the window's root, and
// hands over to its delegate (the interface root) when the user starts.
#include <memory>
#include <string>

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class GuidePageControl;
class GuideViewController;

class GuideVCDelegate {
public:
    virtual ~GuideVCDelegate() = default;
    virtual void guideVCFinished(GuideViewController& /*guide*/) {}
};

class GuideViewController : public ViewController, public ScrollViewDelegate {
public:
    static constexpr int kPageCount = 5;

    GuideViewController();
    ~GuideViewController() override;
    std::string className() const override { return "GuideViewController"; }

    bool prefersStatusBarHidden() const { return true; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool isFromSetting() const { return isFromSetting_; }
    void setIsFromSetting(bool fromSetting) { isFromSetting_ = fromSetting; }
    void setDelegate(std::weak_ptr<GuideVCDelegate> delegate) { delegate_ = std::move(delegate); }

    // The start button: closes a guide opened from the settings, else
    // browse.
    void buttonBrowseClick();
    // Stores the running version as the one that has seen the guide and
    // tells the delegate.
    void browse();
    // The indicator was changed: scrolls, animated, to the chosen page.
    void pageControlClicked();

    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) override;

    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<GuidePageControl>& pageControl() const { return pageControl_; }
    const std::shared_ptr<Button>& startButton() const { return startButton_; }

private:
    void drawMainUI();
    void drawPageControl();

    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<GuidePageControl> pageControl_;
    std::shared_ptr<Button> startButton_;
    bool isFromSetting_ = false;
    std::weak_ptr<GuideVCDelegate> delegate_;
};

}  // namespace qv
