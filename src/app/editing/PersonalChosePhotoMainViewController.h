#pragma once
// The first screen of the photo picker: every album of the photo library
// that holds a photo, as covers three a row ("name(count)"). A cover opens
// the album's photo grid; the bottom bar counts the picks across all albums
// (the shared selection), opens their preview and confirms 4 to 6 of them
// into the photos-to-video preview. It is the root of a navigation stack of
// its own; when it goes, the picks go with it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ActivityModel;
class AssetsGroup;
class Button;
class ImageView;
class Image;
class Label;
class PhotoLibrary;
class ScrollView;

class ChosePhotoCoverViewDelegate {
public:
    virtual ~ChosePhotoCoverViewDelegate() = default;
    virtual void callBackTap(const std::shared_ptr<AssetsGroup>& group) = 0;
};

// One album cover: the poster in a frame picture and the caption below.
class ChosePhotoCoverView : public View {
public:
    static constexpr double kWidth = 106.6;
    static constexpr double kHeight = 120;

    static std::shared_ptr<ChosePhotoCoverView> init();
    ChosePhotoCoverView();
    std::string className() const override { return "ChosePhotoCoverView"; }

    std::shared_ptr<const Image> photo;
    std::string title;
    std::shared_ptr<AssetsGroup> assetsGroup;
    std::weak_ptr<ChosePhotoCoverViewDelegate> delegate;

    // Shows `title` and `photo`.
    void update();
    // The tap: tells the delegate the album.
    void tapped();

    const std::shared_ptr<ImageView>& bgImage() const { return bgImage_; }
    const std::shared_ptr<ImageView>& photoImage() const { return photoImage_; }
    const std::shared_ptr<Label>& photoTitle() const { return photoTitle_; }

private:
    std::shared_ptr<ImageView> bgImage_;
    std::shared_ptr<ImageView> photoImage_;
    std::shared_ptr<Label> photoTitle_;
};

class PersonalChosePhotoMainViewController : public ViewController, public ChosePhotoCoverViewDelegate {
public:
    PersonalChosePhotoMainViewController();
    // Shows the status bar again and empties the shared selection.
    ~PersonalChosePhotoMainViewController() override;
    std::string className() const override { return "PersonalChosePhotoMainViewController"; }
    bool prefersStatusBarHidden() const override { return true; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int chosePhotoMaxSize() const { return chosePhotoMaxSize_; }
    void setChosePhotoMaxSize(int size) { chosePhotoMaxSize_ = size; }
    // The activity the photo movie joins (its label on the new post).
    const std::shared_ptr<ActivityModel>& activityModel() const { return activityModel_; }
    void setActivityModel(std::shared_ptr<ActivityModel> activity) { activityModel_ = std::move(activity); }

    // A cover was tapped: opens that album's photo grid.
    void callBackTap(const std::shared_ptr<AssetsGroup>& group) override;
    void perviewMethod();
    void sureMethod();
    // The close button: shows the status bar and closes the presented stack.
    void cancel();
    // The selected bar from the pick count.
    void changeBtnText();

    const std::vector<std::shared_ptr<AssetsGroup>>& assetsGroups() const { return assetsGroups_; }
    const std::vector<std::shared_ptr<ChosePhotoCoverView>>& covers() const { return covers_; }
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<View>& bottomViewNoneSelected() const { return bottomViewNoneSelected_; }
    const std::shared_ptr<ImageView>& bottomViewSelected() const { return bottomViewSelected_; }
    const std::shared_ptr<Button>& previewBtn() const { return previewBtn_; }
    const std::shared_ptr<Button>& sureBtn() const { return sureBtn_; }
    const std::shared_ptr<Label>& chosedNumLab() const { return chosedNumLab_; }
    const std::shared_ptr<Button>& closeBtn() const { return closeBtn_; }
    // Whether a library failure has been reported (once only).
    bool reportedFailure() const { return tempObject_.has_value(); }
    // Shown in place of the covers when every listing has ended without a
    // group that holds a photo.
    static constexpr const char* kEmptyLibraryText = "相册里还没有照片";
    const std::shared_ptr<Label>& emptyLabel() const { return emptyLabel_; }

private:
    void groupReported(const std::shared_ptr<AssetsGroup>& group);
    void posterDecoded(const std::shared_ptr<AssetsGroup>& group, std::shared_ptr<Image> poster);
    void libraryFailed(const std::string& error);
    void layoutCovers();
    void buildTopBar();
    void buildBottomBars();

    int chosePhotoMaxSize_ = 0;
    std::shared_ptr<ActivityModel> activityModel_;
    std::shared_ptr<PhotoLibrary> assetsLibrary_;
    std::vector<std::shared_ptr<AssetsGroup>> assetsGroups_;
    // The poster of each group, by the same index; nullptr until decoded.
    std::vector<std::shared_ptr<Image>> posters_;
    std::optional<std::string> tempObject_;
    std::vector<std::shared_ptr<ChosePhotoCoverView>> covers_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<View> bottomViewNoneSelected_;
    std::shared_ptr<ImageView> bottomViewSelected_;
    std::shared_ptr<Button> previewBtn_;
    std::shared_ptr<Button> sureBtn_;
    std::shared_ptr<Label> chosedNumLab_;
    std::shared_ptr<Button> closeBtn_;
    std::shared_ptr<Label> emptyLabel_;
    size_t listingsEnded_ = 0;
};

}  // namespace qv
