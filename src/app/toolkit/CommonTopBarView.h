#pragma once
// The message centre's tab bar: titles from the delegate, a centre divider
// and a selection line. A tap only reports to the delegate; the owner shows
// the selection with buttonSelectedAtIndex.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class Control;
class CommonTopBarView;

class CommonTopBarViewDelegate {
public:
    virtual ~CommonTopBarViewDelegate() = default;
    virtual void topBarViewDidSelectIndex(CommonTopBarView& /*bar*/, int64_t /*index*/) {}
    virtual void topBarViewWithCotentMarray(CommonTopBarView& /*bar*/, std::vector<std::string>& /*titles*/) {}
};

class CommonTopBarView : public View {
public:
    static constexpr int kTabTagBase = 1000;

    CommonTopBarView(const Rect& frame, std::weak_ptr<CommonTopBarViewDelegate> delegate);
    std::string className() const override { return "CommonTopBarView"; }

    void drawMainUI();
    int64_t selectIndex() const { return selectIndex_; }
    void setSelectIndex(int64_t index) { selectIndex_ = index; }
    void buttonSelectedAtIndex(int64_t index);
    void buttonClick(Control& sender);
    const std::shared_ptr<View>& viewLine() const { return viewLine_; }
    const std::shared_ptr<View>& viewSelectLine() const { return viewSelectLine_; }

private:
    std::weak_ptr<CommonTopBarViewDelegate> delegate_;
    int64_t selectIndex_ = 0;
    std::shared_ptr<View> viewLine_;
    std::shared_ptr<View> viewSelectLine_;
};

}  // namespace qv
