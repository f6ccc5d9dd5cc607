#pragma once
// Something that takes touches: the default passes them on to the next
// responder (a view's controller, else its superview).
#include <memory>

#include "platform/ui/Touch.h"

namespace qv {

class Responder {
public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const TouchSet& touches, const Event& event) {
        if (auto* n = nextResponder()) n->touchesBegan(touches, event);
    }
    virtual void touchesMoved(const TouchSet& touches, const Event& event) {
        if (auto* n = nextResponder()) n->touchesMoved(touches, event);
    }
    virtual void touchesEnded(const TouchSet& touches, const Event& event) {
        if (auto* n = nextResponder()) n->touchesEnded(touches, event);
    }
    virtual void touchesCancelled(const TouchSet& touches, const Event& event) {
        if (auto* n = nextResponder()) n->touchesCancelled(touches, event);
    }

    // Text input: first responder handling (the keyboard goes to the first
    // responder).
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }

    // The escape gesture of an accessibility reader, which a desktop's
    // Escape key also sends: what can be left (a pushed screen, a presented
    // one, an alert) does what its own back, close or cancel button does
    // and answers true; false passes it on.
    virtual bool accessibilityPerformEscape() { return false; }
};

}  // namespace qv
