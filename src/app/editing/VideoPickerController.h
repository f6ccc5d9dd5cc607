#pragma once
// The library-video picker: a navigation stack of its own, presented from
// the create page, whose first screen lists the photo library's albums
// (camera roll first) with the number of assets in each under the picker's
// media type. An album opens its grid, and a video of the grid goes on to
// the trim step. The picker owns the one photo library object that the list
// and the grids read, and keeps the status bar hidden while it is shown.
#include <memory>
#include <string>
#include <vector>

#include "platform/media/PhotoLibrary.h"
#include "platform/ui/NavigationController.h"

namespace qv {

class VideoAlbumListViewController;
class VideoPickerController;

// Both operations are optional.
class VideoPickerControllerDelegate {
public:
    virtual ~VideoPickerControllerDelegate() = default;
    // A chosen asset handed back along the delegate chain, unchanged.
    virtual void videoPickerControllerDidFinishPickingMediaWithInfo(VideoPickerController& /*picker*/,
                                                                    const std::shared_ptr<LibraryAsset>& /*info*/) {}
    virtual void videoPickerControllerDidCancel(VideoPickerController& /*picker*/) {}
};

class VideoAlbumListViewControllerDelegate {
public:
    virtual ~VideoAlbumListViewControllerDelegate() = default;
    virtual void assetsAlbumListViewControllerDidSelectAsset(VideoAlbumListViewController& /*list*/,
                                                             const std::shared_ptr<LibraryAsset>& /*asset*/) {}
};

class VideoPickerController : public NavigationController, public VideoAlbumListViewControllerDelegate {
public:
    // The media kinds the albums show; any other value shows every asset.
    static constexpr int kMediaTypePhoto = 1;
    static constexpr int kMediaTypeVideo = 2;

    VideoPickerController();
    ~VideoPickerController() override;
    std::string className() const override { return "VideoPickerController"; }
    bool prefersStatusBarHidden() const override { return true; }
    // Leaving the picker (it is dismissed: given up, published or saved)
    // discards the import outputs that no draft lists.
    void viewWillDisappear(bool animated) override;

    void setImagePickerDelegate(std::weak_ptr<VideoPickerControllerDelegate> delegate) {
        pickerDelegate_ = std::move(delegate);
    }
    std::shared_ptr<VideoPickerControllerDelegate> imagePickerDelegate() const { return pickerDelegate_.lock(); }
    int mediaType() const { return mediaType_; }
    void setMediaType(int type) { mediaType_ = type; }
    // The filter every album gets: photos for 1, videos for 2, all otherwise.
    AssetsFilter assetsGroupFilter() const;
    const std::shared_ptr<PhotoLibrary>& assetsLibrary() const { return assetsLibrary_; }
    std::shared_ptr<VideoAlbumListViewController> albumList() const;

    // The list's close button: tells the delegate, then dismisses the picker.
    void stackBackAction();
    void cancelImagePicker();

    void assetsAlbumListViewControllerDidSelectAsset(VideoAlbumListViewController& list,
                                                     const std::shared_ptr<LibraryAsset>& asset) override;

    // An output file that a step of the import made in a record folder of
    // its own (the trimmed clip, the 480x480 crop).
    void noteImportOutput(const std::string& output) { importOutputs_.push_back(output); }
    const std::vector<std::string>& importOutputs() const { return importOutputs_; }

private:
    std::vector<std::string> importOutputs_;
    std::weak_ptr<VideoPickerControllerDelegate> pickerDelegate_;
    int mediaType_ = 0;
    std::shared_ptr<PhotoLibrary> assetsLibrary_;
};

}  // namespace qv
