#pragma once
// A plain view: the class adds nothing to its base.
#include "platform/ui/View.h"

namespace qv {

class OtherView : public View {
public:
    explicit OtherView(const Rect& frame = {}) : View(frame) {}
    std::string className() const override { return "OtherView"; }
};

}  // namespace qv
