#pragma once
// The trim step's range control: a strip of thumbnails of a clip with two
// thumbs below it and a pink bar between them. Clips longer than 10 seconds
// get a strip wider than the control that scrolls, 10 seconds per control
// width. The range goes to the delegate as two times in seconds while a
// drag or scroll goes on and once more when it ends. Thumbnails are made on
// a global queue and handed to the main queue; the work stops, and touches
// nothing, once the control is gone.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace qv {

class AssetImageGenerator;
class ImageView;
class PanGestureRecognizer;
class VideoRangeSlider;

class VideoRangeSliderDelegate {
public:
    virtual ~VideoRangeSliderDelegate() = default;
    virtual void videoRangeDidChange(VideoRangeSlider&, double /*leftPosition*/, double /*rightPosition*/) {}
    virtual void videoRangeDidGestureStateEnded(VideoRangeSlider&, double /*leftPosition*/, double /*rightPosition*/) {}
};

class VideoRangeSlider : public View, public ScrollViewDelegate {
public:
    static constexpr double kCellWidth = 38;

    // Builds the control and starts loading thumbnails (needs a shared_ptr owner).
    static std::shared_ptr<VideoRangeSlider> initWithFrame(const Rect& frame, const std::string& videoUrl);
    ~VideoRangeSlider() override;
    std::string className() const override { return "VideoRangeSlider"; }

    void setDelegate(std::weak_ptr<VideoRangeSliderDelegate> delegate) { delegate_ = std::move(delegate); }
    void setMinGap(float seconds);
    void setMaxGap(float seconds);

    // The range in seconds.
    double leftPosition() const;
    double rightPosition() const;
    double offsetTime() const { return offsetTime_; }
    double durationSeconds() const { return durationSeconds_; }
    double slider_width() const { return sliderWidth_; }
    float scrollHeight() const { return scrollHeight_; }
    float minGap() const { return minGap_; }
    float maxGap() const { return maxGap_; }
    double leftThumbPosition() const { return leftPosition_; }
    double rightThumbPosition() const { return rightPosition_; }

    // Stops a glide of the strip where it is shown now and reports the range
    // shown as a gesture's end would; does nothing while the strip is still.
    void stopGlide();

    void delegateNotification();
    void handleLeftPan(PanGestureRecognizer& gesture);
    void handleRightPan(PanGestureRecognizer& gesture);
    void handleCenterPan(PanGestureRecognizer& gesture);

    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    void layoutSubviews() override;

    const std::shared_ptr<ScrollView>& bgView() const { return bgView_; }
    const std::shared_ptr<ImageView>& leftThumb() const { return leftThumb_; }
    const std::shared_ptr<ImageView>& rightThumb() const { return rightThumb_; }
    const std::shared_ptr<View>& centerView() const { return centerView_; }
    const std::shared_ptr<View>& leftMask() const { return leftMask_; }
    const std::shared_ptr<View>& rightMask() const { return rightMask_; }
    // The strip's cells, in time order.
    const std::vector<std::shared_ptr<ImageView>>& cells() const { return cells_; }
    // Cells whose thumbnail has arrived.
    int loadedThumbnails() const { return loaded_; }

    explicit VideoRangeSlider(const Rect& frame);

private:
    void build(const std::string& videoUrl);
    void getMovieFrame();
    // The time under a position with the current strip width and offset.
    double timeAt(double position, double margin) const;
    bool gapRejected(double left, double right) const;
    void updateOffset(ScrollView& scrollView);
    void notifyEnded();

    std::weak_ptr<VideoRangeSliderDelegate> delegate_;
    double leftPosition_ = 2;
    double rightPosition_ = 0;
    double offsetTime_ = 0;
    double durationSeconds_ = 0;
    double sliderWidth_ = 0;
    float scrollHeight_ = 50;
    float minGap_ = 0;
    float maxGap_ = 0;
    std::string videoUrl_;
    std::shared_ptr<AssetImageGenerator> imageGenerator_;
    std::shared_ptr<ScrollView> bgView_;
    std::shared_ptr<View> centerView_;
    std::shared_ptr<ImageView> leftThumb_, rightThumb_;
    std::shared_ptr<View> leftMask_, rightMask_;
    std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::shared_ptr<ImageView>> cells_;
    int loaded_ = 0;
};

}  // namespace qv
