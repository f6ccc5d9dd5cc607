#pragma once
// One photo of an album in the photo grid: its square thumbnail and a pick
// mark in the lower right corner. One tile object stands for one photo
// wherever it is shown or counted: the grid's rows, the shared selection and
// the preview's pages all hold the same tile, so they see the same picked
// flag and the same crop. The tag is the photo's index in the album shown.
#include <memory>

#include "platform/ui/View.h"

namespace qv {

class Button;
class Image;
class ImageView;
class Label;
class LibraryAsset;
class PersonalChosePhotoViewController;

class PersonalChPhCellView : public View {
public:
    // What a photo that cannot be decoded shows on its tile, and what a tap
    // on it (or its page in the browser) says.
    static constexpr const char* kUnavailableTileText = "无法显示";
    static constexpr const char* kUnavailableText = "这张照片无法显示";

    // Builds the tile with its mark and its tap wired.
    static std::shared_ptr<PersonalChPhCellView> initWithFrame(const Rect& frame);
    explicit PersonalChPhCellView(const Rect& frame);
    std::string className() const override { return "PersonalChPhCellView"; }

    // With an asset: keeps it and decodes its thumbnail off the main thread
    // (one photo at a time, for every tile of the process); the tile shows it
    // when it comes back. Then hides the mark when `isSelected`, shows it
    // otherwise (the grid always passes false); a photo's mark shows only
    // once its thumbnail decoded, so a photo that cannot be decoded can
    // never be picked.
    void updateAsset(std::shared_ptr<LibraryAsset> asset, bool isSelected);
    // Whether the thumbnail's decode has come back (decoded or not).
    bool thumbnailLoaded() const { return thumbnailState_ != ThumbnailState::Loading; }
    // Whether the photo decoded: only such a photo can be picked.
    bool isDecodable() const { return thumbnailState_ == ThumbnailState::Ready; }
    // Whether the photo's decode came back empty: the tile shows
    // kUnavailableTileText and a tap says kUnavailableText.
    bool isUnavailable() const { return thumbnailState_ == ThumbnailState::Failed; }

    const std::shared_ptr<LibraryAsset>& asset() const { return asset_; }
    bool isChosed() const { return isChosed_; }
    // Shows the mark picked or not (the flag stays).
    void isChosed(bool chosed);
    // Keeps the flag and shows it, when it differs from the kept one.
    void setIsChosed(bool chosed);
    const std::shared_ptr<Image>& cropedImage() const { return cropedImage_; }
    void setCropedImage(std::shared_ptr<Image> image) { cropedImage_ = std::move(image); }
    std::shared_ptr<PersonalChosePhotoViewController> chosePhotoViewController() const {
        return chosePhotoViewController_.lock();
    }
    void setChosePhotoViewController(const std::shared_ptr<PersonalChosePhotoViewController>& grid) {
        chosePhotoViewController_ = grid;
    }
    // The library's square thumbnail, read once; nullptr while it decodes
    // and when the photo cannot be decoded.
    std::shared_ptr<const Image> thumbnail() const;

    const std::shared_ptr<ImageView>& myImageView() const { return myImageView_; }
    const std::shared_ptr<Button>& selectedImageView() const { return selectedImageView_; }

    // The mark's action: picks or unpicks the photo through the shared selection.
    void imageTapMethod();
    // A tap elsewhere on the tile: opens the album's browser at this photo;
    // for a photo that cannot be decoded says so instead.
    void clickEvent();
    const std::shared_ptr<Label>& unavailableLabel() const { return unavailableLabel_; }

private:
    enum class ThumbnailState { None, Loading, Ready, Failed };
    void thumbnailDecoded(std::shared_ptr<Image> image);
    void showMark();

    std::shared_ptr<LibraryAsset> asset_;
    ThumbnailState thumbnailState_ = ThumbnailState::None;
    bool markHidden_ = true;
    bool isChosed_ = false;
    std::shared_ptr<Image> cropedImage_;
    std::weak_ptr<PersonalChosePhotoViewController> chosePhotoViewController_;
    std::shared_ptr<ImageView> myImageView_;
    std::shared_ptr<Button> selectedImageView_;
    std::shared_ptr<Label> unavailableLabel_;
};

}  // namespace qv
