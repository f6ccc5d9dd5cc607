#pragma once
// What a tab's root screen does when the user taps its tab while it is
// already selected. Screens without a meaning of their own keep the empty
// default; the interface root calls it on the selected tab's root screen.
namespace qv {

class DoubleClickResponder {
public:
    virtual ~DoubleClickResponder() = default;
    virtual void doubleClick() {}
};

}  // namespace qv
