/*
 * Follows one resource package from download to installation, and separately draws that state on a
 * picture. makeJob remembers the item, the check and the target path, and finish passes them to
 * the installer, so makeJob has to succeed first. The badge half shows an icon while the package
 * is missing and a progress ring while it downloads; its calls have no effect before addTo or
 * after remove.
 */
#include "app/editing/ResourcePackageDownload.h"

#include "app/capture/QVDownloadObject.h"
#include "app/editing/ResourcePackageInstall.h"
#include "app/toolkit/CircProgressBar.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

namespace {

// Centres the icon: in a 100 by 80 picture it sits at (28, 18), and the ring below at (25, 15), 3
// points wider on every side.
Rect badgeFrame(const Rect& picture) { return {picture.width() / 2 - 22, picture.height() / 2 - 22, 44, 44}; }

Rect ringFrame(const Rect& picture) { return {picture.width() / 2 - 25, picture.height() / 2 - 25, 50, 50}; }

}  // namespace

std::shared_ptr<QVDownloadObject> ResourcePackageDownload::makeJob(const Json& item,
                                                                   std::weak_ptr<QVDownloadObjectDelegate> delegate,
                                                                   Check check) {
    // A package refused for its effect file would come the same again.
    if (check == Check::EffectFile && ResourcePackageInstall::wasRefused(item)) {
        ProgressHUD::showError(ResourcePackageInstall::kNotInstalledText);
        return nullptr;
    }
    auto job = ResourcePackageInstall::makeJob(item, std::move(delegate));
    if (!job) return nullptr;  // the item names no usable package: it stays missing
    // Stored only once a job exists, so a refused item leaves the earlier state untouched.
    item_ = item;
    check_ = check;
    job_ = job;
    targetPath_ = job->targetPath();
    return job;
}

bool ResourcePackageDownload::finish(bool downloaded) {
    const bool installed =
        ResourcePackageInstall::finishDownload(downloaded, targetPath_, check_ == Check::EffectFile ? &item_ : nullptr);
    // A failed install drops the job, while a successful one keeps it.
    if (!installed) job_.reset();
    return installed;
}

std::shared_ptr<CircProgressBar> ResourcePackageBadge::makeRing(const Rect& frame) {
    auto ring = std::make_shared<CircProgressBar>(frame);
    ring->setCompletedColor(Color::rgb255(112, 201, 88));
    ring->setIncompletedColor(Color::clearColor());
    ring->setThickness(5);
    ring->setBackgroundColor(Color::clearColor());
    ring->setHidden(true);
    // Leaves touches to the picture underneath.
    ring->setUserInteractionEnabled(false);
    return ring;
}

void ResourcePackageBadge::addTo(View& picture) {
    const Rect p = picture.bounds();
    badge_ = std::make_shared<ImageView>(badgeFrame(p));
    badge_->setImage(Image::named("new_download.png"));
    badge_->setUserInteractionEnabled(false);
    picture.addSubview(badge_);
    ring_ = makeRing(ringFrame(p));
    picture.addSubview(ring_);
}

void ResourcePackageBadge::layOut(const Rect& pictureBounds) {
    if (badge_) badge_->setFrame(badgeFrame(pictureBounds));
    if (ring_) {
        // Follows the icon's actual frame, so the two stay concentric.
        const Rect badge = badge_ ? badge_->frame() : badgeFrame(pictureBounds);
        ring_->setFrame({badge.midX() - 25, badge.midY() - 25, 50, 50});
    }
}

void ResourcePackageBadge::showDownloading() {
    if (badge_) badge_->setHidden(true);
    if (ring_) ring_->setHidden(false);
}

void ResourcePackageBadge::showProgress(double progress) {
    if (ring_) ring_->updateProgressWithNum(static_cast<float>(progress));
}

void ResourcePackageBadge::showMissing() {
    if (badge_) badge_->setHidden(false);
    if (ring_) {
        // Emptied before hiding, so the next download does not open with old progress.
        ring_->updateProgressWithNum(0);
        ring_->setHidden(true);
    }
}

void ResourcePackageBadge::remove() {
    if (ring_) ring_->removeFromSuperview();
    if (badge_) badge_->removeFromSuperview();
    ring_.reset();
    badge_.reset();
}

}  // namespace qv
