#include "app/accounts/LoginEngine.h"

#include "app/core/AppSetting.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {
constexpr double kEntrySize = 48;
constexpr double kEntryGap = 10;
constexpr double kPanelHeight = 120;
}  // namespace

const std::vector<int>& LoginEngine::loginKinds() {
    static const std::vector<int> kinds{LoginType_Quelmo, LoginType_Phone, LoginType_WeiBo, LoginType_QQ,
                                        LoginType_WeiXin};
    return kinds;
}

LoginEngine& LoginEngine::shareInstance() {
    static LoginEngine* instance = new LoginEngine();
    return *instance;
}

void LoginEngine::showLoginAlertFrom(const std::shared_ptr<ViewController>& presenting, Completion success) {
    presenting_ = presenting;
    success_ = std::move(success);
    dismissLoginAlert();
    auto window = Window::keyWindow();
    if (!window) return;

    // A dimmed cover over the whole window with the entries on a panel at
    // the bottom; a tap on the cover outside the panel closes the chooser.
    Rect bounds = window->bounds();
    auto cover = std::make_shared<View>(bounds);
    auto backdrop = std::make_shared<Button>(bounds);
    backdrop->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    backdrop->addAction(ControlEventTouchUpInside, [](Control&) { LoginEngine::shareInstance().dismissLoginAlert(); });
    cover->addSubview(backdrop);
    auto panel = std::make_shared<View>(Rect{0, bounds.height() - kPanelHeight, bounds.width(), kPanelHeight});
    panel->setBackgroundColor(Color::whiteColor());
    const auto& kinds = loginKinds();
    double rowWidth = kinds.size() * kEntrySize + (kinds.size() - 1) * kEntryGap;
    double x = (bounds.width() - rowWidth) / 2;
    for (int kind : kinds) {
        auto entry = std::make_shared<Button>(Rect{x, (kPanelHeight - kEntrySize) / 2, kEntrySize, kEntrySize});
        entry->setTag(kind);
        entry->setBackgroundColor(Color::rgb255(228, 230, 233));
        entry->layer()->setCornerRadius(kEntrySize / 2);
        panel->addSubview(entry);
        x += kEntrySize + kEntryGap;
    }
    cover->addSubview(panel);
    window->addSubview(cover);
    alertView_ = cover;
}

void LoginEngine::dismissLoginAlert() {
    if (alertView_) alertView_->removeFromSuperview();
    alertView_.reset();
}

bool LoginEngine::isLoginAlertShown() const { return alertView_ && alertView_->window() != nullptr; }

}  // namespace qv
