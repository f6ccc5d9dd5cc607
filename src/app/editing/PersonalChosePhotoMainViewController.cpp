#include "app/editing/PersonalChosePhotoMainViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

namespace qv {

PersonalChosePhotoMainViewController::PersonalChosePhotoMainViewController() = default;

void PersonalChosePhotoMainViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::whiteColor());
    auto back = std::make_shared<Button>(Rect{0, 0, 44, 44});
    back->setImage(Image::named("navi_backbtn_normal"), ControlStateNormal);
    back->setImage(Image::named("navi_backbtn_down"), ControlStateHighlighted);
    std::weak_ptr<ViewController> weak = weak_from_this();
    back->addAction(ControlEventTouchUpInside, [weak](Control& sender) {
        if (auto self = std::static_pointer_cast<PersonalChosePhotoMainViewController>(weak.lock()))
            self->backButtonPressed(sender);
    });
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(back));
}

void PersonalChosePhotoMainViewController::backButtonPressed(Control&) {
    std::shared_ptr<ViewController> presented = navigationController();
    if (!presented || !presented->presentingViewController()) presented = shared_from_this();
    presented->dismissViewController(true);
}

}  // namespace qv
