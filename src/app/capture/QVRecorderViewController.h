#pragma once
// The recording screen. Made with plain construction (no project, no
// activity); the screens that open it put it in a navigation stack of its
// own with the application's bar look and present that stack modally.
#include <string>

#include "platform/ui/ViewController.h"

namespace qv {

class Control;

class QVRecorderViewController : public ViewController {
public:
    QVRecorderViewController();
    std::string className() const override { return "QVRecorderViewController"; }

    // Records the opening of the screen with the statistics.
    void viewDidLoad() override;

    // The close button: dismisses the stack the screen was presented in.
    void closeButtonPressed(Control& sender);
};

}  // namespace qv
