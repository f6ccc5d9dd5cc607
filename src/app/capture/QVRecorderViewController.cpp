#include "app/capture/QVRecorderViewController.h"

#include "app/data/QVStatistics.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

namespace qv {

QVRecorderViewController::QVRecorderViewController() = default;

void QVRecorderViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::blackColor());
    auto close = std::make_shared<Button>(Rect{0, 0, 44, 44});
    close->setImage(Image::named("camera_close_btn"), ControlStateNormal);
    close->setImage(Image::named("camera_close_btn_hl"), ControlStateHighlighted);
    std::weak_ptr<QVRecorderViewController> weak =
        std::static_pointer_cast<QVRecorderViewController>(shared_from_this());
    close->addAction(ControlEventTouchUpInside, [weak](Control& sender) {
        if (auto self = weak.lock()) self->closeButtonPressed(sender);
    });
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(close));
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100001");
}

void QVRecorderViewController::closeButtonPressed(Control&) {
    // The presented stack, or the screen itself when it was presented bare.
    std::shared_ptr<ViewController> presented = navigationController();
    if (!presented || !presented->presentingViewController()) presented = shared_from_this();
    presented->dismissViewController(true);
}

}  // namespace qv
