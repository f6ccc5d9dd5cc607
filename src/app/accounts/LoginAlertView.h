#pragma once
// The login chooser: a white panel with the title, the two large entries
// (messenger, phone number) with captions, the second title and the three
// small entries (Weibo, WeChat, QQ). Sizes follow the screen width only.
#include <memory>
#include <vector>

#include "app/accounts/LoginAlertViewDelegate.h"
#include "platform/ui/View.h"

namespace qv {

class Button;
class Control;
class Label;

class LoginAlertView : public View {
public:
    static constexpr int kTagBase = 10000;
    static constexpr int kEntryQuelmo = 0;
    static constexpr int kEntryPhone = 1;
    static constexpr int kEntryWeibo = 2;
    static constexpr int kEntryWeixin = 3;
    static constexpr int kEntryQQ = 4;
    static constexpr const char* kTitle = "Quelmo视频登录";
    static constexpr const char* kOtherWays = "选择其他登录方式";

    // The size the gate gives the chooser on a screen of that width.
    static Size sizeForScreenWidth(double width);

    static std::shared_ptr<LoginAlertView> initWithFrame(const Rect& frame);
    explicit LoginAlertView(const Rect& frame);
    std::string className() const override { return "LoginAlertView"; }

    // The WeChat rule: its entry shows only when WeChat is installed; the
    // small entries stay centred either way.
    void setbuttonStatus();
    void buttonClick(Control& sender);
    void buttonCancelClick(Control& sender);

    const std::vector<std::shared_ptr<Button>>& marrayButtons() const { return marrayButtons_; }
    const std::vector<std::shared_ptr<Label>>& marrayLabels() const { return marrayLabels_; }
    void setDelegate(std::weak_ptr<LoginAlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    void drawMainUI();
    double scale() const;
    // Centre x of a small entry in slot k (0, 0.5, 1, 1.5 or 2).
    double smallSlotX(double slot) const;

    std::vector<std::shared_ptr<Button>> marrayButtons_;
    std::vector<std::shared_ptr<Label>> marrayLabels_;
    std::weak_ptr<LoginAlertViewDelegate> delegate_;
};

}  // namespace qv
