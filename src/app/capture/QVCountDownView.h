#pragma once
// The countdown before a hands-free recording: darkens what it covers and
// shows a number that grows and fades once a second, then tells its
// delegate and leaves its superview.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class Label;
class QVCountDownView;
class Timer;

class QVCountdownViewDelegate {
public:
    virtual ~QVCountdownViewDelegate() = default;
    virtual void countdownFinished(QVCountDownView& view) = 0;
};

class QVCountDownView : public View {
public:
    explicit QVCountDownView(const Rect& frame = {});
    ~QVCountDownView() override;
    std::string className() const override { return "QVCountDownView"; }

    // Rebuilds the overlay from the settings; call again after changing them.
    void updateAppearance();
    void layoutSubviews() override;
    // Counts from countdownFrom, one number a second.
    void start();
    // Ends the timer; a number's animation in flight still completes.
    void stop();
    // The timer's tick: the shown number grows 2.5 times and fades in 0.9 s.
    void animate();

    // Getters store and return the default when they find 0 or nothing.
    int32_t countdownFrom();
    void setCountdownFrom(int32_t from) { countdownFrom_ = from; }
    int32_t currentCountdownValue() const { return current_; }
    void setCurrentCountdownValue(int32_t value) { current_ = value; }
    float backgroundAlpha();
    void setBackgroundAlpha(float alpha) { backgroundAlpha_ = alpha; }
    Color countdownColor();
    void setCountdownColor(const Color& color) { countdownColor_ = color; }
    std::string fontName();
    void setFontName(std::string name) { fontName_ = std::move(name); }
    const std::string& finishText() const { return finishText_; }
    void setFinishText(std::string text) { finishText_ = std::move(text); }
    std::shared_ptr<QVCountdownViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QVCountdownViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<Timer>& timer() const { return timer_; }
    const std::shared_ptr<Label>& countdownLabel() const { return label_; }

private:
    void placeLabel();
    void numberFaded(bool finished);

    int32_t countdownFrom_ = 0;
    int32_t current_ = 0;
    float backgroundAlpha_ = 0;
    std::optional<Color> countdownColor_;
    std::string fontName_;
    std::string finishText_;
    std::weak_ptr<QVCountdownViewDelegate> delegate_;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<Label> label_;
};

}  // namespace qv
