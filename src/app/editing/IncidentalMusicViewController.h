#pragma once
// The music picker: "推荐音乐" (the catalogue's songs, row 0 "无配乐") and
// "本地音乐" (the device's songs longer than 4 s). A chosen song plays at
// once as a preview; a device song also gets a range slider in the lower
// half of its row. "完成" hands a catalogue song's file whole, or cuts the
// range of a device song (at most 15 s, whole seconds) into an M4A file of
// its own in Caches/IncidentalMusic. A cut that fails hands nothing: the
// overlay goes, an error toast shows and the picker stays. Each tab keeps
// its own choice: leaving a tab stops the preview, and coming back chooses
// the song again (with its range), so "完成" takes it without a new tap.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editing/AudioRangeSlider.h"
#include "app/editing/QVAudioPlayer.h"
#include "app/toolkit/StackViewController.h"
#include "platform/base/Json.h"
#include "platform/media/MediaQuery.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableView.h"

namespace qv {

class Button;
class IncidentalMusicCell;
class Label;

class incidentalMusicViewDelegate {
public:
    virtual ~incidentalMusicViewDelegate() = default;
    // A file (no-music flag NO), or none with the flag YES.
    virtual void selectLocalMusic(const std::optional<std::string>& /*url*/, bool /*isSelected*/) {}
    virtual void backAction() {}
};

class IncidentalMusicView : public View,
                            public TableViewDataSource,
                            public TableViewDelegate,
                            public AudioRangeSliderDelegate,
                            public QVAudioPlayerDelegate {
public:
    static constexpr int64_t kNoRow = 2147483647;
    static constexpr double kMaxCutSeconds = 15;
    // One AAC frame at 44.1 kHz: how much shorter than its range a cut may come out.
    static constexpr double kOneAudioFrame = 1024.0 / 44100;
    static constexpr double kMinSongSeconds = 4;
    // The whole file, looping at its end.
    static constexpr double kWholeFile = 2147483647;
    static constexpr const char* kCutFailedText = "音乐处理失败，请重试";

    static std::shared_ptr<IncidentalMusicView> initWithFrame(const Rect& frame,
                                                              std::weak_ptr<incidentalMusicViewDelegate> delegate);
    explicit IncidentalMusicView(const Rect& frame);
    ~IncidentalMusicView() override;
    std::string className() const override { return "IncidentalMusicView"; }

    // The cut: the range [start, start + length] of the input, both rounded
    // to whole seconds, exported as AAC in an M4A file at the output; the
    // handler runs on the main queue with whether the export completed.
    static void convertVideoToLowQuailtyWithInputURL(const std::string& input, const std::string& output,
                                                     double startTime, double length,
                                                     std::function<void(bool completed)> handler);
    // A new cut's file: "im<seconds>.m4a", the next second that is free.
    static std::string newIncidentalMusicFile();

    // The buttons.
    void suggestMusicPressed();
    void localMusicPressed();
    void completeAction();
    void closeAction();

    // The list.
    int numberOfRowsInSection(TableView&, int) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int) override { return 0; }
    double heightForFooterInSection(TableView&, int) override { return 0; }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

    // The slider and the preview.
    void videoRangeDidChange(AudioRangeSlider& slider, double left, double right) override;
    void videoRangeDidGestureStateEnded(AudioRangeSlider& slider, double left, double right) override;
    void qvAudioPlayAtTime(double seconds) override;

    // State, for the view controller and tests.
    bool isSuggest() const { return isSuggest_; }
    int64_t selectedRowIndex() const { return selectedRowIndex_; }
    int32_t musicCellStatus() const { return musicCellStatus_; }
    const std::string& selectedMusicUrl() const { return selectedMusicUrl_; }
    const Json& suggestMusicArray() const { return suggestMusicArray_; }
    const std::vector<MediaItem>& localMusicNameArray() const { return localMusicNameArray_; }
    const std::shared_ptr<QVAudioPlayer>& player() const { return player_; }
    const std::shared_ptr<AudioRangeSlider>& slider() const { return slider_; }
    const std::shared_ptr<View>& cutView() const { return cutView_; }
    const std::shared_ptr<TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<View>& emptyView() const { return emptyView_; }
    const std::shared_ptr<Button>& completeBtn() const { return completeBtn_; }
    const std::shared_ptr<Button>& suggestMusicBtn() const { return suggestMusicBtn_; }
    const std::shared_ptr<Button>& localMusicBtn() const { return localMusicBtn_; }
    const std::shared_ptr<View>& selectedMarkLine() const { return selectedMarkLine_; }

private:
    void build();
    // The parts build adds: the bar with the title and "完成", the two tabs
    // (suggested and local music), and the list with its empty view.
    void addTopBar(const std::weak_ptr<IncidentalMusicView>& weak);
    void addTabs(const std::weak_ptr<IncidentalMusicView>& weak);
    void addMusicList(const std::weak_ptr<IncidentalMusicView>& weak);
    void forgetChosenRow();
    // What a tab had chosen when it was left, chosen again on return.
    struct TabChoice {
        std::string url;
        // A device song's handles, in points.
        std::optional<std::pair<double, double>> handles;
    };
    void keepChoice();
    void restoreChoice();
    void releasePlayer();
    void preview(const std::string& url);
    void chooseRow(int64_t row);
    void handBack(const std::optional<std::string>& url, bool none);

    std::weak_ptr<incidentalMusicViewDelegate> delegate_;
    Json suggestMusicArray_;
    std::vector<MediaItem> localMusicNameArray_;
    bool isSuggest_ = true;
    int64_t selectedRowIndex_ = kNoRow;
    int32_t musicCellStatus_ = 0;
    std::string selectedMusicUrl_;
    std::optional<IndexPath> musicIndexPath_;
    double audioStartTime_ = 0;
    double audioEndTime_ = 0;
    bool cutting_ = false;
    std::optional<TabChoice> suggestChoice_;
    std::optional<TabChoice> localChoice_;
    std::shared_ptr<View> cutView_;
    std::shared_ptr<AudioRangeSlider> slider_;
    std::shared_ptr<QVAudioPlayer> player_;
    std::shared_ptr<View> bgView_;
    std::shared_ptr<Button> suggestMusicBtn_, localMusicBtn_, completeBtn_;
    std::shared_ptr<View> selectedMarkLine_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<View> emptyView_;
};

class IncidentalMusicDelegate {
public:
    virtual ~IncidentalMusicDelegate() = default;
    virtual void selectedLocalMusicUrl(const std::optional<std::string>& /*url*/, bool /*selected*/) {}
};

class IncidentalMusicViewController : public StackViewController, public incidentalMusicViewDelegate {
public:
    std::string className() const override { return "IncidentalMusicViewController"; }
    void setDelegate(std::weak_ptr<IncidentalMusicDelegate> delegate) { delegate_ = std::move(delegate); }

    void viewDidLoad() override;
    void selectLocalMusic(const std::optional<std::string>& url, bool isSelected) override;
    void backAction() override;
    // The picker closes only through its own buttons.
    bool isNeedPopViewControllerActive() override { return true; }
    void popViewControllerActive() override {}

    const std::shared_ptr<IncidentalMusicView>& incidentalMusicView() const { return incidentalMusicView_; }

private:
    std::weak_ptr<IncidentalMusicDelegate> delegate_;
    std::shared_ptr<IncidentalMusicView> incidentalMusicView_;
};

}  // namespace qv
