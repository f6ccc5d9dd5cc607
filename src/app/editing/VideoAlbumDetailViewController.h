#pragma once
// The album video grid: the assets of one album of the video picker under
// its filter, as 78-point thumbnails with each video's duration over a dark
// band, and a footer that counts them. Tapping a video of 2 to 60 seconds
// opens the trim step on it; a longer or shorter one, or one whose length
// cannot be read, is refused with a toast.
#include <memory>
#include <string>
#include <vector>

#include "app/editing/VideoPlayerViewController.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class ImageView;
class Label;
class VideoAlbumDetailViewController;

class VideoAlbumDetailViewControllerDelegate {
public:
    virtual ~VideoAlbumDetailViewControllerDelegate() = default;
    virtual void assetsAlbumDetailViewControllerDidSelectAsset(VideoAlbumDetailViewController& /*detail*/,
                                                               const std::shared_ptr<LibraryAsset>& /*asset*/) {}
};

// One grid cell: the thumbnail; for a video also the band, the duration
// caption (its accessibility label too) and the video mark.
class VideoAlbumDeatilCell : public CollectionViewCell {
public:
    static constexpr double kTitleHeight = 20.0;
    static constexpr const char* kVideoIconName = "videoIcon";

    VideoAlbumDeatilCell();
    std::string className() const override { return "VideoAlbumDeatilCell"; }

    void bind(const std::shared_ptr<LibraryAsset>& asset);
    const std::shared_ptr<LibraryAsset>& asset() const { return asset_; }
    const std::shared_ptr<Image>& image() const { return image_; }
    LibraryAssetType type() const { return type_; }
    const std::string& title() const { return title_; }

    void setSelected(bool selected) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    std::shared_ptr<LibraryAsset> asset_;
    std::shared_ptr<Image> image_;
    LibraryAssetType type_ = LibraryAssetType::Photo;
    std::string title_;
};

// The grid's footer: how many photos and videos the album holds.
class SupplementaryView : public CollectionReusableView {
public:
    SupplementaryView();
    std::string className() const override { return "SupplementaryView"; }
    void setNumberOfPhotos(int64_t photos, int64_t videos);
    const std::shared_ptr<Label>& sectionLabel() const { return sectionLabel_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<Label> sectionLabel_;
};

class VideoAlbumDetailViewController : public ViewController,
                                       public CollectionViewDataSource,
                                       public CollectionViewDelegate,
                                       public VideoPlayerViewControllerDelegate {
public:
    static constexpr const char* kCellIdentifier = "detailCellIdentifier";
    static constexpr const char* kFooterIdentifier = "supplementaryViewIdentifier";
    static constexpr double kItemSide = 78;
    // The lengths the import takes, in seconds, both included.
    static constexpr double kMinimumDuration = 2.0;
    static constexpr double kMaximumDuration = 60.0;

    VideoAlbumDetailViewController();
    std::string className() const override { return "VideoAlbumDetailViewController"; }
    bool prefersStatusBarHidden() const override { return true; }

    std::shared_ptr<AssetsGroup> assetsGroup;
    void setDelegate(std::weak_ptr<VideoAlbumDetailViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<VideoAlbumDetailViewControllerDelegate> delegate() const { return delegate_.lock(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // What a tap on a video of that length does: none opens the trim step,
    // otherwise the text of the toast that refuses it. A length that is not
    // a number (an unreadable file) is refused too.
    static std::optional<std::string> refusalForDuration(double seconds);

    int numberOfItemsInSection(CollectionView& view, int section) override;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view,
                                                               const IndexPath& indexPath) override;
    std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView& view,
                                                                              const std::string& kind,
                                                                              const IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(CollectionView& view, const IndexPath& indexPath) override;

    void assetsPlayerViewControllerDidSelectAsset(VideoPlayerViewController& player,
                                                  const LibraryAsset& asset) override;

    const std::vector<std::shared_ptr<LibraryAsset>>& assets() const { return assets_; }
    int64_t numberOfPhotos() const { return numberOfPhotos_; }
    int64_t numberOfVideos() const { return numberOfVideos_; }
    const std::shared_ptr<CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<Label>& titleLab() const { return TitleLab_; }
    const std::shared_ptr<Button>& backButton() const { return backButton_; }

private:
    void loadAssets();

    std::weak_ptr<VideoAlbumDetailViewControllerDelegate> delegate_;
    std::vector<std::shared_ptr<LibraryAsset>> assets_;
    int64_t numberOfPhotos_ = 0;
    int64_t numberOfVideos_ = 0;
    std::shared_ptr<CollectionView> collectionView_;
    std::shared_ptr<ImageView> topBar_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<Label> TitleLab_;
    unsigned generation_ = 0;
};

}  // namespace qv
