#pragma once
// The recommended feed: the root screen of the Find tab. A tap on the Find
// tab while it is selected reloads the list it shows.
#include <string>

#include "app/core/DoubleClickResponder.h"
#include "platform/ui/ViewController.h"

namespace qv {

class RecommendViewController : public ViewController, public DoubleClickResponder {
public:
    static constexpr const char* kTitle = "发现";

    RecommendViewController();
    std::string className() const override { return "RecommendViewController"; }
    void viewDidLoad() override;

    // Reloads the shown list.
    void doubleClick() override;
    void reloadShownList();
    // How many times the shown list was reloaded.
    int reloadCount() const { return reloadCount_; }

private:
    int reloadCount_ = 0;
};

}  // namespace qv
