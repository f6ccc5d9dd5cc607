#pragma once
// The music picker's range slider: a dark strip standing for the whole song,
// a start and an end handle, the pink range bar between them (dragged as a
// whole), the two "mm:ss" labels above and a progress line inside the bar.
// Handle positions are points; the range is read in seconds. Ranges of
// exactly minGap or maxGap seconds (when set) are refused: the range stays
// strictly longer than the one and shorter than the other.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class AudioRangeSlider;
class ImageView;
class Label;
class PanGestureRecognizer;

class AudioRangeSliderDelegate {
public:
    virtual ~AudioRangeSliderDelegate() = default;
    // After every step of a drag, and once more when the drag ends; seconds.
    virtual void videoRangeDidChange(AudioRangeSlider&, double /*leftPosition*/, double /*rightPosition*/) {}
    virtual void videoRangeDidGestureStateEnded(AudioRangeSlider&, double /*leftPosition*/, double /*rightPosition*/) {}
};

class AudioRangeSlider : public View {
public:
    // The handles' inset from the slider's edges (11 x 23/30) and their size.
    static constexpr double kInset = 11.0 * 23.0 / 30.0;
    static constexpr double kThumbWidth = 25;
    static constexpr double kThumbHeight = 30;

    static std::shared_ptr<AudioRangeSlider> initWithFrame(const Rect& frame, const std::string& videoUrl);
    explicit AudioRangeSlider(const Rect& frame = {});
    std::string className() const override { return "AudioRangeSlider"; }

    // Seconds as the labels show them: rounded, "mm:ss".
    static std::string timeToStr(double seconds);

    void setDelegate(std::weak_ptr<AudioRangeSliderDelegate> delegate) { delegate_ = std::move(delegate); }

    void setStartTime(double seconds);
    void setEndTime(double seconds);
    double startTime() const { return startTime_; }
    double endTime() const { return endTime_; }
    void setDurationSeconds(double seconds) { durationSeconds_ = seconds; }
    double durationSeconds() const { return durationSeconds_; }
    // Each also puts the handles at the song's ends.
    void setMinGap(float seconds);
    void setMaxGap(float seconds);
    float minGap() const { return minGap_; }
    float maxGap() const { return maxGap_; }
    // Stores the value and moves the progress line on by 0.1 s of song.
    void setProgress(double value);
    double progress() const { return progress_; }
    void defaultInitProgressView();

    // The range in seconds.
    double leftPosition() const;
    double rightPosition() const;
    // The handles' places in points (their left edges).
    void setLeftPosition(double points) {
        leftPoints_ = points;
        setNeedsLayout();
    }
    void setRightPosition(double points) {
        rightPoints_ = points;
        setNeedsLayout();
    }
    double leftPoints() const { return leftPoints_; }
    double rightPoints() const { return rightPoints_; }
    double slider_width() const { return sliderWidth_; }
    const std::string& videoUrl() const { return videoUrl_; }

    void layoutSubviews() override;

    // The views, for the picker and tests.
    const std::shared_ptr<ImageView>& leftThumb() const { return leftThumb_; }
    const std::shared_ptr<ImageView>& rightThumb() const { return rightThumb_; }
    const std::shared_ptr<View>& centerView() const { return centerView_; }
    const std::shared_ptr<Label>& startTimeLb() const { return startTimeLb_; }
    const std::shared_ptr<Label>& endTimeLb() const { return endTimeLb_; }
    const std::shared_ptr<View>& progressLine() const { return progressLine_; }
    const std::shared_ptr<View>& progressBg() const { return progressBg_; }

    // A drag by t points of one of the three parts, as a pan step would
    // move it (true when the positions changed).
    enum class Part { Left, Right, Range };
    bool moveBy(Part part, double t);

private:
    void build(const std::string& videoUrl);
    void handlePan(Part part, PanGestureRecognizer& pan);
    double secondsAt(double left, double right, bool end) const;
    bool gapRefused(double start, double end) const;
    void resetPositions();

    std::weak_ptr<AudioRangeSliderDelegate> delegate_;
    double leftPoints_ = 0;
    double rightPoints_ = 0;
    double sliderWidth_ = 0;
    double durationSeconds_ = 0;
    float minGap_ = 0;
    float maxGap_ = 0;
    double startTime_ = 0;
    double endTime_ = 0;
    double progress_ = 0;
    std::string videoUrl_;
    std::shared_ptr<ImageView> leftThumb_, rightThumb_;
    std::shared_ptr<View> centerView_, selectTimeView_, progressLine_, progressBg_, track_;
    std::shared_ptr<Label> startTimeLb_, endTimeLb_;
};

}  // namespace qv
