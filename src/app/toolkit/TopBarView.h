#pragma once
// The post screen's tab bar: titles from a data source, the selected tab 2
// points taller, a line and a triangle marker under the tabs. A tap only
// reports to the delegate; the owner shows the selection with
// buttonSelectedAtIndex.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class Control;
class ImageView;
class TopBarView;

class TopBarViewDelegate {
public:
    virtual ~TopBarViewDelegate() = default;
    virtual void topBarViewDidSelectIndex(TopBarView& /*bar*/, int64_t /*index*/) {}
};

class TopBarViewDataSource {
public:
    virtual ~TopBarViewDataSource() = default;
    // Fills the titles, in order.
    virtual void topBarViewWithCotentMarray(TopBarView& bar, std::vector<std::string>& titles) = 0;
};

class TopBarView : public View {
public:
    static constexpr int kTabTagBase = 1000;

    TopBarView(const Rect& frame, std::weak_ptr<TopBarViewDelegate> delegate,
               std::weak_ptr<TopBarViewDataSource> dataSource);
    std::string className() const override { return "TopBarView"; }

    void drawMainUI();
    int64_t selectIndex() const { return selectIndex_; }
    // Stores the index only.
    void setSelectIndex(int64_t index) { selectIndex_ = index; }
    // Shows the tab as selected (taller) and moves the line and marker.
    void buttonSelectedAtIndex(int64_t index);
    void buttonClick(Control& sender);
    // Places the selection line and the marker of a two-tab bar.
    void setLeftOrRightView(int64_t index);
    const std::shared_ptr<View>& viewLine() const { return viewLine_; }
    const std::shared_ptr<ImageView>& viewNormalLine() const { return viewNormalLine_; }

private:
    std::weak_ptr<TopBarViewDelegate> delegate_;
    std::weak_ptr<TopBarViewDataSource> dataSource_;
    int64_t selectIndex_ = 0;
    std::shared_ptr<View> viewLine_;
    std::shared_ptr<ImageView> viewNormalLine_;
};

}  // namespace qv
