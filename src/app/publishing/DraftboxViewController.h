#pragma once
// The draft box ("草稿箱"), pushed from the More page of the Mine tab: the
// user's unfinished clips, newest first, reopened in the editing screen by
// a tap or deleted by a swipe ("删除"). A draft saved by the recording
// screen before its segments were merged is merged here when it is opened,
// from the segment files that its session file ("sessionConfig.dat") lists.
//
// A merge either gives a complete clip or changes nothing: a missing record
// folder, session file or segment fails it, and the merged file is written
// under a temporary name that replaces an earlier merged file only when
// complete.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/DraftList.h"
#include "app/toolkit/StackViewController.h"
#include "platform/ui/TableView.h"

namespace qv {

class PostModel;

class DraftboxViewController : public StackViewController, public TableViewDataSource, public TableViewDelegate {
public:
    static constexpr const char* kTitle = "草稿箱";
    static constexpr const char* kEmptyText = "暂无草稿";
    // The localisation key of the placeholder shown when the drafts cannot
    // be read: that is not an empty box.
    static constexpr const char* kUnreadKey = "DraftsUnreadable";
    static constexpr const char* kBrokenText = "视频文件损坏";
    static constexpr const char* kDeleteTitle = "删除";
    static constexpr const char* kCellIdentifier = "CellIdentifier";
    static constexpr const char* kSessionFileName = "sessionConfig.dat";

    // The error (empty when none) and the merged clip's path (when made);
    // always called on the main thread.
    using MergeHandler = std::function<void(std::optional<std::string> error, std::optional<std::string> path)>;

    DraftboxViewController();
    std::string className() const override { return "DraftboxViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void readDraft();
    void showOrHideEmptyView();
    // Opens the draft of a row in the editing screen, merging it first when
    // it is still a set of segments.
    void openDraftAtIndex(size_t index);
    static void mergeRecordSegments(const std::shared_ptr<PostModel>& draft, MergeHandler handler);
    void gestureRiht(GestureRecognizer& recognizer) override;

    // The drafts listed; each draft's fields are read when its row is first
    // shown (or opened, or deleted).
    const DraftList& listArr() const { return listArr_; }
    const std::shared_ptr<TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<View>& viewEmpty() const { return viewEmpty_; }
    const std::shared_ptr<View>& viewUnread() const { return viewUnread_; }

    // Table.
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(listArr_.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return true; }
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& indexPath) override;
    std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&) override {
        return kDeleteTitle;
    }

private:
    void drawEmptyView();
    void mergeFinished(const std::shared_ptr<PostModel>& draft, const std::optional<std::string>& error,
                       const std::optional<std::string>& path);
    void openEditor(const std::shared_ptr<PostModel>& draft, const std::string& videoPath);

    DraftList listArr_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<View> viewEmpty_;
    std::shared_ptr<View> viewUnread_;
    bool draftsUnread_ = false;
};

}  // namespace qv
