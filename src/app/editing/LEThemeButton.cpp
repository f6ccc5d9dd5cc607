/*
 * Shows one theme item as a picture with its name, and turns a tap on the picture into a package
 * download or a push reported to the delegate. build decides at the start whether the package is
 * missing, and needDownload_ then steers each tap. A successful install clears that flag but
 * pushes nothing itself, so selecting the item takes another tap. The badge follows the same job
 * from missing through progress to removed.
 */
#include "app/editing/LEThemeButton.h"

#include <filesystem>

#include "app/core/FileUtil.h"
#include "app/editing/ResourcePackageInstall.h"
#include "app/engine/ResourcePackage.h"
#include "app/engine/VPModelManager.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/FileManager.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"

namespace qv {

namespace {

const Color kNameGrey = Color::rgb255(142, 142, 142);

}  // namespace

std::shared_ptr<LEThemeButton> LEThemeButton::initWithTitle(const Json& item, std::shared_ptr<const Image> image,
                                                            int screenType, int vpType) {
    auto button = std::make_shared<LEThemeButton>();
    button->build(item, std::move(image), screenType, vpType);
    return button;
}

LEThemeButton::LEThemeButton() : View(Rect(0, 0, kItemSide, kItemSide)) {}

// The download and the icon request can outlive the button. Detaching from the one and cancelling
// the other keeps their callbacks away from a destroyed object.
LEThemeButton::~LEThemeButton() {
    if (download_.job()) download_.job()->setDelegate({});
    if (imageView_) UIImageViewNetworking::cancelImageRequestOperation(imageView_);
}

void LEThemeButton::build(const Json& item, std::shared_ptr<const Image> image, int screenType, int vpType) {
    // Items marked "LocalItem" skip the package test, so needDownload_ is not set for them here
    // and their taps go to the delegate.
    if (item.is_object() && !item.contains("LocalItem")) {
        downloadObj_ = item;
        needDownload_ = ResourcePackageInstall::needsDownload(item);
    }
    // A missing name or one that is not a string gives an empty title instead of a JSON exception.
    title_ = item.is_object() && item.contains("name") && item["name"].is_string() ? item["name"].get<std::string>()
                                                                                   : std::string();
    resouceType_ = vpType;
    screenType_ = screenType;
    setBackgroundColor(Color::clearColor());

    imageView_ = std::make_shared<ImageView>(Rect(2, 2, 59, 59));
    imageView_->setUserInteractionEnabled(true);
    imageView_->setAccessibilityLabel(title_);
    if (image) {
        imageView_->setImage(std::move(image));
    } else {
        loadIcon(item);
    }
    addSubview(imageView_);

    if (needDownload_) badge_.addTo(*imageView_);

    // Type 1 puts the name below the picture, at y = 76 where the picture ends at 61. Other types
    // write it over the picture: the shade covers y 35 to 61 and the label 46 to 60, so the shade
    // is added before the label.
    if (screenType_ == 1) {
        label_ = std::make_shared<Label>(Rect(2, 76, 59, 14));
        label_->setTextColor(kNameGrey);
        label_->setFont(Font::systemFont(14));
    } else {
        auto shade =
            std::make_shared<ImageView>(Rect(imageView_->frame().minX(), imageView_->frame().maxY() - 26, 59, 26));
        shade->setImage(Image::named("icon_gradient.png"));
        shade->setUserInteractionEnabled(false);
        addSubview(shade);
        label_ = std::make_shared<Label>(Rect(2, 46, 59, 14));
        label_->setTextColor(Color::whiteColor());
        label_->setFont(Font::systemFont(12));
    }
    label_->setTextAlignment(TextAlignment::Center);
    label_->setBackgroundColor(Color::clearColor());
    label_->setText(title_);
    addSubview(label_);
}

void LEThemeButton::loadIcon(const Json& item) {
    ResourcePackageInstall::loadIcon(imageView_, item, "themeDefault.png");
}

void LEThemeButton::turnedSelected() { label_->setTextColor(Color::whiteColor()); }

// Only type 1 changes colour with the selection; a name lying on the picture stays white.
void LEThemeButton::turnedUnselected() { label_->setTextColor(screenType_ == 1 ? kNameGrey : Color::whiteColor()); }

// Looks at the first touch alone. The point is taken in the button's coordinates because the
// picture's frame is given in them too.
bool LEThemeButton::insidePicture(const TouchSet& touches) const {
    if (touches.empty()) return false;
    return imageView_->frame().contains(touches.front()->locationInView(this));
}

void LEThemeButton::touchesBegan(const TouchSet& touches, const Event&) {
    if (insidePicture(touches)) touched_ = true;
}

// Moving changes nothing, so a finger may slide off the picture and back; only where it starts and
// ends counts.
void LEThemeButton::touchesMoved(const TouchSet&, const Event&) {}

void LEThemeButton::touchesEnded(const TouchSet& touches, const Event&) {
    bool chosen = touched_ && insidePicture(touches);
    // Reset before any return, so a finished touch cannot count towards the next one.
    touched_ = false;
    if (!chosen) return;
    if (needDownload_) {
        // While a job exists further taps are ignored, so a package is not fetched twice at once.
        if (!download_.job()) startInstall();
        return;
    }
    if (auto d = delegate_.lock()) d->buttonPushed(tag());
}

void LEThemeButton::touchesCancelled(const TouchSet&, const Event&) { touched_ = false; }

void LEThemeButton::startInstall() {
    auto self = std::static_pointer_cast<LEThemeButton>(shared_from_this());
    auto job = download_.makeJob(downloadObj_, std::static_pointer_cast<QVDownloadObjectDelegate>(self),
                                 ResourcePackageDownload::Check::EffectFile);
    if (!job) return;
    // The badge changes only once a job exists, and before it starts, so that progress reports
    // come after this state and not before it.
    badge_.showDownloading();
    job->startDownload();
}

void LEThemeButton::undateDownloadProgress(double progress, QVDownloadObject&) { badge_.showProgress(progress); }

void LEThemeButton::downloadFinished(bool success, QVDownloadObject&) {
    if (download_.finish(success)) {
        // The item is registered under the type given to build before needDownload_ lets taps
        // through to the delegate.
        VPModelManager::sharedVPModelManager()->addMusic(downloadObj_, resouceType_);
        badge_.remove();
        needDownload_ = false;
        return;
    }
    // A failed download, or an archive that did not unpack (it is gone now):
    // the item is missing again (said so) and the next tap starts a new job.
    // A package refused for its effect file says so at every later tap too.
    badge_.showMissing();
}

}  // namespace qv
