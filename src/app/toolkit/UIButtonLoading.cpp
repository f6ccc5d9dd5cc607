/*
 * Covers a button with a tagged holder view whose sublayer carries the spinning image, and takes
 * it away again by that tag. The button itself stores nothing about loading, so the tag is the one
 * link between the two functions.
 */
#include "app/toolkit/UIButtonLoading.h"

#include "app/toolkit/LayerSpin.h"
#include "app/toolkit/UIButtonTitle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace qv {

void loading(Button& button) {
    // Removing an earlier holder first keeps repeated calls from stacking spinners.
    loadingCancel(button);
    commonTitle(button, "");
    auto holder = std::make_shared<ImageView>(button.bounds());
    holder->setTag(kButtonLoadingTag);
    button.addSubview(holder);
    auto spinner = std::make_shared<Layer>();
    auto image = Image::named("plr_refresh_loading");
    const Size is = image ? image->size() : Size{};
    const Rect b = button.bounds();
    // Centres the image: 20 by 20 in a button of 100 by 44 lands at 40, 12. A missing image gives
    // an empty frame.
    spinner->setFrame({b.width() / 2 - is.width / 2, b.height() / 2 - is.height / 2, is.width, is.height});
    spinner->setContentsGravity(ContentMode::ScaleAspectFit);
    spinner->setContentsScale(Screen::mainScreen().scale());
    spinner->setContents(image);
    holder->layer()->addSublayer(spinner);
    spinArrowImage(*spinner);
}

void loadingCancel(Button& button) {
    for (const auto& sub : button.subviews()) {
        // The class name is checked too, so another kind of subview with the same tag is left
        // alone.
        if (sub->tag() == kButtonLoadingTag && sub->className() == "ImageView") {
            sub->removeFromSuperview();
            // Stops at once, since the removal changes the list being walked.
            return;
        }
    }
}

}  // namespace qv
