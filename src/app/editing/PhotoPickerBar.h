#pragma once
// What the photo pickers' bottom bars share: the pick count "(n/6)" with its
// digit in pink, the enabling of preview and confirm from the count, the
// photo size text of the preview, and the confirm that hands the picked
// pictures to the photos-to-video preview.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Color.h"

namespace qv {

class ActivityModel;
class Button;
class Label;
class ViewController;

namespace photopicker {

// Picks needed before the confirm is enabled: more than this.
constexpr int64_t kLeastPicksExcluded = 3;

// The count label at (view width - 108, 10, 40, 30).
std::shared_ptr<Label> makeCountLabel(double viewWidth);
// "(n/6)", the character at index 1 in RGB 255/78/170 (the 6 is fixed).
void showCount(Label& label, int64_t count);
// The preview button (0, 0, 66, 50) titled with the localised "Preview",
// disabled at first, and the confirm button (view width - 58, 0, 58, 50).
std::shared_ptr<Button> makePreviewButton(const Color& disabledTitleColor);
std::shared_ptr<Button> makeConfirmButton(double viewWidth);
// The preview enabled from one pick, the confirm from four; the confirm
// shows its images only.
void enableButtons(Button* preview, Button& confirm, int64_t count);

// A byte size as the preview shows it: whole kilobytes with one decimal
// ("%.1fK"), or megabytes above 1024 kilobytes ("%.1fM").
std::string sizeText(int64_t bytes);

// Pushes the photos-to-video preview onto the stack of `from` with the
// picked pictures (crops where `useCrops` and a pick has one) and the
// activity the clip joins, if any.
void confirmPicks(ViewController& from, bool useCrops, const std::shared_ptr<ActivityModel>& activity);

}  // namespace photopicker
}  // namespace qv
