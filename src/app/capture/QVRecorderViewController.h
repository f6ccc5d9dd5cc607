#pragma once
// The recording screen: a square camera preview, the segment progress bar,
// the record button held to record (released to pause), a start countdown,
// taking segments back, the 10-second limit, finishing (the segments merged
// into one clip and the editing screen pushed with it) and drafts (the
// session written as "sessionConfig.dat" into its record folder).
//
// The screens that open it put it in a navigation stack of its own with the
// application's bar look and present that stack modally; an activity page
// sets activityModel first, so the clip carries the activity as its label.
#include <memory>
#include <string>

#include "app/capture/QVCountDownView.h"
#include "app/capture/TKRecorder.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ActivityModel;
class Button;
class Control;
class GestureRecognizer;
class ImageView;
class Label;
class QVProgressBar;
class ProgressHUD;
class TKRecordSession;
class TKRecorderFocusView;
class View;

class QVRecorderViewController : public ViewController,
                                 public TKRecorderDelegate,
                                 public QVCountdownViewDelegate,
                                 public AlertViewDelegate {
public:
    static constexpr double kMaxSeconds = 10;
    static constexpr double kMinSeconds = 4;
    static constexpr const char* kSessionFileName = "sessionConfig.dat";
    // Texts of the screen's own failures.
    static constexpr const char* kNoFolderText = "无法创建录制文件夹，请检查存储空间";
    static constexpr const char* kDraftFailedText = "草稿保存失败，请重试";
    static constexpr const char* kMergeFailedText = "视频合成失败，请重试";
    static constexpr const char* kWriteFailedText = "无法写入视频，请检查存储空间";

    QVRecorderViewController();
    ~QVRecorderViewController() override;
    std::string className() const override { return "QVRecorderViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- actions ---
    void closeAction(Control& sender);
    void handleReverseCameraTapped(Control& sender);
    void switchGrid(Control& sender);
    void switchFlash(Control& sender);
    void delayButtonPress(Control& sender);
    void saveVideoButtonPressed(Control& sender);
    void handleRetakeButtonTapped(Control& sender);
    void handleStopButtonTapped(Control& sender);
    void handleTouchDetected(GestureRecognizer& detector);

    // --- recorder delegate ---
    void recorderDidReconfigureVideoInput(TKRecorder&, const ErrorRef&) override;
    void recorderWillStartFocus(TKRecorder&) override;
    void recorderDidStartFocus(TKRecorder&) override;
    void recorderDidEndFocus(TKRecorder&) override;
    void recorderDidBeginRecordSegment(TKRecorder&, TKRecordSession&, const ErrorRef&) override;
    void recorderDidEndRecordSegment(TKRecorder&, TKRecordSession&, int64_t segmentIndex, const ErrorRef&) override;
    void recorderDidAppendVideoSampleBuffer(TKRecorder&, TKRecordSession&) override;
    void recorderDidCompleteRecordSession(TKRecorder&, TKRecordSession& session) override;

    // --- countdown and alerts ---
    void countdownFinished(QVCountDownView& view) override;
    void clickedButtonAtIndex(AlertView& alert, int index) override;

    // --- state, for the screens around it and for tests ---
    const std::shared_ptr<TKRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<TKRecordSession>& recordSession() const { return recordSession_; }
    bool reachMaxRecordTime() const { return reachMaxRecordTime_; }
    // Whether a press of the record button would begin recording at once:
    // the camera's pictures reach the recorder, the button takes
    // presses, and no segment is still being written (a press meanwhile
    // records once it is).
    bool readyToRecord() const;
    const std::shared_ptr<ActivityModel>& activityModel() const { return activityModel_; }
    void setActivityModel(std::shared_ptr<ActivityModel> activity) { activityModel_ = std::move(activity); }
    const std::shared_ptr<TKRecorderFocusView>& focusView() const { return focusView_; }
    const std::shared_ptr<QVProgressBar>& progressBar() const { return progressBar_; }
    const std::shared_ptr<QVCountDownView>& countDownView() const { return countDownView_; }
    const std::shared_ptr<View>& topBarNormal() const { return topBarNormal_; }
    const std::shared_ptr<View>& mainView() const { return mainView_; }
    const std::shared_ptr<View>& toolsBar() const { return toolsBar_; }
    const std::shared_ptr<View>& previewView() const { return previewView_; }
    const std::shared_ptr<Button>& recordView() const { return recordView_; }
    const std::shared_ptr<Button>& stopButton() const { return stopButton_; }
    const std::shared_ptr<Button>& retakeButton() const { return retakeButton_; }
    const std::shared_ptr<Button>& reverseCamera() const { return reverseCamera_; }
    const std::shared_ptr<Button>& flashModeButton() const { return flashModeButton_; }
    const std::shared_ptr<Button>& gridButton() const { return gridButton_; }
    const std::shared_ptr<Button>& delayButton() const { return delayButton_; }
    const std::shared_ptr<Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<ImageView>& guideViewSave() const { return guideViewSave_; }
    const std::shared_ptr<Label>& guideLabel() const { return guideLabel_; }

    // --- the screen's own steps ---
    // A new record folder and session unless the recorder holds one; false
    // (after an error toast) when no record folder can be made.
    bool prepareCamera();
    void fadeViewsInRecord(bool recording);
    bool isHasAuthorization();
    void addGuideLabelForFirstShot();
    void removeGuideViewSave();
    void removeGuideLabelView();
    void updateTimeRecordedPreocessBar();
    void finishSession(const std::shared_ptr<TKRecordSession>& session);
    void showVideo();

private:
    std::shared_ptr<QVRecorderViewController> self();
    std::shared_ptr<Button> makeButton(const Rect& frame, const char* normal, const char* highlighted,
                                       const char* selected, const char* disabled,
                                       void (QVRecorderViewController::*action)(Control&));
    void buildTopBar(bool compact);
    void buildMainView(bool compact);
    void buildBottomView();
    void buildGuideViewSave();
    std::shared_ptr<Button> makeToolButton(int index, const Rect& frame, bool compact);
    // `secondsAgo`: how long ago the press that asked for it came.
    void beginRecording(bool byCountdown, double secondsAgo = 0);
    void dropCountdown();
    // The recorder stopped because the clip cannot be written (a full
    // disk): the screen leaves recording and says so; the segments already
    // recorded stay, and the next press tries again.
    void recordingNotWritten();
    void saveDraft(const std::shared_ptr<TKRecordSession>& session);
    // Lists the draft whose session file and picture are written: its row
    // is saved on the database's queue, the overlay shown until it is.
    void listDraft(const std::shared_ptr<TKRecordSession>& session, const std::string& folder, const std::string& owner,
                   const std::string& thumb, const std::weak_ptr<ProgressHUD>& overlay);
    // The row saved, or not (saved false): the recorder takes the next clip,
    // or keeps this one to be saved again.
    void draftListed(const std::shared_ptr<TKRecordSession>& session, const std::string& folder,
                     const std::string& owner, bool saved);
    void dismissScreen();
    double recordedSeconds() const;

    std::shared_ptr<TKRecorder> recorder_;
    std::shared_ptr<TKRecordSession> recordSession_;
    bool reachMaxRecordTime_ = false;
    bool savingDraft_ = false;
    std::shared_ptr<ActivityModel> activityModel_;
    std::shared_ptr<TKRecorderFocusView> focusView_;
    std::shared_ptr<QVProgressBar> progressBar_;
    std::shared_ptr<QVCountDownView> countDownView_;
    std::shared_ptr<ImageView> topImage_;
    std::shared_ptr<View> topBarNormal_;
    std::shared_ptr<View> mainView_;
    std::shared_ptr<View> toolsBar_;
    std::shared_ptr<View> previewView_;
    std::shared_ptr<ImageView> bottomView_;
    std::shared_ptr<Button> closeButton_;
    std::shared_ptr<Button> recordView_;
    std::shared_ptr<Button> stopButton_;
    std::shared_ptr<Button> retakeButton_;
    std::shared_ptr<Button> reverseCamera_;
    std::shared_ptr<Button> flashModeButton_;
    std::shared_ptr<Button> gridButton_;
    std::shared_ptr<Button> delayButton_;
    std::shared_ptr<Button> saveButton_;
    std::shared_ptr<ImageView> guideViewSave_;
    std::shared_ptr<Label> guideLabel_;
};

}  // namespace qv
