#pragma once
// The video picker's first screen: the photo library's albums, camera roll
// first, each row with the album's poster, name and number of assets under
// the picker's filter. A row opens the album's grid. The list is loaded once,
// when its view loads.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/VideoAlbumDetailViewController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace qv {

class AssetsGroup;
class Button;
class Image;
class ImageView;
class Label;
class VideoAlbumListViewControllerDelegate;
class VideoPickerController;

// One row: the album's poster in a frame, its name and its count.
class VideoAlbumCell : public TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "Cell";
    VideoAlbumCell();
    std::string className() const override { return "VideoAlbumCell"; }

    // Shows the group's name and count, and the placeholder until setPoster.
    void bind(const std::shared_ptr<AssetsGroup>& group);
    // The group's poster at the row's 70 points; nullptr keeps the placeholder.
    void setPoster(const std::shared_ptr<Image>& poster);
    const std::shared_ptr<AssetsGroup>& assetsGroup() const { return assetsGroup_; }
    const std::shared_ptr<ImageView>& iconImageView() const { return iconImageView_; }
    const std::shared_ptr<Label>& albumTitleLabel() const { return albumTitleLabel_; }
    const std::shared_ptr<Label>& albumPhotoNumLabel() const { return albumPhotoNumLabel_; }

private:
    std::shared_ptr<AssetsGroup> assetsGroup_;
    std::shared_ptr<ImageView> iconImageView_;
    std::shared_ptr<Label> albumTitleLabel_;
    std::shared_ptr<Label> albumPhotoNumLabel_;
};

class VideoAlbumListViewController : public ViewController,
                                     public TableViewDataSource,
                                     public TableViewDelegate,
                                     public VideoAlbumDetailViewControllerDelegate {
public:
    static constexpr double kRowHeight = 80;
    // Said below the albums listed (alone under the bar when there are none)
    // when the listing ends with no album holding a clip.
    static constexpr const char* kEmptyLibraryText = "相册里还没有视频";

    VideoAlbumListViewController();
    std::string className() const override { return "VideoAlbumListViewController"; }
    bool prefersStatusBarHidden() const override { return true; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The picker, unless another receiver was set.
    void setSelectedDelegate(std::weak_ptr<VideoAlbumListViewControllerDelegate> delegate) {
        selectedDelegate_ = std::move(delegate);
    }
    std::shared_ptr<VideoAlbumListViewControllerDelegate> selectedDelegate() const;

    // Empties the list at once and enumerates the albums on the next turn
    // of the main queue.
    void reloadData();

    int numberOfRowsInSection(TableView& table, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

    void assetsAlbumDetailViewControllerDidSelectAsset(VideoAlbumDetailViewController& detail,
                                                       const std::shared_ptr<LibraryAsset>& asset) override;

    const std::vector<std::shared_ptr<AssetsGroup>>& assetsGroups() const { return assetsGroups_; }
    const std::shared_ptr<TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    // The word of an empty library, while shown.
    const std::shared_ptr<Label>& emptyLabel() const { return emptyLabel_; }

private:
    std::shared_ptr<VideoPickerController> picker() const;
    void addGroup(const std::shared_ptr<AssetsGroup>& group);
    void listingEnded();
    void posterDecoded(const AssetsGroup* group, std::shared_ptr<Image> poster);

    std::weak_ptr<VideoAlbumListViewControllerDelegate> selectedDelegate_;
    std::vector<std::shared_ptr<AssetsGroup>> assetsGroups_;
    // Each listed group's poster, decoded once away from the main thread;
    // nullptr while it decodes (or when it cannot be).
    std::map<const AssetsGroup*, std::shared_ptr<Image>> posters_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<ImageView> topBar_;
    std::shared_ptr<Button> closeButton_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> emptyLabel_;
    unsigned generation_ = 0;
};

}  // namespace qv
