#pragma once
// The two-title bar of the Find tab ("热门", "最新") in the navigation bar's
// place of a title: a button per title, a divider and a moving underline.
// A tap tells the delegate first, then moves the selection.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class ActivityTopBarView;
class Button;
class Control;

class ActivityTopBarViewDataSource {
public:
    virtual ~ActivityTopBarViewDataSource() = default;
    virtual void topBarView(ActivityTopBarView& bar, std::vector<std::string>& titles) = 0;
};

class ActivityTopBarViewDelegate {
public:
    virtual ~ActivityTopBarViewDelegate() = default;
    virtual void topBarViewDidSelectIndex(ActivityTopBarView& /*bar*/, int /*index*/) {}
};

class ActivityTopBarView : public View {
public:
    static constexpr int kButtonTagBase = 1000;
    static constexpr double kUnderlineDuration = 0.3;

    // initWithFrame:delegate:dataSource:
    static std::shared_ptr<ActivityTopBarView> create(const Rect& frame,
                                                      std::weak_ptr<ActivityTopBarViewDelegate> delegate,
                                                      std::weak_ptr<ActivityTopBarViewDataSource> dataSource);
    explicit ActivityTopBarView(const Rect& frame);
    std::string className() const override { return "ActivityTopBarView"; }

    int selectIndex() const { return selectIndex_; }
    void setSelectIndex(int index);
    // Title colours (23, 23, 23) selected and (180, 180, 180) normal; no
    // screen calls it.
    void setButtonTitleColor();

    const std::shared_ptr<Button>& leftBtn() const { return leftBtn_; }
    const std::shared_ptr<Button>& rightBtn() const { return rightBtn_; }
    const std::shared_ptr<View>& viewLine() const { return viewLine_; }
    bool isAnimating() const { return animated_; }

private:
    void drawMainUI();
    void buttonClick(Control& sender);

    std::shared_ptr<Button> leftBtn_, rightBtn_;
    std::shared_ptr<View> viewLine_;
    bool animated_ = false;
    int selectIndex_ = 0;
    std::weak_ptr<ActivityTopBarViewDelegate> delegate_;
    std::weak_ptr<ActivityTopBarViewDataSource> dataSource_;
};

}  // namespace qv
