#pragma once
// The two-segment type bar of the search page ("日记", "用户"): a button per
// title, a divider and an underline 40 points shorter than a segment.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class Button;
class Control;
class FindListTopBarView;

class FindListTopBarViewDataSource {
public:
    virtual ~FindListTopBarViewDataSource() = default;
    virtual void topBarView(FindListTopBarView& bar, std::vector<std::string>& titles) = 0;
};

class FindListTopBarViewDelegate {
public:
    virtual ~FindListTopBarViewDelegate() = default;
    virtual void topBarViewDidSelectIndex(FindListTopBarView& /*bar*/, int /*index*/) {}
};

class FindListTopBarView : public View {
public:
    static constexpr int kButtonTagBase = 1000;
    static constexpr double kUnderlineDuration = 0.3;

    // initWithFrame:delegate:dataSource:
    static std::shared_ptr<FindListTopBarView> create(const Rect& frame,
                                                      std::weak_ptr<FindListTopBarViewDelegate> delegate,
                                                      std::weak_ptr<FindListTopBarViewDataSource> dataSource);
    explicit FindListTopBarView(const Rect& frame);
    std::string className() const override { return "FindListTopBarView"; }

    int selectIndex() const { return selectIndex_; }
    void setSelectIndex(int index);
    void setButtonTitleColor();
    void buttonClick(Control& sender);

    const std::shared_ptr<Button>& leftBtn() const { return leftBtn_; }
    const std::shared_ptr<Button>& rightBtn() const { return rightBtn_; }
    const std::shared_ptr<View>& underline() const { return underline_; }
    bool isAnimating() const { return animated_; }

private:
    void drawMainUI();
    void buttonSelected(int index);
    void moveUnderline(int index);

    std::shared_ptr<Button> leftBtn_, rightBtn_;
    std::shared_ptr<View> underline_;
    bool animated_ = false;
    // A selection made while the underline moved: it moves again after.
    bool moveAgain_ = false;
    int selectIndex_ = 0;
    std::weak_ptr<FindListTopBarViewDelegate> delegate_;
    std::weak_ptr<FindListTopBarViewDataSource> dataSource_;
};

}  // namespace qv
