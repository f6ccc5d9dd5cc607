#pragma once
// The create page: the root screen of the Shoot tab. Over a full-screen
// background picture it shows the application's mark and word and three
// entry buttons, from the bottom up: import a library video, a clip of up to
// six photos, record with the camera; each opens its screen modally in a
// navigation stack of its own. The background picture can be replaced by
// the service: each time the page is about to show, it asks for the current
// picture's version and, when it differs from the stored one, downloads the
// picture into the documents folder and shows it.
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/DoubleClickResponder.h"
#include "app/data/ServerConnection.h"
#include "app/editing/VideoPickerController.h"
#include "platform/base/JsonFwd.h"
#include "platform/ui/ViewController.h"

namespace qv {

class API;
class Button;
class Control;
class ImageView;

class MainViewController : public ViewController, public DoubleClickResponder, public VideoPickerControllerDelegate {
public:
    // The background picture in use, in the documents folder (JPEG data).
    static constexpr const char* kBackgroundCopyName = "main_bg_copy";
    // The default picture of the bundle.
    static constexpr const char* kBundleBackgroundName = "main_bg.jpg";
    static constexpr const char* kVideoTitle = "本地视频";
    static constexpr const char* kAlbumTitle = "动感相册";
    static constexpr const char* kCameraTitle = "拍摄视频";
    static constexpr int kMaxAlbumPhotos = 6;

    MainViewController();
    ~MainViewController() override;
    std::string className() const override { return "MainViewController"; }

    void viewDidLoad() override;
    // Refreshes the background picture and hides the stack's bar.
    void viewWillAppear(bool animated) override;

    // The Shoot tab tapped while selected: opens the recording screen.
    void doubleClick() override;

    // The three entries.
    void mainViewToVideoVC(Control* sender);
    void mainViewToPhotoVC(Control* sender);
    void mainViewToCameraVC(Control* sender);

    // The background-picture refresh.
    void updateImage();
    void dataImageReceived(ServerConnection& request, const Json* reply);
    void setLoadingDisable() { isLoading_ = false; }
    bool isLoading() const { return isLoading_; }

    // The background file: the bundle's picture copied to the documents
    // folder when no copy exists; the background shown from the copy, else
    // from the bundle.
    static void copyImageView();
    void refreshBGImageView();
    static std::string backgroundCopyPath();

    const std::shared_ptr<ImageView>& imageViewBG() const { return imageViewBG_; }
    const std::shared_ptr<API>& apiImage();
    // The entry buttons, bottom up.
    const std::shared_ptr<Button>& videoButton() const { return videoButton_; }
    const std::shared_ptr<Button>& albumButton() const { return albumButton_; }
    const std::shared_ptr<Button>& cameraButton() const { return cameraButton_; }

    // The library picker's call-backs: the picker's own screens carry the
    // import on.
    void videoPickerControllerDidFinishPickingMediaWithInfo(VideoPickerController& picker,
                                                            const std::shared_ptr<LibraryAsset>& info) override;
    void videoPickerControllerDidCancel(VideoPickerController& picker) override;

private:
    void drawMainView();
    std::shared_ptr<Button> buttonWithTitle(const std::string& title, const std::string& imageName,
                                            void (MainViewController::*action)(Control*));
    std::shared_ptr<MainViewController> self();

    std::shared_ptr<API> apiImage_;
    std::shared_ptr<ServerConnectionDelegate> replyForwarder_;
    bool isLoading_ = false;
    std::shared_ptr<ImageView> imageViewBG_;
    std::shared_ptr<ImageView> imageForAPI_;
    std::shared_ptr<Button> videoButton_;
    std::shared_ptr<Button> albumButton_;
    std::shared_ptr<Button> cameraButton_;
};

}  // namespace qv
