#include "app/personal/AboutViewController.h"

#include "app/core/AppSetting.h"
#include "platform/base/Bundle.h"
#include "platform/base/PlistValue.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace qv {
namespace {

// Shared look of the three text lines; the clear background lets the screen's colour show through.
std::shared_ptr<Label> centredLabel(const Rect& frame, double fontSize, const Color& color, const std::string& text) {
    auto label = View::make<Label>(frame);
    label->setFont(Font::systemFont(fontSize));
    label->setTextColor(color);
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clearColor());
    label->setText(text);
    return label;
}

}  // namespace

void AboutViewController::viewDidLoad() {
    navigationItem().setTitle(kTitle);
    view()->setBackgroundColor(Color::rgb255(251, 251, 251));
    addBackBtn();
    const Rect screen = Screen::mainScreen().bounds();
    const double w = screen.width(), h = screen.height();

    // Centred across the width: on a 320 wide screen x is (320 - 168) / 2 = 76. The icon ends at
    // 72 + 70 = 142, so the version line, placed from its lower edge, starts at 172.
    icon_ = View::make<ImageView>(Rect{(w - 168) / 2, 72, 168, 70});
    icon_->setImage(Image::named("setting_about_icon"));
    view()->addSubview(icon_);
    version_ = centredLabel({0, icon_->frame().maxY() + 30, w, 15}, 13, Color::rgb255(235, 92, 44),
                            "版本：V" + AppSetting::getAppVersionCurrent());
    view()->addSubview(version_);
    website_ = centredLabel({0, h - 65 - 64, w, 15}, 12, Color::rgb255(67, 123, 177),
                            Bundle::main().localizedString("QuelmoVideoWebsite"));
    view()->addSubview(website_);
    bottom_ = centredLabel({0, h - 40 - 64, w, 15}, 12, Color::rgb255(104, 104, 104),
                           Bundle::main().localizedString("QuelmoVideoCopyRight"));
    view()->addSubview(bottom_);
}

void AboutViewController::showBuildVersion() {
    std::string build;
    // A missing key or a value that is not a string leaves build empty, and the toast then reads
    // just "build:".
    if (auto value = Bundle::main().objectForInfoDictionaryKey("CFBundleVersion"); value && value->string()) {
        build = *value->string();
    }
    ProgressHUD::showSuccess("build:" + build);
}

}  // namespace qv
