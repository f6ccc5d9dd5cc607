#pragma once
// The pending posts list at the top of the signed-in user's own page: one
// row per post of GlobalData's own-video list (uploading, failed, or just
// published at its head). The list does not scroll; its owner places it as
// a row of its own table at the height the list computes.
#include <memory>
#include <string>
#include <vector>

#include "app/publishing/PostDataTableViewCell.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace qv {

class PostDataView;
class PostModel;

class PostDataViewDelegate {
public:
    virtual ~PostDataViewDelegate() = default;
    // The list's height may have changed (a row was deleted).
    virtual void postDataViewAdjustFrame(PostDataView&) {}
};

class PostDataView : public View,
                     public TableViewDataSource,
                     public TableViewDelegate,
                     public PostDataTableViewCellDelegate {
public:
    static constexpr double kRowHeight = PostDataTableViewCell::kRowHeight;
    static constexpr const char* kCellIdentifier = "cellIdentifer";

    static std::shared_ptr<PostDataView> create(const Rect& frame);
    explicit PostDataView(const Rect& frame);
    std::string className() const override { return "PostDataView"; }

    // The delegate is held weakly: a page that has gone is not told.
    void setDelegate(std::weak_ptr<PostDataViewDelegate> d) { delegate_ = std::move(d); }
    // GlobalData's own-video list itself (shared, not a copy).
    std::vector<std::shared_ptr<PostModel>>& marrayInfo() const;
    // Sizes the view and its table to frameHeight and reloads.
    void setPostDataView();
    // The first row's height plus 54 for every further row.
    double frameHeight() const;
    // Whether the list's first post has been published.
    bool isFirstCellSucceed() const;
    // Empties GlobalData's own-video list and reloads.
    void defaultInit();
    // Tells the delegate that the list's height may have changed.
    void refreshPostDataViewFrame();
    const std::shared_ptr<TableView>& tableView() const { return tableView_; }

    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override;
    // A row's delete: the post leaves the list (a failed one stays a draft).
    void postDataViewCellDelete(PostDataTableViewCell& cell) override;

private:
    void build();
    double firstRowHeight() const;
    std::shared_ptr<TableView> tableView_;
    std::weak_ptr<PostDataViewDelegate> delegate_;
};

}  // namespace qv
