#pragma once
// A label that reports touches on its text: the UTF-16 index of the
// character under the finger when the touch begins, moves and ends, and a
// cancelled touch. kNotFound stands for a touch beside the text. The label
// takes touches (user interaction on); the delegate is held weakly.
#include <cstddef>
#include <memory>

#include "platform/ui/Label.h"

namespace qv {

class TouchLabel;

class TouchLabelDelegate {
public:
    virtual ~TouchLabelDelegate() = default;
    virtual void touchLabelBeganAtIndex(TouchLabel& /*label*/, size_t /*index*/) {}
    virtual void touchLabelMovedAtIndex(TouchLabel& /*label*/, size_t /*index*/) {}
    virtual void touchLabelEndedAtIndex(TouchLabel& /*label*/, size_t /*index*/) {}
    virtual void touchLabelCancelled(TouchLabel& /*label*/) {}
};

class TouchLabel : public Label {
public:
    static constexpr size_t kNotFound = static_cast<size_t>(-1);

    explicit TouchLabel(const Rect& frame = {});
    std::string className() const override { return "TouchLabel"; }

    void setDelegate(std::weak_ptr<TouchLabelDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TouchLabelDelegate> delegate() const { return delegate_.lock(); }
    // The index under a point in the label's bounds, kNotFound beside the text.
    size_t indexAtPoint(Point point) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    size_t indexOf(const TouchSet& touches) const;
    std::weak_ptr<TouchLabelDelegate> delegate_;
};

}  // namespace qv
