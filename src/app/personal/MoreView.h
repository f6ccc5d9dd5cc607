#pragma once
// The menu of the More page: the draft box with its count, the diary
// settings, the follows and fans with their counts, and the settings.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace qv {

class MoreView;

class MoreViewDelegate {
public:
    virtual ~MoreViewDelegate() = default;
    virtual void moreViewToDraftVC(MoreView& /*view*/) {}
    virtual void moreViewToProjectSettingVC(MoreView& /*view*/) {}
    virtual void moreViewToAttentionVC(MoreView& /*view*/) {}
    virtual void moreViewToFunsVC(MoreView& /*view*/) {}
    virtual void moreViewToSettingVC(MoreView& /*view*/) {}
};

class MoreView : public View, public TableViewDataSource, public TableViewDelegate {
public:
    explicit MoreView(const Rect& frame);
    std::string className() const override { return "MoreView"; }
    // Builds the table; call once after creation.
    void setUp();

    void setDelegate(std::weak_ptr<MoreViewDelegate> d) { delegate_ = std::move(d); }
    int64_t attentionCount() const { return attentionCount_; }
    void setAttentionCount(int64_t n) { attentionCount_ = n; }
    int64_t fansCount() const { return fansCount_; }
    void setFansCount(int64_t n) { fansCount_ = n; }
    // Whether the two counts are known (fetched, or none as no one is
    // signed in). Unknown counts show no number rather than a zero.
    bool countsKnown() const { return countsKnown_; }
    void setCountsKnown(bool known) { countsKnown_ = known; }
    // The counts could not be fetched: a line over the menu says so, with
    // a 重试 that runs `retry`. Gone with hideCountsFailure.
    void showCountsFailure(const std::string& text, std::function<void()> retry);
    void hideCountsFailure();
    const std::shared_ptr<View>& failureLine() const { return failureLine_; }
    void reloadCellData();
    const std::shared_ptr<TableView>& tableView() const { return tableView_; }
    const std::vector<std::string>& mArrayInfo() const { return mArrayInfo_; }

    // The row index of the menu entry at the index path (0 to 4).
    static int cellIndexAt(const IndexPath& indexPath);

    // Table.
    int numberOfSectionsInTableView(TableView&) override { return 4; }
    int numberOfRowsInSection(TableView&, int section) override { return section == 2 ? 2 : 1; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 44; }
    double heightForHeaderInSection(TableView&, int) override { return 20; }
    std::shared_ptr<View> viewForHeaderInSection(TableView&, int section) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

private:
    std::shared_ptr<TableView> tableView_;
    std::vector<std::string> mArrayInfo_;
    std::vector<std::string> arrayImages_;
    std::weak_ptr<MoreViewDelegate> delegate_;
    int64_t attentionCount_ = 0;
    int64_t fansCount_ = 0;
    bool countsKnown_ = false;
    std::shared_ptr<View> failureLine_;
};

}  // namespace qv
