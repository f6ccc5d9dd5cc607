#pragma once
// The editing screen: previews one square clip through the shared video
// engine and lets the user dress it with a theme or colour filter, a border
// or a placed watermark, background music and muting. The choices live in
// the effect choice (effectDic), kept in the post as JSON text. Confirming
// opens the post screen, which renders the final file while this screen
// relays the engine's progress and end to it; when the messenger asked for a
// clip, the screen renders (or reuses) the file itself and hands it back.
#include <memory>
#include <optional>
#include <string>

#include "app/editing/DecoratorDetailView.h"
#include "app/editing/IncidentalMusicViewController.h"
#include "app/editing/LEThemeTab.h"
#include "app/engine/LEAnimeEngine.h"
#include "platform/base/Json.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class Control;
class ImageCropView;
class ImageView;
class Label;
class PostModel;
class ProgressHUD;
class VideoProcessPostScreen;
struct Notification;

class VideoProcessViewController : public ViewController,
                                   public RuntimeDelegate,
                                   public ProgressDelegate,
                                   public LEThemeTabDelegate,
                                   public DecoratorDetailViewChoseDelegate,
                                   public IncidentalMusicDelegate {
public:
    // The text of the toast a failed render ends with.
    static constexpr const char* kRenderFailedText = "视频生成失败，请重试";
    // The text in place of the preview when the engine can draw nothing.
    static constexpr const char* kPreviewFailedText = "不支持的视频格式！";

    VideoProcessViewController();
    ~VideoProcessViewController() override;
    std::string className() const override { return "VideoProcessViewController"; }

    // Set by the opener before the screen is shown.
    std::string videoPath;
    std::shared_ptr<PostModel> postModel;
    bool isFromDraft = false;
    bool needConvertWhenDefault = false;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The effect bar's delegate.
    void choosedTab(int64_t tab, int64_t index) override;
    void selectIncidentalMusic() override;
    void buttonDecoratorPressed() override;
    // The music picker's result: a file, or none with noMusic set.
    void selectedLocalMusicUrl(const std::optional<std::string>& url, bool noMusic) override;
    // The decoration chooser's result: an item of type 107 or 202, or none.
    using DecoratorDetailViewChoseDelegate::DecoratorViewChosed;
    void DecoratorViewChosed(const Json& item, int type) override;

    // The engine's delegates and notifications.
    void reachedEnd() override;
    void encodingProgress(float percent) override;
    void convertFinished(const Notification& notification);
    void convertFailed(const Notification& notification);
    void errorOccured();

    // The buttons.
    void backClick();
    void confirmAction();
    void playAction();
    void clearVoiceAction();

    // The application ends under the screen: the clip is kept as a draft
    // with the choice as confirmation would write it, unless a post screen
    // above keeps it with its form, or the screen was left.
    void applicationWillTerminate();

    // State, for the screens around it and for tests.
    const Json& effectDic() const { return effectDic_; }
    int32_t currentSeletedEffect() const { return currentSeletedEffect_; }
    const std::string& outputPath() const { return outputPath_; }
    std::shared_ptr<VideoProcessPostScreen> postVC() const { return postVC_.lock(); }
    const std::shared_ptr<ImageCropView>& cropView() const { return cropView_; }
    const std::shared_ptr<LEThemeTab>& themeTab() const { return themeTab_; }
    const std::shared_ptr<Button>& playButton() const { return playButton_; }
    const std::shared_ptr<Button>& clearVoiceBtn() const { return clearVoiceBtn_; }
    const std::shared_ptr<View>& mainView() const { return mainView_; }
    const std::shared_ptr<Label>& previewTitleLab() const { return previewTitleLab_; }
    // The failure text over the preview; none until the engine failed to draw.
    const std::shared_ptr<Label>& previewFailureLab() const { return previewFailureLab_; }

private:
    LEAnimeEngine& engine() const;
    // The parts of the screen viewDidLoad builds, in the order it adds them.
    void addTopBar(const std::weak_ptr<VideoProcessViewController>& weak);
    void addPreviewArea();
    // The draft's stored effect, music and settings (or no theme for a new clip).
    void loadStoredEffects();
    void addPreviewControls(const std::weak_ptr<VideoProcessViewController>& weak);
    void addEffectBar(const std::weak_ptr<VideoProcessViewController>& weak);
    void changeEffect(int32_t type, const Json& item);
    // Starts the play in later turns of the main loop (see viewWillAppear);
    // a later request, the screen's going or a stop drops an earlier one.
    void playInLaterTurns();
    // Plays the preview, or shows the failure text in its place when the
    // engine can draw nothing.
    void playOrShowFailure();
    void applyDecoration(const Json& entry, int type);
    void showPostView();
    // The choice goes into the post as confirmation writes it, with the
    // clip's cover made first when the post has none.
    void writeChoiceIntoPost();
    // Whether a post screen this screen opened is on the stack above it.
    bool isCoveredByPostScreen() const;
    void confirmEvent();
    void handBackFinish();
    void relayProgress(float percent);
    void hideOverlay();

    Json effectDic_ = Json::object();
    int32_t currentSeletedEffect_ = 101;
    std::string outputPath_;
    std::weak_ptr<VideoProcessPostScreen> postVC_;
    bool LEAnimeEngineReset_ = false;
    std::shared_ptr<ProgressHUD> HUD_;
    std::shared_ptr<View> mainView_;
    std::shared_ptr<ImageView> topBarFinish_;
    std::shared_ptr<Label> previewTitleLab_;
    std::shared_ptr<ImageCropView> cropView_;
    std::shared_ptr<LEThemeTab> themeTab_;
    std::shared_ptr<Button> playButton_;
    std::shared_ptr<Button> clearVoiceBtn_;
    std::shared_ptr<Label> previewFailureLab_;
    uint64_t playRequest_ = 0;  // the latest play asked for in later turns
    double previewNavibarHeight_ = 44.0;
    double previewLabelMargin_ = 0.0;
    ObserverToken finishedObserver_;
    ObserverToken failedObserver_;
    ObserverToken terminateObserver_;
};

}  // namespace qv
