#pragma once
// The about screen: the application's icon, its version and the website and
// copyright lines.
#include <memory>
#include <string>

#include "app/toolkit/StackViewController.h"

namespace qv {

class ImageView;
class Label;

class AboutViewController : public StackViewController {
public:
    static constexpr const char* kTitle = "关于";

    std::string className() const override { return "AboutViewController"; }
    void viewDidLoad() override;
    // Shows the bundle's build number as a status toast.
    void showBuildVersion();

    const std::shared_ptr<ImageView>& iconView() const { return icon_; }
    const std::shared_ptr<Label>& versionLabel() const { return version_; }
    const std::shared_ptr<Label>& websiteLabel() const { return website_; }
    const std::shared_ptr<Label>& bottomLabel() const { return bottom_; }

private:
    std::shared_ptr<ImageView> icon_;
    std::shared_ptr<Label> version_, website_, bottom_;
};

}  // namespace qv
