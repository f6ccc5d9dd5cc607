#pragma once
// The pending posts list at the top of the signed-in user's own page: one
// row per post of GlobalData's own-video list (uploading, failed, or just
// published at its head). The list does not scroll; its owner places it as
// a row of its own table at the height the list computes.
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace qv {

class PostDataView;

class PostDataViewDelegate {
public:
    virtual ~PostDataViewDelegate() = default;
    // The list's height may have changed (a row was deleted).
    virtual void postDataViewAdjustFrame(PostDataView&) {}
};

class PostDataView : public View, public TableViewDataSource, public TableViewDelegate {
public:
    static constexpr double kRowHeight = 54;
    static constexpr const char* kFailedText = "发布失败，已存草稿";
    static constexpr const char* kUploadingText = "正在上传";
    static constexpr const char* kSucceededText = "继续分享:";

    static std::shared_ptr<PostDataView> create(const Rect& frame);
    explicit PostDataView(const Rect& frame);
    std::string className() const override { return "PostDataView"; }

    void setDelegate(std::weak_ptr<PostDataViewDelegate> d) { delegate_ = std::move(d); }
    // Sizes the view and its table to frameHeight and reloads.
    void setPostDataView();
    // 54 points a row; a just-published first row 76 x W / 320.
    double frameHeight() const;
    // Empties GlobalData's own-video list and reloads.
    void defaultInit();
    const std::shared_ptr<TableView>& tableView() const { return tableView_; }

    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override;

private:
    void build();
    std::shared_ptr<TableView> tableView_;
    std::weak_ptr<PostDataViewDelegate> delegate_;
};

}  // namespace qv
