#include "app/editing/VideoPickerController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace qv {
namespace {

// The first screen of the picker: the library's list.
class VideoPickerListViewController : public ViewController {
public:
    std::string className() const override { return "VideoPickerListViewController"; }
    void viewDidLoad() override { view()->setBackgroundColor(Color::whiteColor()); }
};

}  // namespace

VideoPickerController::VideoPickerController() : NavigationController(std::make_shared<VideoPickerListViewController>()) {
    auto back = std::make_shared<Button>(Rect{0, 0, 44, 44});
    back->setImage(Image::named("navi_backbtn_normal"), ControlStateNormal);
    back->setImage(Image::named("navi_backbtn_down"), ControlStateHighlighted);
    auto list = topViewController();
    std::weak_ptr<ViewController> weakList = list;
    back->addAction(ControlEventTouchUpInside, [weakList](Control&) {
        auto shown = weakList.lock();
        if (auto picker = std::dynamic_pointer_cast<VideoPickerController>(shown ? shown->navigationController() : nullptr))
            picker->cancel();
    });
    list->navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(back));
}

void VideoPickerController::cancel() {
    auto keep = shared_from_this();
    dismissViewController(true);
    if (auto d = pickerDelegate_.lock()) d->videoPickerControllerDidCancel(*this);
}

}  // namespace qv
