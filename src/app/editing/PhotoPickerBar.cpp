/*
 * Makes and updates the bottom bar controls of the photo pickers and carries out their confirm.
 * The functions keep no state: callers own the controls and pass the current pick count to
 * showCount and enableButtons after each change, while confirmPicks reads the pictures from the
 * shared selection.
 */
#include "app/editing/PhotoPickerBar.h"

#include <cstdio>

#include "app/editing/EmotionPreViewController.h"
#include "app/editing/SelectedImageModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/GccFalsePositive.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace qv::photopicker {

namespace {
const Color kCountColor = Color::rgb255(112, 111, 111);
const Color kCountDigitColor = Color::rgb255(255, 78, 170);
const Color kPreviewEnabledColor = Color::rgb255(251, 91, 166);
}  // namespace

// Ends 10 points before the confirm button: in a view 320 wide the label spans 212 to 252 and the
// button starts at 262.
std::shared_ptr<Label> makeCountLabel(double viewWidth) {
    auto label = std::make_shared<Label>(Rect{viewWidth - 108, 10, 40, 30});
    label->setFont(Font::systemFont(15));
    label->setTextColor(kCountColor);
    label->setBackgroundColor(Color::clearColor());
    return label;
}

// The coloured range is one character long, which fits counts from 0 to 9.
void showCount(Label& label, int64_t count) {
    QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
    AttributedString text("(" + std::to_string(count) + "/6)", {Font::systemFont(15), kCountColor, std::nullopt});
    QV_GCC_FALSE_POSITIVE_END
    text.setColor(TextRange{1, 1}, kCountDigitColor);
    label.setAttributedText(std::move(text));
}

std::shared_ptr<Button> makePreviewButton(const Color& disabledTitleColor) {
    auto button = std::make_shared<Button>(Rect{0, 0, 66, 50});
    button->setTitle(Bundle::main().localizedString("Preview"), ControlStateNormal);
    button->setTitleColor(kPreviewEnabledColor, ControlStateNormal);
    button->setTitleColor(disabledTitleColor, ControlStateDisabled);
    button->setEnabled(false);
    return button;
}

// Starts out enabled, so the caller has to run enableButtons before the bar is shown. The
// accessibility label stands in for the title an image button lacks.
std::shared_ptr<Button> makeConfirmButton(double viewWidth) {
    auto button = std::make_shared<Button>(Rect{viewWidth - 58, 0, 58, 50});
    button->setImage(Image::named("btn_finished_normal.png"), ControlStateNormal);
    button->setImage(Image::named("btn_finished_hover.png"), ControlStateHighlighted);
    button->setAccessibilityLabel("完成");
    return button;
}

// With 3 picks the confirm stays off and with 4 it turns on; no upper limit is applied here.
// `preview` may be null for a bar without that button.
void enableButtons(Button* preview, Button& confirm, int64_t count) {
    if (preview) preview->setEnabled(count >= 1);
    confirm.setEnabled(count > kLeastPicksExcluded);
    confirm.setTitle(std::nullopt, ControlStateNormal);
}

// The integer division drops the remainder first, so the K form always ends in .0: 1536 bytes give
// "1.0K". Exactly 1024 kilobytes still read "1024.0K", and 1536 kilobytes give "1.5M".
std::string sizeText(int64_t bytes) {
    const float kilobytes = static_cast<float>(bytes / 1024);
    char text[64];
    if (kilobytes > 1024) std::snprintf(text, sizeof text, "%.1fM", static_cast<double>(kilobytes / 1024));
    else std::snprintf(text, sizeof text, "%.1fK", static_cast<double>(kilobytes));
    return text;
}

// Does not check the number of picks; that rests on the confirm button's enabled state. Without a
// navigation controller nothing is built or pushed.
void confirmPicks(ViewController& from, bool useCrops, const std::shared_ptr<ActivityModel>& activity) {
    auto nav = from.navigationController();
    if (!nav) return;
    auto preview = std::make_shared<EmotionPreViewController>();
    preview->selectedImageArray = SelectedImageModel::sharedSelectedImageModel().selectedImages(useCrops);
    preview->activityModel = activity;
    nav->pushViewController(preview, true);
}

}  // namespace qv::photopicker
