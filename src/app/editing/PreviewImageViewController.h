#pragma once
// The full-screen photo viewer of the photo pickers, one zoom page at a
// time with horizontal paging. Browse mode shows every photo of an album
// from the one tapped in the grid; preview mode shows the picks in pick
// order and offers a square crop of the photo shown. In both the photo shown
// can be picked or unpicked (the same tiles as the grid), its file size is
// shown, and the picks can be confirmed into the photos-to-video preview,
// the crops standing in for their photos. With three photos or more only
// three pages exist, moved along as the user pages; only the page reached
// decodes its full photo, its neighbours show thumbnails.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/editing/MRZoomScrollView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ActivityModel;
class Button;
class ImageView;
class Label;
class PersonalChPhCellView;
class PersonalChosePhotoViewController;
class PhotoCropperView;

class PreviewImageViewController : public ViewController,
                                   public ScrollViewDelegate,
                                   public MRZoomScrollViewDelegate,
                                   public AlertViewDelegate {
public:
    static constexpr const char* kCropTitle = "裁剪";
    static constexpr const char* kLeaveWithCropsTitle = "确定返回吗？裁剪效果将丢失!";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kOkTitle = "确定";
    static constexpr double kCropLimitRatio = 3;

    PreviewImageViewController();
    std::string className() const override { return "PreviewImageViewController"; }
    bool prefersStatusBarHidden() const override { return true; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Set by the opener before the screen is shown.
    void setViewArray(std::vector<std::shared_ptr<PersonalChPhCellView>> tiles) { viewArray_ = std::move(tiles); }
    const std::vector<std::shared_ptr<PersonalChPhCellView>>& viewArray() const { return viewArray_; }
    bool isPreview = false;
    // The activity the clip joins, handed on by the confirm.
    std::shared_ptr<ActivityModel> activityModel;
    void setChosePhotoController(const std::shared_ptr<PersonalChosePhotoViewController>& grid) {
        chosePhotoController_ = grid;
    }
    std::shared_ptr<PersonalChosePhotoViewController> chosePhotoController() const {
        return chosePhotoController_.lock();
    }

    // Actions.
    void back();
    void cancelEdit();
    void imageStartEdit();
    void imageCroped();
    void choseOriginalMethod();
    void sureMethod();
    void callBackTap() override;

    // The paging view's page change and the leave alert's answer.
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    void clickedButtonAtIndex(AlertView& alert, int index) override;

    // Refills the three-page window around an index.
    void updateScrollViewImage(int64_t index);
    // The size label and the pick mark of the photo shown.
    void changeRightImage();
    void changeIsChoseOriginalMethod(bool chosed);

    // State, for tests.
    int64_t imageIndex() const { return imageIndex_; }
    Point currentContentOffset() const { return currentContentOffset_; }
    bool editModle() const { return editModle_; }
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<MRZoomScrollView>& oneScrollView() const { return oneScrollView_; }
    const std::shared_ptr<MRZoomScrollView>& twoScrollView() const { return twoScrollView_; }
    const std::shared_ptr<MRZoomScrollView>& threeScrollView() const { return threeScrollView_; }
    const std::shared_ptr<MRZoomScrollView>& curMRZoonScrollView() const { return curMRZoonScrollView_; }
    const std::vector<std::shared_ptr<MRZoomScrollView>>& pages() const { return pages_; }
    const std::shared_ptr<ImageView>& topBar() const { return topBar_; }
    const std::shared_ptr<Label>& titleLab() const { return titleLab_; }
    const std::shared_ptr<Button>& backBtn() const { return backBtn_; }
    const std::shared_ptr<Button>& closeBtn() const { return closeBtn_; }
    const std::shared_ptr<Button>& startEditBtn() const { return startEditBtn_; }
    const std::shared_ptr<Button>& finishEditBtn() const { return finishEditBtn_; }
    const std::shared_ptr<View>& bottomView() const { return bottomView_; }
    const std::shared_ptr<ImageView>& isSendSrcImage() const { return isSendSrcImage_; }
    const std::shared_ptr<Label>& imageSizeLabel() const { return imageSizeLabel_; }
    const std::shared_ptr<Label>& chosedNumLab() const { return chosedNumLab_; }
    const std::shared_ptr<Button>& sureBtn() const { return sureBtn_; }
    const std::shared_ptr<PhotoCropperView>& cropperView() const { return cropperView_; }

private:
    std::shared_ptr<MRZoomScrollView> addMRzoomScrollView(const std::shared_ptr<PersonalChPhCellView>& tile);
    void buildPages();
    void buildTopBar();
    void buildBottomBar();
    void refreshCount();
    void endEditing(bool keepCrop);

    std::vector<std::shared_ptr<PersonalChPhCellView>> viewArray_;
    std::weak_ptr<PersonalChosePhotoViewController> chosePhotoController_;
    int64_t imageIndex_ = 0;
    Point currentContentOffset_;
    bool editModle_ = false;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<MRZoomScrollView> oneScrollView_, twoScrollView_, threeScrollView_, curMRZoonScrollView_;
    std::vector<std::shared_ptr<MRZoomScrollView>> pages_;
    std::shared_ptr<ImageView> topBar_;
    std::shared_ptr<Label> titleLab_;
    std::shared_ptr<Button> backBtn_, closeBtn_, startEditBtn_, finishEditBtn_;
    std::shared_ptr<View> bottomView_;
    std::shared_ptr<ImageView> isSendSrcImage_;
    std::shared_ptr<Label> imageSizeLabel_;
    std::shared_ptr<Label> chosedNumLab_;
    std::shared_ptr<Button> sureBtn_;
    std::shared_ptr<PhotoCropperView> cropperView_;
};

}  // namespace qv
