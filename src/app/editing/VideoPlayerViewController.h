#pragma once
// The library import's trim and crop screen. A trim step (opened with a
// library asset) plays the video, lets the user choose at most 10 seconds on
// the range slider and copies that range without re-encoding into a new
// record folder; a trimmed file that is not 480x480 opens a crop step
// (opened with the trimmed file), where the user scrolls the picture under a
// square window and the square is rendered into a 480x480 clip in another
// record folder. The last step's output opens the editing screen.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/editing/VideoRangeSlider.h"
#include "platform/base/ObserverToken.h"
#include "platform/media/Player.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class ExportSession;
class ImageView;
class Label;
class LibraryAsset;
class PlayerLayer;
class VideoPlayerViewController;
struct Notification;

class VideoPlayerViewControllerDelegate {
public:
    virtual ~VideoPlayerViewControllerDelegate() = default;
    virtual void assetsPlayerViewControllerDidSelectAsset(VideoPlayerViewController&, const LibraryAsset&) {}
    virtual void assetsPlayerViewControllerDidDeselectAsset(VideoPlayerViewController&, const LibraryAsset&) {}
};

class VideoPlayerViewController : public ViewController, public ScrollViewDelegate, public VideoRangeSliderDelegate {
public:
    // The toast of a source that has no picture to crop.
    static constexpr const char* kNoVideoTrackText = "不支持的视频格式！";
    static constexpr const char* kProcessingText = "正在处理...";

    VideoPlayerViewController();
    ~VideoPlayerViewController() override;
    std::string className() const override { return "VideoPlayerViewController"; }

    // Set by the opener: the asset of a trim step, or the trimmed file of a crop step.
    std::shared_ptr<LibraryAsset> videoAsset;
    std::weak_ptr<VideoPlayerViewControllerDelegate> videoSelectDelegate;
    std::string trimdUrl;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Exports; the handler runs on the export's queue.
    using ExportHandler = std::function<void(std::shared_ptr<ExportSession>)>;
    void convertVideoToLowQuailtyWithInputURL(const std::string& input, const std::string& output,
                                              ExportHandler handler);
    void performWithAsset(const std::string& asset, float offsetX, float offsetY, const std::string& output,
                          ExportHandler handler);
    static int orientationForTrack(const std::string& asset);
    // An import that is refused or left leaves nothing behind: the record
    // folder made for `output` goes whole, unless a draft lists it.
    static void discardImportFolder(const std::string& output);
    static std::string timeToStr(double seconds);
    static std::string timeToStr(double start, double end);

    // Playback.
    void videoPlay();
    void videoStop();
    bool isPlaying() const;
    void playMethod() { videoPlay(); }
    void selfTap();
    void setViewHidden(bool hidden);
    void updateSliderViewFrame();
    void updateSliderViewFrame1();

    // Actions.
    void cancelButtonClicked();
    void selectButtonClicked();
    void playerItemDidReachEnd(const Notification& notification);
    void applicationWillResignActive();
    void applicationDidBecomeActive();

    // The preview's scroll view.
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    // The range slider.
    void videoRangeDidChange(VideoRangeSlider& slider, double left, double right) override;
    void videoRangeDidGestureStateEnded(VideoRangeSlider& slider, double left, double right) override;

    // State, for tests and the screens around it.
    bool stepCrop() const { return stepCrop_; }
    const std::string& videoURL() const { return videoURL_; }
    double allTime() const { return allTime_; }
    double startTime() const { return startTime_; }
    double endTime() const { return endTime_; }
    double scaleFactor() const { return scaleFactor_; }
    double videoRangeSliderHeight() const { return videoRangeSliderHeight_; }
    double videoPreviewHeight() const { return videoPreviewHeight_; }
    const std::shared_ptr<Player>& videoPlayer() const { return videoPlayer_; }
    bool hasTimeObserver() const { return timeObserver_.has_value(); }
    const std::shared_ptr<ScrollView>& playViewScroller() const { return playViewScroller_; }
    const std::shared_ptr<View>& playView() const { return playView_; }
    const std::shared_ptr<ImageView>& playImage() const { return playImage_; }
    const std::shared_ptr<VideoRangeSlider>& rangeSlider() const { return mySAVideoRangeSlider_; }
    const std::shared_ptr<View>& sliderView() const { return sliderView_; }
    const std::shared_ptr<Label>& startTimeLb() const { return startTimeLb_; }
    const std::shared_ptr<Label>& selectTimeLb() const { return selectTimeLb_; }
    const std::shared_ptr<Label>& endTimeLb() const { return endTimeLb_; }
    const std::shared_ptr<Button>& selectButton() const { return selectButton_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }

private:
    void initPlayer();
    void initPlayContontainer();
    void setupVideoProgressView();
    void setupSliderView();
    void setupSelectTimeView();
    void setupTopButtons();
    void timeObserved();
    void placePlayhead(double t);
    void setLabels(double start, double end);
    void trimFinished(const std::shared_ptr<ExportSession>& session);
    void cropFinished(const std::shared_ptr<ExportSession>& session, const std::string& output);
    // A source this step cannot use: logged with why, its output folder
    // discarded, and the user told that the format is not supported.
    void refuseSource(const std::string& source, const std::string& why, const std::string& output);
    void openEditor(const std::string& output);
    // Tells the picker around this step of a record folder made for it.
    void noteImportOutput(const std::string& output);
    static void dismissOverlay();
    std::weak_ptr<VideoPlayerViewController> weakSelf();

    bool stepCrop_ = false;
    // The output handed to the next step (the crop step or the editor).
    std::string pushedOutput_;
    std::string videoURL_;
    double allTime_ = 0;
    double startTime_ = 0;
    double endTime_ = 0;
    double scaleFactor_ = 0;
    bool currentPlay_ = false;
    double videoRangeSliderHeight_ = 100;
    double videoPreviewHeight_ = 381;
    std::shared_ptr<Player> videoPlayer_;
    std::shared_ptr<PlayerItem> playerItem_;
    std::shared_ptr<PlayerLayer> previewPlayLayer_;
    std::optional<Player::TimeObserverToken> timeObserver_;
    std::shared_ptr<ScrollView> playViewScroller_;
    std::shared_ptr<View> playView_;
    std::shared_ptr<ImageView> playImage_;
    std::shared_ptr<VideoRangeSlider> mySAVideoRangeSlider_;
    std::shared_ptr<View> sliderView_;
    std::shared_ptr<View> selectTimeView_;
    std::shared_ptr<Label> startTimeLb_, selectTimeLb_, endTimeLb_;
    std::shared_ptr<ImageView> bottomToolBar_;
    std::shared_ptr<Button> cancelButton_, selectButton_;
    std::recursive_mutex lock_;
    ObserverToken resignObserver_, activeObserver_, endObserver_;
};

}  // namespace qv
