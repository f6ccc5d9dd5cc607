/*
 * Wraps the album list in a navigation stack and links it with a weakly held delegate, to which it
 * passes chosen assets and cancellation. It also collects the output files noted by the import
 * steps, and hands them to discardImportFolder once it is dismissed.
 */
#include "app/editing/VideoPickerController.h"

#include "app/editing/VideoAlbumListViewController.h"
#include "app/editing/VideoPlayerViewController.h"
#include "platform/ui/StatusBar.h"

namespace qv {

namespace {

// Called for the base constructor's argument, so the status bar is hidden before the list exists.
std::shared_ptr<VideoAlbumListViewController> makeList() {
    StatusBar::setHidden(true);
    return std::make_shared<VideoAlbumListViewController>();
}

}  // namespace

VideoPickerController::VideoPickerController()
    : NavigationController(makeList()), assetsLibrary_(PhotoLibrary::library()) {
    // The list reaches the picker through its navigation controller; the
    // registration waits until the picker is owned.
}

// Restores the status bar even for a picker that was created but never went through
// viewWillDisappear.
VideoPickerController::~VideoPickerController() { StatusBar::setHidden(false); }

std::shared_ptr<VideoAlbumListViewController> VideoPickerController::albumList() const {
    return viewControllers().empty()
               ? nullptr
               : std::dynamic_pointer_cast<VideoAlbumListViewController>(viewControllers().front());
}

void VideoPickerController::viewWillDisappear(bool animated) {
    NavigationController::viewWillDisappear(animated);
    StatusBar::setHidden(false);
    if (!isBeingDismissed()) return;  // something is shown over it
    for (const auto& output : importOutputs_) VideoPlayerViewController::discardImportFolder(output);
    importOutputs_.clear();
}

AssetsFilter VideoPickerController::assetsGroupFilter() const {
    switch (mediaType_) {
        case kMediaTypePhoto: return AssetsFilter::AllPhotos;
        case kMediaTypeVideo: return AssetsFilter::AllVideos;
        default: return AssetsFilter::AllAssets;
    }
}

void VideoPickerController::stackBackAction() { cancelImagePicker(); }

void VideoPickerController::cancelImagePicker() {
    // The delegate may release the last outside owner of the picker, so this pointer keeps the
    // object alive until the dismissal call has returned.
    auto keep = shared_from_this();
    if (auto d = pickerDelegate_.lock()) d->videoPickerControllerDidCancel(*this);
    dismissViewController(true);
}

void VideoPickerController::assetsAlbumListViewControllerDidSelectAsset(VideoAlbumListViewController&,
                                                                        const std::shared_ptr<LibraryAsset>& asset) {
    if (auto d = pickerDelegate_.lock()) d->videoPickerControllerDidFinishPickingMediaWithInfo(*this, asset);
}

}  // namespace qv
