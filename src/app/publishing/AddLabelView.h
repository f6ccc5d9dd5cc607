/*
 * Declares a view that is at once the data source and delegate of its own table, the delegate of
 * that table's cells and the receiver of the service's reply. It has to come from initWithFrame,
 * which builds the table and the request object; the owner then sets a delegate and calls
 * loadListDelay to fill the list. The two model lists are the state behind the rows, and a label
 * button's tag is a position in one of them.
 */
#pragma once
// The list of the label chooser: a fixed "无标签" row, the activities one a
// row and the labels two a row, pulled from the service ("api/label/get")
// each time the page appears. A choice (nil for "无标签") goes to the
// delegate, held weakly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/data/ServerConnection.h"
#include "app/publishing/AddLabeTableViewCell.h"
#include "app/toolkit/QVTableView.h"
#include "platform/ui/View.h"

namespace qv {

class API;
class AddLabelModel;

// The default body is empty, so an implementer that does not override it ignores the choice.
class AddLabelViewDelegate {
public:
    virtual ~AddLabelViewDelegate() = default;
    virtual void selectLabelOrActivity(const std::shared_ptr<AddLabelModel>& /*model*/) {}
};

class AddLabelView : public View,
                     public TableViewDataSource,
                     public TableViewDelegate,
                     public QVTableViewDelegate,
                     public AddLabelTableViewCellDelegate,
                     public ServerConnectionDelegate {
public:
    // Negative, so the content moves down and leaves a gap above the first row, as in a pull by
    // hand.
    static constexpr double kPullOffset = -65;
    static constexpr double kPullDuration = 0.3;
    // Used both to write a button's tag and to read it back; the two sides must keep the same
    // base.
    static constexpr int kLabelTagBase = 1000;
    static constexpr const char* kCellIdentifier = "addLabelViewIdentifier";

    static std::shared_ptr<AddLabelView> initWithFrame(const Rect& frame);
    explicit AddLabelView(const Rect& frame);
    ~AddLabelView() override;
    std::string className() const override { return "AddLabelView"; }

    void setDelegate(std::weak_ptr<AddLabelViewDelegate> d) { delegate_ = std::move(d); }
    // The animated pull that starts a reload as a user's pull would.
    void loadListDelay();
    void loadData();
    // The second argument is not read: the items come from the connection's arr().
    void receivedApiData(ServerConnection& api, const Json* obj);

    const std::shared_ptr<QVTableView>& tableView() const { return tableView_; }
    // A successful reply clears and refills both lists, so a position in them holds only until the
    // next load.
    const std::vector<std::shared_ptr<AddLabelModel>>& labelList() const { return labelList_; }
    const std::vector<std::shared_ptr<AddLabelModel>>& activityList() const { return activityList_; }

    // Table.
    int numberOfSectionsInTableView(TableView&) override { return 3; }
    int numberOfRowsInSection(TableView& table, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return AddLabeTableViewCell::kHeight; }
    double heightForHeaderInSection(TableView&, int section) override { return section == 2 ? 6 : 5; }
    std::shared_ptr<View> viewForHeaderInSection(TableView& table, int section) override;
    // Label rows do not light up as a whole, since a touch there is meant for one of two buttons.
    bool shouldHighlightRowAtIndexPath(TableView&, const IndexPath& indexPath) override {
        return indexPath.section != 2;
    }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void refreshTableView(QVTableView& table) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    // A label button's tag (1000 + index).
    void selectLabelWithTag(int64_t tag) override;

private:
    // Must run on a view already owned by a shared_ptr, as initWithFrame ensures.
    void drawMainUI();
    void choose(const std::shared_ptr<AddLabelModel>& model);

    // Null until drawMainUI has run, which is why the methods that use the table test it first.
    std::shared_ptr<QVTableView> tableView_;
    std::shared_ptr<API> api_list_;
    std::vector<std::shared_ptr<AddLabelModel>> labelList_;
    std::vector<std::shared_ptr<AddLabelModel>> activityList_;
    std::weak_ptr<AddLabelViewDelegate> delegate_;
};

}  // namespace qv
