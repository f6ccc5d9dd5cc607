/*
 * Builds a tile from one catalogue item and turns a tap on it into either an immediate report to
 * the delegate or a package install followed by that report. needDownload_ decides which: build()
 * works it out, and downloadFinished() clears it once the package is installed. touched_ carries a
 * press from touchesBegan() to touchesEnded(), and seleted_ both draws the frame and blocks
 * further reports. The tile does not mark itself when it reports; that is left to the receiver,
 * through setSeleted().
 */
#include "app/editing/DecoratorDetailView.h"

#include "app/editing/ResourcePackageInstall.h"
#include "app/engine/VPModelManager.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Touch.h"

namespace qv {

namespace {

const Color kTileGrey = Color::rgb255(26, 26, 26);
const Color kFramePink = Color::rgb255(251, 91, 166);

}  // namespace

// The fields are filled before build() runs, because build() reads the item and the type to pick
// the picture. A tile made by the constructor alone has no imageView_, which layoutSubviews() and
// insidePicture() need.
std::shared_ptr<DecoratorDetailView> DecoratorDetailView::initWithFrame(
    const Rect& frame, const Json& itemData, std::weak_ptr<DecoratorDetailViewChoseDelegate> delegate,
    int resourceType) {
    auto view = std::make_shared<DecoratorDetailView>(frame);
    view->itemDic_ = itemData;
    view->delegate_ = std::move(delegate);
    view->resourceType_ = resourceType;
    view->build();
    return view;
}

DecoratorDetailView::DecoratorDetailView(const Rect& frame) : View(frame) {}

DecoratorDetailView::~DecoratorDetailView() {
    // A download still running reports to nobody.
    if (download_.job()) download_.job()->setDelegate({});
    if (imageView_) UIImageViewNetworking::cancelImageRequestOperation(imageView_);
}

void DecoratorDetailView::build() {
    setBackgroundColor(kTileGrey);
    setOpaque(true);
    const Rect b = bounds();
    imageView_ = std::make_shared<ImageView>(Rect(2, 2, b.width() - 4, b.height() - 4));
    auto catalogue = VPModelManager::sharedVPModelManager();
    // A shipped item never consults needsDownload(), so needDownload_ keeps its default of false
    // and the first tap reports at once.
    if (itemDic_.is_object() && itemDic_.contains("LocalItem")) {
        // A shipped decoration: the application's own picture "<type>_<image>.png".
        auto typeName = VPModelManager::GetResouceTypeName(resourceType_).value_or("");
        std::string image = itemDic_.contains("image") && itemDic_["image"].is_string()
                                ? itemDic_["image"].get<std::string>()
                                : std::string();
        imageView_->setImage(Image::named(typeName + "_" + image + ".png"));
    } else {
        needDownload_ = ResourcePackageInstall::needsDownload(itemDic_);
        std::shared_ptr<const Image> cached;
        // cached stays null both when no path is stored and when fromFile() yields no image;
        // either way loadIcon() takes over.
        if (auto path = catalogue->checkDownloadedResouceImagePath(itemDic_)) cached = Image::fromFile(*path);
        if (cached) imageView_->setImage(cached);
        else ResourcePackageInstall::loadIcon(imageView_, itemDic_, "borderDefault.png");
    }
    imageView_->setUserInteractionEnabled(true);
    // A tile shows only its picture: it is named by its item.
    if (itemDic_.is_object() && itemDic_.contains("name") && itemDic_["name"].is_string())
        setAccessibilityLabel(itemDic_["name"].get<std::string>());
    if (needDownload_) badge_.addTo(*imageView_);
    addSubview(imageView_);
}

void DecoratorDetailView::layoutSubviews() {
    const Rect b = bounds();
    imageView_->setFrame({2, 2, b.width() - 4, b.height() - 4});
    badge_.layOut(imageView_->bounds());
}

void DecoratorDetailView::setSeleted(bool seleted) {
    seleted_ = seleted;
    setNeedsDisplay();
}

// The stroke is centred on the tile's edge, so of its 4 points 2 fall inside. They fill just the
// 2-point margin that build() and layoutSubviews() leave around the picture; a change to
// kFrameWidth or to the inset needs the other to follow.
void DecoratorDetailView::drawRect(GraphicsContext& context, const Rect&) {
    if (!seleted_) return;
    const Rect b = bounds();
    context.setStrokeColor(kFramePink);
    context.setLineWidth(kFrameWidth);
    context.beginPath();
    context.moveTo({0, 0});
    context.lineTo({b.width(), 0});
    context.lineTo({b.width(), b.height()});
    context.lineTo({0, b.height()});
    context.closePath();
    context.strokePath();
}

// Only the first touch counts. Its position is taken in the tile's own coordinates, the ones
// imageView_->frame() uses. On a 92-point tile the picture spans 2 to 90, so a touch on the margin
// is outside.
bool DecoratorDetailView::insidePicture(const TouchSet& touches) const {
    if (touches.empty()) return false;
    return imageView_->frame().contains(touches.front()->locationInView(this));
}

void DecoratorDetailView::touchesBegan(const TouchSet& touches, const Event&) {
    if (insidePicture(touches)) touched_ = true;
}

void DecoratorDetailView::touchesMoved(const TouchSet&, const Event&) {}

void DecoratorDetailView::touchesCancelled(const TouchSet&, const Event&) { touched_ = false; }

void DecoratorDetailView::touchesEnded(const TouchSet& touches, const Event&) {
    if (insidePicture(touches) && touched_) {
        // The chosen tile swallows the tap, so it cannot report the same choice twice.
        if (seleted_) {
            touched_ = false;
            return;
        }
        if (needDownload_) {
            // A job that still exists means a download is running, and a second tap must not start
            // another.
            if (!download_.job()) startInstall();
        } else {
            report();
        }
    }
    touched_ = false;
    setNeedsDisplay();
}

void DecoratorDetailView::report() {
    // The tile may be dropped by what its delegate does.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->DecoratorViewChosed(itemDic_, resourceType_, *this);
}

void DecoratorDetailView::startInstall() {
    auto self = std::static_pointer_cast<DecoratorDetailView>(shared_from_this());
    auto job = download_.makeJob(itemDic_, std::static_pointer_cast<QVDownloadObjectDelegate>(self),
                                 ResourcePackageDownload::Check::EffectFile);
    // Without a job nothing was started, so the badge must not change to its downloading state.
    if (!job) return;
    badge_.showDownloading();
    job->startDownload();
}

void DecoratorDetailView::undateDownloadProgress(double progress, QVDownloadObject&) { badge_.showProgress(progress); }

void DecoratorDetailView::downloadFinished(bool success, QVDownloadObject&) {
    if (download_.finish(success)) {
        badge_.remove();
        // Cleared before report(), so that the delegate already finds needDownload() false.
        needDownload_ = false;
        // A decoration that has just arrived counts as chosen at once.
        report();
        return;
    }
    // A failed download, or an archive that did not unpack (it is gone now):
    // the tile is missing again (said so), reports nothing, and the next tap
    // retries. A package refused for its effect file says so at every later
    // tap too, and is not downloaded again.
    badge_.showMissing();
}

}  // namespace qv
