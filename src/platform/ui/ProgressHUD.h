#pragma once
// The toast and progress overlay: a dark rounded box in the middle of the
// key window with an indicator and a text. One is shown at a time: showing
// one replaces the one on screen. Progress overlays block touches until the
// next toast or dismiss(); toasts let touches through and go away by
// themselves after kToastDuration.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class Label;

enum class ProgressHUDMode {
    Indeterminate = 0,             // spinner
    Determinate = 1,               // pie
    DeterminateHorizontalBar = 2,  // bar indicator
    AnnularDeterminate = 3,        // ring
    CustomView = 4,                // the custom view (success and error icons)
    Text = 5,                      // text only
    Circle = 6,                    // liquid-fill circle indicator
};

// An indicator view that shows the overlay's progress.
class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    virtual void setProgress(float progress) = 0;
    // Progress with the caller's own wording; only bar indicators take it.
    virtual void setProgress(float progress, const std::string& text) {
        (void)text;
        setProgress(progress);
    }
};

class ProgressHUD : public View {
public:
    static constexpr double kToastDuration = 1.5;

    // The kinds the screens use.
    static std::shared_ptr<ProgressHUD> showProgress(const std::string& text = "");
    // A progress overlay without its mask: touches reach the screen under
    // it; it stays until the next toast or dismiss().
    static std::shared_ptr<ProgressHUD> showProgressWithoutMask(const std::string& text = "");
    static std::shared_ptr<ProgressHUD> showSuccess(const std::string& text);
    static std::shared_ptr<ProgressHUD> showError(const std::string& text);
    static std::shared_ptr<ProgressHUD> showText(const std::string& text);
    // The network-error toast: the error icon with the text.
    static std::shared_ptr<ProgressHUD> showNetworkError(const std::string& text);
    // A blocking overlay of any mode (bar and circle modes take progress).
    static std::shared_ptr<ProgressHUD> show(ProgressHUDMode mode, const std::string& text = "");
    // Whether an overlay or toast is shown; closing the shown one.
    static bool isVisible();
    static void dismiss();
    static std::shared_ptr<ProgressHUD> current();
    // Lets a mode use another indicator view (it should implement
    // ProgressIndicator to receive progress).
    static void setIndicatorFactory(ProgressHUDMode mode, std::function<std::shared_ptr<View>()> factory);

    ProgressHUD();
    std::string className() const override { return "ProgressHUD"; }

    ProgressHUDMode mode() const { return mode_; }
    void setMode(ProgressHUDMode mode);
    const std::string& labelText() const { return text_; }
    void setLabelText(const std::string& text);
    const std::string& detailsLabelText() const { return details_; }
    void setDetailsLabelText(const std::string& text);
    float progress() const { return progress_; }
    void setProgress(float progress);
    // Progress and text together: a bar indicator shows the text itself.
    void setProgress(float progress, const std::string& text);
    std::shared_ptr<View> indicator() const { return indicator_; }
    void setCustomView(std::shared_ptr<View> view);
    // Blocking overlays take every touch on the window.
    bool blocksTouches() const { return isUserInteractionEnabled(); }
    // Hides this overlay now or after a delay on the main run loop.
    void hide(double afterDelay = 0);
    bool isShown() const { return shown_; }
    std::optional<std::string> displayedText() const override;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    static std::shared_ptr<ProgressHUD> present(ProgressHUDMode mode, const std::string& text, bool blocking,
                                                std::shared_ptr<View> custom);
    void rebuildIndicator();
    Rect box_;
    ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
    std::string text_, details_;
    float progress_ = 0;
    std::shared_ptr<View> indicator_;
    std::shared_ptr<View> custom_;
    std::shared_ptr<Label> label_, detailsLabel_;
    unsigned generation_ = 0;
    bool shown_ = false;
};

}  // namespace qv
