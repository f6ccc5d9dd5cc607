/*
 * Shows a single box over the key window with an indicator and up to two texts, and carries out
 * the toast functions. The static show functions all go through present, which dismisses the
 * former HUD, builds a new one and keeps it in a shared slot. rebuildIndicator picks the indicator
 * from a registered factory, the custom view or the built-in kinds, and progress reaches it
 * through ProgressIndicator. layoutSubviews works out the box that drawRect then paints. Timed
 * hides carry a generation number, so one that has been overtaken does nothing.
 */
#include "platform/ui/ProgressHUD.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/base/MainQueue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

// The slot owns the HUD on show and is empty when there is none. It is returned by reference so
// that present can fill it and hide can clear it.
std::shared_ptr<ProgressHUD>& shownHud() {
    static auto* hud = new std::shared_ptr<ProgressHUD>();  // never destroyed: lives until the process ends
    return *hud;
}

// An entry here takes the place of the built-in indicator for its mode.
std::map<ProgressHUDMode, std::function<std::shared_ptr<View>()>>& factories() {
    static auto* f =
        new std::map<ProgressHUDMode,
                     std::function<std::shared_ptr<View>()>>();  // never destroyed: lives until the process ends
    return *f;
}

enum class Icon { Success, Error };

// The check mark and the error mark of the success and error toasts.
class IconView : public View {
public:
    explicit IconView(Icon icon) : View(Rect(0, 0, 37, 37)), icon_(icon) { setOpaque(false); }
    std::string className() const override { return icon_ == Icon::Success ? "SuccessIcon" : "ErrorIcon"; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        ctx.setStrokeColor(Color::whiteColor());
        ctx.setLineWidth(2.5);
        // The circle is set in by 2 because half of the 2.5 line, 1.25, falls outside it and has
        // to stay within the 37 point square.
        ctx.strokeEllipse(Rect(2, 2, 33, 33));
        ctx.beginPath();
        if (icon_ == Icon::Success) {
            ctx.moveTo({10, 19});
            ctx.lineTo({16, 25});
            ctx.lineTo({27, 12});
        } else {
            ctx.moveTo({12, 12});
            ctx.lineTo({25, 25});
            // A second moveTo keeps the two strokes of the cross from being joined.
            ctx.moveTo({25, 12});
            ctx.lineTo({12, 25});
        }
        ctx.strokePath();
    }

private:
    Icon icon_;
};

// The built-in determinate indicators: pie, ring, bar and liquid circle.
class BuiltinIndicator : public View, public ProgressIndicator {
public:
    // The size chosen here matters later: layoutSubviews takes the indicator's frame as its wanted
    // size.
    explicit BuiltinIndicator(ProgressHUDMode mode)
        : View(mode == ProgressHUDMode::DeterminateHorizontalBar ? Rect(0, 0, 120, 20) : Rect(0, 0, 37, 37)),
          mode_(mode) {
        setOpaque(false);
    }
    std::string className() const override { return "ProgressIndicator"; }
    bool drawsContent() const override { return true; }
    void setProgress(float p) override {
        // Values outside the range draw as empty or full, so 1.4 looks like 1.
        progress_ = std::clamp(p, 0.0f, 1.0f);
        setNeedsDisplay();
    }
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        Rect b = bounds();
        ctx.setStrokeColor(Color::whiteColor());
        ctx.setFillColor(Color::whiteColor());
        ctx.setLineWidth(2);
        if (mode_ == ProgressHUDMode::DeterminateHorizontalBar) {
            ctx.beginPath();
            ctx.addRoundedRect(b.insetBy(1, 5), 5);
            ctx.strokePath();
            ctx.beginPath();
            // At half progress a bar 120 wide is filled for (120 - 6) * 0.5 = 57 points, 6 high,
            // inside the outline.
            ctx.addRoundedRect(Rect(b.x() + 3, b.y() + 7, (b.width() - 6) * progress_, b.height() - 14), 3);
            ctx.fillPath();
            return;
        }
        Point c{b.midX(), b.midY()};
        double r = std::min(b.width(), b.height()) / 2 - 2;
        ctx.strokeEllipse(Rect(c.x - r, c.y - r, 2 * r, 2 * r));
        if (mode_ == ProgressHUDMode::Circle) {
            // Filled from the bottom like a glass.
            double h = 2 * r * progress_;
            ctx.saveState();
            // The whole circle is filled but clipped to its lowest part. With r = 16.5 and
            // progress 0.25 the clip is 8.25 high. The saved state is restored so that the clip
            // does not outlive this step.
            ctx.clipToRect(Rect(c.x - r, c.y + r - h, 2 * r, h));
            ctx.fillEllipse(Rect(c.x - r, c.y - r, 2 * r, 2 * r));
            ctx.restoreState();
            return;
        }
        ctx.beginPath();
        if (mode_ == ProgressHUDMode::AnnularDeterminate) {
            // The arc starts at the top, -pi/2, and grows with progress; at 0.25 it ends at angle
            // 0, the right-hand side.
            ctx.addArc(c, r - 3, -M_PI / 2, -M_PI / 2 + 2 * M_PI * progress_, true);
            ctx.setLineWidth(4);
            ctx.strokePath();
        } else {
            // Starting at the centre and closing the path turns the arc into a slice of pie.
            ctx.moveTo(c);
            ctx.addArc(c, r - 2, -M_PI / 2, -M_PI / 2 + 2 * M_PI * progress_, true);
            ctx.closePath();
            ctx.fillPath();
        }
    }

private:
    ProgressHUDMode mode_;
    float progress_ = 0;
};

}  // namespace

void ProgressHUD::setIndicatorFactory(ProgressHUDMode mode, std::function<std::shared_ptr<View>()> factory) {
    // An empty factory brings the built-in indicator back. A HUD that already exists keeps the
    // indicator it has until its next rebuildIndicator.
    if (factory) factories()[mode] = std::move(factory);
    else factories().erase(mode);
}

ProgressHUD::ProgressHUD() : View(Screen::mainScreen().bounds()) {
    // The view covers the screen but paints only the box, so what lies behind must show through.
    setOpaque(false);
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    label_ = std::make_shared<Label>();
    label_->setFont(Font::boldSystemFont(16));
    label_->setTextColor(Color::whiteColor());
    label_->setTextAlignment(TextAlignment::Center);
    label_->setNumberOfLines(0);
    detailsLabel_ = std::make_shared<Label>();
    detailsLabel_->setFont(Font::boldSystemFont(12));
    detailsLabel_->setTextColor(Color::whiteColor());
    detailsLabel_->setTextAlignment(TextAlignment::Center);
    detailsLabel_->setNumberOfLines(0);
    addSubview(label_);
    addSubview(detailsLabel_);
    rebuildIndicator();
}

void ProgressHUD::setMode(ProgressHUDMode mode) {
    mode_ = mode;
    rebuildIndicator();
}

void ProgressHUD::setCustomView(std::shared_ptr<View> view) {
    custom_ = std::move(view);
    // In other modes the view is only stored and appears once the mode is switched to CustomView.
    if (mode_ == ProgressHUDMode::CustomView) rebuildIndicator();
}

void ProgressHUD::rebuildIndicator() {
    // The old indicator must leave the view tree before its pointer is dropped, or it would stay
    // on screen beside the new one.
    if (indicator_) indicator_->removeFromSuperview();
    indicator_.reset();
    auto made = factories().find(mode_);
    // Factories are asked first, for every mode, so one registered for Text or CustomView wins as
    // well.
    if (made != factories().end()) {
        indicator_ = made->second();
    } else {
        switch (mode_) {
            case ProgressHUDMode::Indeterminate: {
                auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
                spinner->startAnimating();
                indicator_ = spinner;
                break;
            }
            case ProgressHUDMode::CustomView: indicator_ = custom_; break;
            case ProgressHUDMode::Text: break;
            default: indicator_ = std::make_shared<BuiltinIndicator>(mode_); break;
        }
    }
    if (indicator_) {
        // A new indicator takes over the progress set so far, so changing the mode does not lose
        // it. Views that do not implement ProgressIndicator are passed over.
        if (auto* p = dynamic_cast<ProgressIndicator*>(indicator_.get())) p->setProgress(progress_);
        addSubview(indicator_);
    }
    setNeedsLayout();
}

void ProgressHUD::setLabelText(const std::string& text) {
    text_ = text;
    label_->setText(text);
    setNeedsLayout();
}

void ProgressHUD::setDetailsLabelText(const std::string& text) {
    details_ = text;
    detailsLabel_->setText(text);
    setNeedsLayout();
}

void ProgressHUD::setProgress(float progress) {
    // Stored even without a matching indicator, so that a later rebuild can apply it.
    progress_ = progress;
    if (auto* p = dynamic_cast<ProgressIndicator*>(indicator_.get())) p->setProgress(progress);
}

void ProgressHUD::setProgress(float progress, const std::string& text) {
    progress_ = progress;
    if (auto* p = dynamic_cast<ProgressIndicator*>(indicator_.get())) {
        // Only the horizontal bar gets the text. It is not stored, so a rebuilt indicator receives
        // the number alone.
        if (mode_ == ProgressHUDMode::DeterminateHorizontalBar) p->setProgress(progress, text);
        else p->setProgress(progress);
    }
}

std::optional<std::string> ProgressHUD::displayedText() const {
    // The newline appears only between two texts that are both there; with neither, the result is
    // nullopt.
    if (text_.empty() && details_.empty()) return std::nullopt;
    if (details_.empty()) return text_;
    if (text_.empty()) return details_;
    return text_ + "\n" + details_;
}

void ProgressHUD::layoutSubviews() {
    Rect b = bounds();
    // On a view 320 wide the texts may take 240, which leaves 20 inside the box and 20 outside it
    // on both sides.
    const double margin = 20, maxWidth = b.width() - 4 * margin;
    Size is = indicator_ ? indicator_->frame().size : Size{0, 0};
    Size ls = text_.empty() ? Size{0, 0} : label_->sizeThatFits({maxWidth, 0});
    Size ds = details_.empty() ? Size{0, 0} : detailsLabel_->sizeThatFits({maxWidth, 0});
    double w = std::max({is.width, ls.width, ds.width}) + 2 * margin;
    double gap = 4;
    double h = is.height + ls.height + ds.height + 2 * margin;
    // A gap counts only between parts that take up height. An indicator of 37 and a label of 20
    // give 37 + 20 + 40 + 4 = 101.
    if (is.height > 0 && ls.height > 0) h += gap;
    if (ds.height > 0 && (is.height > 0 || ls.height > 0)) h += gap;
    if (mode_ != ProgressHUDMode::Text) {
        // With an indicator mode the box is at least as wide as it is high: a 30 point label
        // beside the numbers above would give 77, which is raised to 101. Plain text keeps its
        // flat shape.
        w = std::max(w, h);
        h = std::max(h, 0.0);
    }
    const Rect box(std::round((b.width() - w) / 2), std::round((b.height() - h) / 2), w, h);
    // Layout can run without moving the box, and then no redraw is needed.
    if (box != box_) {
        box_ = box;
        setNeedsDisplay();
    }
    double y = box_.y() + margin;
    if (indicator_) {
        indicator_->setFrame({b.midX() - is.width / 2, y, is.width, is.height});
        y += is.height + (ls.height > 0 ? gap : 0);
    }
    label_->setFrame({b.midX() - ls.width / 2, y, ls.width, ls.height});
    // Uses the same gap rules as the height above, so the bottom margin comes out right. Without a
    // label this is the gap between indicator and details.
    y += ls.height + (ds.height > 0 ? gap : 0);
    detailsLabel_->setFrame({b.midX() - ds.width / 2, y, ds.width, ds.height});
}

void ProgressHUD::drawRect(GraphicsContext& ctx, const Rect&) {
    ctx.setFillColor(Color::withWhite(0, 0.8));
    ctx.beginPath();
    // box_ comes from layoutSubviews, so layout has to run before the box can be drawn in its
    // place.
    ctx.addRoundedRect(box_, 10);
    ctx.fillPath();
}

// blocking decides two things at once: whether the HUD takes touches, and whether it stays until
// dismissed or hides itself after kToastDuration.
std::shared_ptr<ProgressHUD> ProgressHUD::present(ProgressHUDMode mode, const std::string& text, bool blocking,
                                                  std::shared_ptr<View> custom) {
    dismiss();
    auto hud = std::make_shared<ProgressHUD>();
    // Set before setMode, which builds the indicator and needs the custom view by then.
    if (custom) hud->custom_ = std::move(custom);
    hud->setMode(mode);
    hud->setLabelText(text);
    hud->setUserInteractionEnabled(blocking);
    hud->shown_ = true;
    // Without a key window the HUD is attached nowhere, yet it still fills the slot and counts as
    // visible.
    if (auto w = Window::keyWindow()) {
        hud->setFrame(w->bounds());
        w->addSubview(hud);
    }
    // This reference keeps the HUD alive when no window holds it, as the hide timer has only a
    // weak one.
    shownHud() = hud;
    if (!blocking) hud->hide(kToastDuration);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showProgress(const std::string& text) {
    return present(ProgressHUDMode::Indeterminate, text, true, nullptr);
}
std::shared_ptr<ProgressHUD> ProgressHUD::showProgressWithoutMask(const std::string& text) {
    // Passes true so that no timed hide is started, and only afterwards lets touches through.
    auto hud = present(ProgressHUDMode::Indeterminate, text, true, nullptr);
    hud->setUserInteractionEnabled(false);
    return hud;
}
std::shared_ptr<ProgressHUD> ProgressHUD::show(ProgressHUDMode mode, const std::string& text) {
    return present(mode, text, true, nullptr);
}
std::shared_ptr<ProgressHUD> ProgressHUD::showSuccess(const std::string& text) {
    return present(ProgressHUDMode::CustomView, text, false, std::make_shared<IconView>(Icon::Success));
}
std::shared_ptr<ProgressHUD> ProgressHUD::showError(const std::string& text) {
    return present(ProgressHUDMode::CustomView, text, false, std::make_shared<IconView>(Icon::Error));
}
std::shared_ptr<ProgressHUD> ProgressHUD::showNetworkError(const std::string& text) { return showError(text); }
std::shared_ptr<ProgressHUD> ProgressHUD::showText(const std::string& text) {
    return present(ProgressHUDMode::Text, text, false, nullptr);
}

bool ProgressHUD::isVisible() { return shownHud() && shownHud()->shown_; }

std::shared_ptr<ProgressHUD> ProgressHUD::current() { return isVisible() ? shownHud() : nullptr; }

void ProgressHUD::dismiss() {
    // The local copy holds the HUD while hide empties the slot.
    if (auto hud = shownHud()) hud->hide(0);
}

void toast::showText(const std::string& text) { ProgressHUD::showText(text); }
void toast::showNetworkError(const std::string& text) { ProgressHUD::showNetworkError(text); }
void toast::showSuccess(const std::string& text) { ProgressHUD::showSuccess(text); }
void toast::showError(const std::string& text) { ProgressHUD::showError(text); }
void toast::showProgress(const std::string& text) { ProgressHUD::showProgress(text); }
bool toast::isVisible() { return ProgressHUD::isVisible(); }
void toast::dismiss() { ProgressHUD::dismiss(); }
std::optional<std::string> toast::shownText() {
    // current gives nullptr once hide has run, so a dismissed toast has no text to report.
    auto hud = ProgressHUD::current();
    if (!hud) return std::nullopt;
    return hud->labelText();
}

void ProgressHUD::hide(double afterDelay) {
    // Each call makes earlier timers stale. If a timed hide takes number 1 and another call raises
    // it to 2, the first timer finds 1 and 2 unequal and does nothing, so a later hide can also
    // extend the time.
    ++generation_;
    if (afterDelay > 0) {
        // Weak, so that a waiting timer does not keep a dismissed HUD in memory.
        std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
        unsigned gen = generation_;
        dispatchAfter(afterDelay, [weak, gen] {
            if (auto self = weak.lock(); self && self->generation_ == gen) self->hide(0);
        });
        return;
    }
    shown_ = false;
    // Leaving the superview and clearing the slot can drop the last owners, so this one holds the
    // object until the method returns.
    auto keep = weak_from_this().lock();
    removeFromSuperview();
    // A late hide of an older HUD must not clear the slot of the one that replaced it.
    if (shownHud().get() == this) shownHud().reset();
}

}  // namespace qv
