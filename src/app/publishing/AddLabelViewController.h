#pragma once
// The label chooser ("添加标签"), pushed by the post screen: attaches one
// label or one activity to the clip, or none. The choice goes to the
// delegate (held weakly; nil for "无标签") and the page pops itself.
#include <memory>
#include <string>

#include "app/publishing/AddLabelView.h"
#include "app/toolkit/StackViewController.h"

namespace qv {

class AddLabelModel;

class AddLabelViewControllerDelegate {
public:
    virtual ~AddLabelViewControllerDelegate() = default;
    virtual void selectLabelAction(const std::shared_ptr<AddLabelModel>& /*model*/) {}
};

class AddLabelViewController : public StackViewController, public AddLabelViewDelegate {
public:
    static constexpr const char* kTitle = "添加标签";

    AddLabelViewController();
    std::string className() const override { return "AddLabelViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void setDelegate(std::weak_ptr<AddLabelViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<AddLabelView>& addLabelView() const { return addLabelView_; }

    void selectLabelOrActivity(const std::shared_ptr<AddLabelModel>& model) override;
    void gestureRiht(GestureRecognizer& recognizer) override;

private:
    std::shared_ptr<AddLabelView> addLabelView_;
    std::weak_ptr<AddLabelViewControllerDelegate> delegate_;
};

}  // namespace qv
