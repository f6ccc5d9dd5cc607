#include "app/editing/PreviewFailureLabel.h"

#include "app/engine/LEAnimeEngine.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace qv {

bool showPreviewFailure(LEAnimeEngine& engine, View& area, const Rect& preview, const std::string& text,
                        std::shared_ptr<Label>& label) {
    if (engine.glFailure().empty()) {
        if (label) label->setHidden(true);
        return false;
    }
    if (!label) {
        // As the post form shows a clip it could not make: light grey,
        // centred, on what stays of the picture.
        label = std::make_shared<Label>(Rect(0, 0, preview.width(), 40));
        label->setBackgroundColor(Color::clearColor());
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(Color::lightGrayColor());
        label->setFont(Font::systemFont(17));
        label->setText(text);
    }
    label->setCenter(Point{preview.midX(), preview.midY()});
    label->setHidden(false);
    if (label->superview().get() != &area) area.addSubview(label);
    else area.bringSubviewToFront(label.get());
    return true;
}

}  // namespace qv
