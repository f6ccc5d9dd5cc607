/*
 * Draws the page once on load and runs a background-picture refresh at each appearance. A refresh
 * goes from updateImage through the API and the forwarder to dataImageReceived, then to a
 * download, a write on a background queue and a return to the main queue for the fade. isLoading_
 * spans that whole path and lets one refresh run at a time, so each way out has to call
 * setLoadingDisable. The asynchronous steps hold the page weakly and do without it when it has
 * gone.
 */
#include "app/root/MainViewController.h"

#include "app/capture/QVRecorderViewController.h"
#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/root/UIEngine.h"
#include "app/data/API.h"
#include "app/data/QVStatistics.h"
#include "app/data/ReplyFields.h"
#include "app/editing/PersonalChosePhotoMainViewController.h"
#include "app/toolkit/CinUIDevice.h"
#include "app/toolkit/NavigationBarLook.h"
#include "app/toolkit/SystemVersion.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/FileManager.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

namespace qv {

MainViewController::MainViewController() = default;
MainViewController::~MainViewController() = default;

// Gives a shared pointer of the page's own type. It needs the page to be held by a shared_ptr
// already, so it cannot be used in the constructor.
std::shared_ptr<MainViewController> MainViewController::self() {
    return std::static_pointer_cast<MainViewController>(shared_from_this());
}

namespace {

// Hands the picture reply to the page while the page lives. A request in
// flight keeps its delegate; through this the page itself stays free to go.
class PictureReplyForwarder : public ServerConnectionDelegate {
public:
    explicit PictureReplyForwarder(std::weak_ptr<MainViewController> page) : page_(std::move(page)) {}
    void received(ServerConnection& request, const Json* reply) {
        // The locked pointer keeps the page alive until the reply has been handled; a reply for a
        // page that has gone is dropped.
        if (auto page = page_.lock()) page->dataImageReceived(request, reply);
    }

private:
    std::weak_ptr<MainViewController> page_;
};

}  // namespace

const std::shared_ptr<API>& MainViewController::apiImage() {
    // Built on first use, when the page is already shared and self() works. The page owns the
    // forwarder through replyForwarder_, while the forwarder points back weakly, so the two form
    // no ownership cycle.
    if (!apiImage_) {
        auto forwarder = std::make_shared<PictureReplyForwarder>(self());
        replyForwarder_ = forwarder;
        apiImage_ = API::initWithDelegate(forwarder, &PictureReplyForwarder::received);
    }
    return apiImage_;
}

void MainViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::rgb255(228, 230, 233));
    drawMainView();
}

void MainViewController::viewWillAppear(bool) {
    updateImage();
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    StatusBar::setStyle(StatusBarStyleLightContent);
}

// The camera entry does not read its sender, so null will do.
void MainViewController::doubleClick() { mainViewToCameraVC(nullptr); }

namespace {

// Shows `picture` in the backdrop, the picture shown so far fading out above
// it (and under the backdrop's buttons) instead of giving way at once.
void fadeToPicture(ImageView& backdrop, const std::shared_ptr<const Image>& picture) {
    // Read before the new picture is set, as the cover needs the old one.
    auto before = backdrop.image();
    backdrop.setImage(picture);
    // With no earlier picture, or with the same one, there is nothing to fade.
    if (!before || before == picture) return;
    auto cover = std::make_shared<ImageView>(backdrop.bounds());
    cover->setImage(before);
    cover->setUserInteractionEnabled(false);
    // Index 0 puts the cover beneath the entry buttons, which are children of the backdrop too; at
    // the top it would hide them during the fade.
    backdrop.insertSubview(cover, 0);
    std::weak_ptr<ImageView> fading = cover;  // the backdrop holds it until it goes
    // The first block refers to a local variable, so it has to run within this call. The
    // completion comes later and therefore holds its own weak pointer.
    View::animate(
        0.4, [&cover] { cover->setAlpha(0); },
        [fading](bool) {
            if (auto gone = fading.lock()) gone->removeFromSuperview();
        });
}

}  // namespace

std::string MainViewController::backgroundCopyPath() { return FileUtil::getDocumentPath() + "/" + kBackgroundCopyName; }

void MainViewController::copyImageView() {
    // An existing copy may be a downloaded picture, so the bundled one must not replace it.
    if (FileManager::fileExists(backgroundCopyPath())) return;
    auto bundled = Bundle::main().pathForResource(kBundleBackgroundName);
    if (bundled) FileManager::copyItem(*bundled, backgroundCopyPath());
}

void MainViewController::refreshBGImageView() {
    std::shared_ptr<const Image> picture;
    // The bundled picture is used only when no copy exists, for instance after copyImageView could
    // not make one.
    if (FileManager::fileExists(backgroundCopyPath())) {
        picture = Image::fromFile(backgroundCopyPath());
    } else if (auto bundled = Bundle::main().pathForResource(kBundleBackgroundName)) {
        picture = Image::fromFile(*bundled);
    }
    // An unreadable picture leaves the background empty; the buttons still
    // work.
    imageViewBG_->setImage(picture);
}

void MainViewController::drawMainView() {
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width();
    const double H = screen.height();
    const bool before7 = systemVersionNumber() < 7.0f;

    // Runs ahead of refreshBGImageView below, so that the first display already finds the copy.
    copyImageView();
    imageViewBG_ = std::make_shared<ImageView>(Rect{0, 0, view()->bounds().width(), view()->bounds().height()});
    // The entry buttons are children of this image view, so it has to accept touches for them to
    // work.
    imageViewBG_->setUserInteractionEnabled(true);
    view()->addSubview(imageViewBG_);
    refreshBGImageView();
    // Never added to the view tree here; it serves as the target of the download, so the visible
    // backdrop stays unchanged until the new file is kept.
    imageForAPI_ = std::make_shared<ImageView>();

    double bottomGap;
    // Tested first, so a system before 7 gets 52.5 on a 960 screen too, though the spacing below
    // is still 16 there. Elsewhere both distances scale with the height: at 736 the gap is about
    // 58.3 and the spacing 30.7, at 568 about 45 and 23.7.
    if (before7) {
        bottomGap = 52.5;
    } else if (CinUIDevice::isScreen960()) {
        bottomGap = 32.5;
    } else {
        bottomGap = H * static_cast<double>(58.266666f) / 736;
    }
    const double spacing = CinUIDevice::isScreen960() ? 16 : H * static_cast<double>(30.666666f) / 736;

    auto mark = std::make_shared<ImageView>(Image::named("main_icon"));
    auto word = std::make_shared<ImageView>(Image::named("main_word"));
    for (auto& v : {mark, word}) v->setContentMode(ContentMode::ScaleAspectFit);
    // A missing picture counts as size zero, so the layout below still has numbers to work with.
    Size markSize = mark->image() ? mark->image()->size() : Size{};
    Size wordSize = word->image() ? word->image()->size() : Size{};
    if (W == 320) {
        mark->setFrame({(W - markSize.width) / 2, before7 ? 30.0 : 50.0, markSize.width, markSize.height});
        word->setFrame({(W - wordSize.width) / 2, mark->frame().maxY() + 15, wordSize.width, wordSize.height});
    } else {
        // On other widths both pictures grow by a fifth, so one 100 wide is drawn at 120, and the
        // mark's top follows the screen height.
        markSize = {markSize.width * 1.2, markSize.height * 1.2};
        wordSize = {wordSize.width * 1.2, wordSize.height * 1.2};
        mark->setFrame({(W - markSize.width) / 2, H * 111.16666412353516 / 736, markSize.width, markSize.height});
        word->setFrame(
            {(W - wordSize.width) / 2, mark->frame().maxY() + 26.83333396911621, wordSize.width, wordSize.height});
    }
    view()->addSubview(mark);
    view()->addSubview(word);

    videoButton_ = buttonWithTitle(kVideoTitle, "main_video_phone", &MainViewController::mainViewToVideoVC);
    // Stacked from the bottom up: each later button is placed from the top edge of the one before,
    // so this order has to stay. At 414 by 736 the buttons are 55.2 high and their centres lie at
    // about 602.1, 516.3 and 430.4.
    videoButton_->setCenter({W / 2, H - 48 - bottomGap - videoButton_->frame().height() / 2});
    albumButton_ = buttonWithTitle(kAlbumTitle, "main_album", &MainViewController::mainViewToPhotoVC);
    albumButton_->setCenter({W / 2, videoButton_->frame().minY() - spacing - albumButton_->frame().height() / 2});
    cameraButton_ = buttonWithTitle(kCameraTitle, "main_record", &MainViewController::mainViewToCameraVC);
    cameraButton_->setCenter({W / 2, albumButton_->frame().minY() - spacing - cameraButton_->frame().height() / 2});
    for (auto& b : {videoButton_, albumButton_, cameraButton_}) imageViewBG_->addSubview(b);
}

std::shared_ptr<Button> MainViewController::buttonWithTitle(const std::string& title, const std::string& imageName,
                                                            void (MainViewController::*action)(Control*)) {
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width();
    const double H = screen.height();
    auto button = Button::buttonWithType(ButtonType::Custom);
    if (W > 320) {
        // Both sides follow the screen height, which keeps the button's proportions: at a height
        // of 667 it measures about 234.1 by 50.
        button->setFrame({0, 0, H * 258.3666687011719 / 736, H * 55.20000076293945 / 736});
    } else {
        button->setFrame({0, 0, 216, 46});
    }
    button->setTitle(title, ControlStateNormal);
    button->setTitleColor(Color::whiteColor(), ControlStateNormal);
    auto image = Image::named(imageName);
    button->setImage(image, ControlStateNormal);
    const double left = W > 320 ? 50 : 40;
    const double imageWidth = image ? image->size().width : 0;
    // The right inset takes up what is left beside the picture, so the picture keeps its own width
    // at the left margin: a button 216 wide with a picture of 30 gets insets of 40 and 146.
    button->setImageEdgeInsets({0, left, 0, button->frame().width() - left - imageWidth});
    button->setTitleEdgeInsets({0, 10, 0, 0});
    button->setBackgroundImage(Image::named("main_button_normal"), ControlStateNormal);
    button->setBackgroundImage(Image::named("main_button_highlighted"), ControlStateHighlighted);
    button->setContentMode(ContentMode::ScaleAspectFit);
    // The page owns the button, so a strong capture in its action would keep the page alive. The
    // member pointer is called only once the page has been locked.
    std::weak_ptr<ViewController> weak = weak_from_this();
    button->addAction(ControlEventTouchUpInside, [weak, action](Control& sender) {
        if (auto page = std::static_pointer_cast<MainViewController>(weak.lock())) ((*page).*action)(&sender);
    });
    return button;
}

void MainViewController::mainViewToVideoVC(Control*) {
    auto picker = std::make_shared<VideoPickerController>();
    picker->setImagePickerDelegate(std::weak_ptr<VideoPickerControllerDelegate>(self()));
    picker->setMediaType(VideoPickerController::kMediaTypeVideo);
    picker->setHidesBottomBarWhenPushed(true);
    // The picker brings its own navigation bar, so it is styled and presented directly; the album
    // page below is first wrapped in a NavigationController.
    customNavigationBar(*picker->navigationBar());
    presentViewController(picker, true);
    addSwipeRightGesture(*picker);
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100024");
}

void MainViewController::mainViewToPhotoVC(Control*) {
    auto album = std::make_shared<PersonalChosePhotoMainViewController>();
    // Caps the choice at six photos.
    album->setChosePhotoMaxSize(kMaxAlbumPhotos);
    album->setHidesBottomBarWhenPushed(true);
    auto navigation = std::make_shared<NavigationController>(album);
    customNavigationBar(*navigation->navigationBar());
    presentViewController(navigation, true);
    addSwipeRightGesture(*navigation);
    QVStatistics::defaultStatistics().setStatisticsClick("5001", "500100025");
}

// UIEngine does the presenting and returns the presented object, which then gets the swipe gesture
// the other two entries add as well.
void MainViewController::mainViewToCameraVC(Control*) { addSwipeRightGesture(*UIEngine::presentQVRecordVC(*this)); }

void MainViewController::updateImage() {
    // An appearance during a running refresh sends nothing; the flag stays set through reply,
    // download and write.
    if (isLoading_) return;
    apiImage()->api_updateMainPage();
    isLoading_ = true;
}

void MainViewController::dataImageReceived(ServerConnection& request, const Json*) {
    // A failed request ends the refresh and leaves the shown picture and the stored version
    // untouched.
    if (request.hasError()) {
        setLoadingDisable();
        return;
    }
    if (request.statusCode() != 200) {
        // Any other answer ends this request too, so the next appearance
        // asks again.
        setLoadingDisable();
        return;
    }
    const Json& data = request.dict();
    const int64_t version = ReplyFields::int64Value(data, "id");
    // Compared for equality, not order: with 5 stored, an id of 5 ends here, while 6 and 4 both
    // lead to a download.
    if (version == AppSetting::getImageVersion()) {
        setLoadingDisable();
        return;
    }
    HttpRequest download = HttpRequest::get(ReplyFields::text(data, "picture_big"));
    download.headers.set("Accept", "image/png");
    std::weak_ptr<ViewController> weak = weak_from_this();
    UIImageViewNetworking::setImageWithURLRequest(
        imageForAPI_, std::move(download), nullptr,
        [weak, version](const HttpRequest*, const HttpResponse*, const NQImageResponse& result) {
            auto page = std::static_pointer_cast<MainViewController>(weak.lock());
            if (!page) return;
            // A download can succeed without giving an image; that ends the refresh as a failure
            // does.
            if (!result.image) {
                page->setLoadingDisable();
                return;
            }
            // The picture is encoded and kept on a queue, off the page's
            // first moments; once kept, the page fades over to it.
            std::shared_ptr<const Image> image = result.image;
            // The task holds the image strongly but the page weakly, so the file is still written
            // when the page goes in the meantime.
            DispatchQueue::global()->async([weak, version, image] {
                std::vector<uint8_t> jpeg = image->jpegData(1.0);
                std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
                // Empty JPEG data is not written, so a failed encoding leaves the earlier copy in
                // place. The atomic write keeps a half-written picture from taking its place.
                const bool kept = !jpeg.empty() && FileManager::writeFileAtomically(backgroundCopyPath(), bytes);
                // The view and the loading flag are touched on the main queue only, so the result
                // is carried back there.
                DispatchQueue::main()->async([weak, version, image, kept] {
                    // Stored only after the file is written: if the write fails, the old version
                    // stays and a later appearance downloads the picture again. It comes before
                    // the page check because file and version have to match even when the page has
                    // gone.
                    if (kept) AppSetting::saveImageVersion(version);
                    auto page = std::static_pointer_cast<MainViewController>(weak.lock());
                    if (!page) return;
                    if (kept) fadeToPicture(*page->imageViewBG(), image);
                    // Cleared whether or not the picture was kept, so the next appearance can ask
                    // again.
                    page->setLoadingDisable();
                });
            });
        },
        [weak](const HttpRequest&, const HttpResponse&, const NetError&) {
            // A failed download also frees the flag; without this no later appearance of the page
            // would start a refresh.
            if (auto page = std::static_pointer_cast<MainViewController>(weak.lock())) page->setLoadingDisable();
        });
}

void MainViewController::videoPickerControllerDidFinishPickingMediaWithInfo(VideoPickerController&,
                                                                            const std::shared_ptr<LibraryAsset>&) {}

void MainViewController::videoPickerControllerDidCancel(VideoPickerController&) {}

}  // namespace qv
