#pragma once
// The photos-to-video preview: the 4 to 6 photos the user picked, animated
// as one 10-second image group by a photo-album theme (resource type 201) on
// the shared engine's live preview, with the themes in an effect row below.
// Confirming renders the timeline into a new record folder under the bar
// overlay and opens the editing screen on the file, with a post of 10
// seconds that carries the activity's label when the photos were picked for
// an activity.
//
// The photo pickers create it, set selectedImageArray (and activityModel
// when they carry one) and push it onto their own navigation stack.
#include <memory>
#include <string>
#include <vector>

#include "app/editing/LEThemeScroller.h"
#include "app/engine/LEAnimeEngine.h"
#include "platform/base/Json.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ActivityModel;
class Button;
class Image;
class ImageView;
class Label;
class ProgressHUD;
class VideoProcessViewController;
struct Notification;

class EmotionPreViewController : public ViewController,
                                 public RuntimeDelegate,
                                 public ProgressDelegate,
                                 public LEThemeScrollerDelegate,
                                 public AlertViewDelegate {
public:
    // The photo-album themes' resource type.
    static constexpr int kAlbumResourceType = 201;
    // Every clip made of photos lasts this long.
    static constexpr double kPhotoMovieLength = 10.0;
    // The alert a failed render ends with; its one button leaves as back does.
    static constexpr const char* kRenderFailedText = "视频文件出现未知错误";
    static constexpr const char* kRenderFailedButton = "确定";
    static constexpr int kRenderFailedAlertTag = 3721;
    // The text in place of the preview when the engine can draw nothing.
    static constexpr const char* kPreviewFailedText = kRenderFailedText;
    // The label type of an activity on a post.
    static constexpr int kActivityLabelType = 2;

    EmotionPreViewController();
    ~EmotionPreViewController() override;
    std::string className() const override { return "EmotionPreViewController"; }
    bool prefersStatusBarHidden() const override { return true; }

    // Set by the picker before the screen is shown: the photos in the order
    // picked, and the activity the clip is made for (none otherwise).
    std::vector<std::shared_ptr<Image>> selectedImageArray;
    std::shared_ptr<ActivityModel> activityModel;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The effect row's choice: applies the theme at the index.
    void didChooseThemeIndex(int64_t index, LEThemeScroller& sender) override;
    // The engine's delegates and its end-of-render notifications.
    void reachedEnd() override;
    void encodingProgress(float percent) override;
    void convertFinished(const Notification& notification);
    void convertFailed(const Notification& notification);
    // The failure alert's button.
    void clickedButtonAtIndex(AlertView& alert, int index) override;

    // The top bar's buttons.
    void stackBackAction();
    void confirmAction();

    // State, for the screens around it and for tests.
    const Json& albumEffectArray() const { return albumEffectArray_; }
    int64_t albumIndex() const { return albumIndex_; }
    const std::string& outputPath() const { return outputPath_; }
    const std::shared_ptr<ProgressHUD>& HUD() const { return HUD_; }
    const std::shared_ptr<LEThemeScroller>& emotionScroller() const { return emotionScroller_; }
    const std::shared_ptr<View>& mainView() const { return mainView_; }
    const std::shared_ptr<View>& bottomView() const { return bottomView_; }
    const std::shared_ptr<Label>& previewTitleLab() const { return previewTitleLab_; }
    // The failure text over the preview; none until the engine failed to draw.
    const std::shared_ptr<Label>& previewFailureLab() const { return previewFailureLab_; }
    const std::shared_ptr<Button>& nextButton() const { return nextButton_; }
    const std::shared_ptr<Button>& backButton() const { return backButton_; }
    double previewNavibarHeight() const { return previewNavibarHeight_; }
    // The editor that the last finished render opened.
    std::shared_ptr<VideoProcessViewController> editor() const { return editor_.lock(); }

private:
    LEAnimeEngine& engine() const;
    void hideOverlay();
    void releaseEngine();
    // Shows the failure text in place of the preview when the engine can
    // draw nothing; true when it does.
    bool showsPreviewFailure();

    Json albumEffectArray_ = Json::array();
    int64_t albumIndex_ = 0;
    std::string outputPath_;
    bool rendering_ = false;
    std::shared_ptr<LEThemeScroller> emotionScroller_;
    std::shared_ptr<ProgressHUD> HUD_;
    std::shared_ptr<View> mainView_;
    std::shared_ptr<View> bottomView_;
    std::shared_ptr<ImageView> topBarFinish_;
    std::shared_ptr<Label> previewTitleLab_;
    std::shared_ptr<Label> previewFailureLab_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<Button> nextButton_;
    double previewNavibarHeight_ = 44.0;
    std::weak_ptr<VideoProcessViewController> editor_;
    ObserverToken finishedObserver_;
    ObserverToken failedObserver_;
};

}  // namespace qv
