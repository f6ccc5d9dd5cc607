#pragma once
// The two-tab text header of the personal page ("我的视频", "我关注的").
// A tap only reports to the delegate; the owner then calls setSelectIndex.
#include <cstdint>
#include <memory>

#include "platform/ui/View.h"

namespace qv {

class Button;
class Control;
class TextHeadView;

class TextHeadViewDelegate {
public:
    virtual ~TextHeadViewDelegate() = default;
    virtual void textHeadViewClickAtIndex(TextHeadView& /*view*/, int64_t /*index*/) {}
};

class TextHeadView : public View {
public:
    static constexpr int kFirstTag = 100001;
    // The pink of the selection marks of the tab headers.
    static Color accentColor() { return Color::rgb255(255, 78, 170); }

    explicit TextHeadView(const Rect& frame);
    std::string className() const override { return "TextHeadView"; }

    void setDelegate(std::weak_ptr<TextHeadViewDelegate> d) { delegate_ = std::move(d); }
    // Selects the tab of the index and moves the selection bar under it.
    void setSelectIndex(int64_t index);
    void buttonClick(Control& sender);
    const std::shared_ptr<View>& selectBottomview() const { return selectBottomview_; }

private:
    std::shared_ptr<Button> makeTab(const std::string& title, const Rect& frame, int tag);
    std::weak_ptr<TextHeadViewDelegate> delegate_;
    std::shared_ptr<View> selectBottomview_;
};

}  // namespace qv
