#pragma once
// A package download as the effect, decoration and music items run it, and
// the look of a missing package on an item's picture.
//
// ResourcePackageDownload holds one item's job and the archive's target:
// it makes the job (refusing a package already refused in this run) and, at
// the job's end, installs the archive (ResourcePackageInstall) and drops a
// job that failed, so the next tap makes a new one. The item's view or
// record stays the job's delegate and owns the look.
//
// ResourcePackageBadge is that look on an item's picture: the download badge
// in its middle while the package is missing, the progress ring in its place
// while a download runs, neither once the package is installed.
#include <memory>
#include <string>

#include "platform/base/Json.h"
#include "platform/ui/Geometry.h"

namespace qv {

class CircProgressBar;
class ImageView;
class QVDownloadObject;
class QVDownloadObjectDelegate;
class View;

class ResourcePackageDownload {
public:
    // What the install demands of a package: music packages need only
    // unpack; effect and decoration packages need an effect file that parses
    // too, and one refused for it is not downloaded again in this run.
    enum class Check { Unpacks, EffectFile };

    // The item's job with the delegate, kept and not started; none when the
    // package was refused before (said so) or the item names no usable one.
    std::shared_ptr<QVDownloadObject> makeJob(const Json& item, std::weak_ptr<QVDownloadObjectDelegate> delegate,
                                              Check check);
    // The end of the job: installs the archive (a failure is said). A job
    // that did not install is dropped; an installed one is kept. Returns
    // whether the package is installed.
    bool finish(bool downloaded);

    // The job from its making until it fails; none before.
    const std::shared_ptr<QVDownloadObject>& job() const { return job_; }
    // The archive's path of the last job made.
    const std::string& targetPath() const { return targetPath_; }

private:
    Json item_;
    Check check_ = Check::Unpacks;
    std::shared_ptr<QVDownloadObject> job_;
    std::string targetPath_;
};

class ResourcePackageBadge {
public:
    // The progress ring of a package download: green on clear, 5 points
    // thick, hidden and deaf to touches until a download runs.
    static std::shared_ptr<CircProgressBar> makeRing(const Rect& frame);

    // Puts the badge and the hidden ring in the middle of the picture.
    void addTo(View& picture);
    // Centres them again in the picture's bounds.
    void layOut(const Rect& pictureBounds);
    // A download runs: the ring in place of the badge.
    void showDownloading();
    void showProgress(double progress);
    // The package is missing again: the badge back, the ring at 0 and hidden.
    void showMissing();
    // The package is installed: both go.
    void remove();

    const std::shared_ptr<ImageView>& badge() const { return badge_; }
    const std::shared_ptr<CircProgressBar>& ring() const { return ring_; }

private:
    std::shared_ptr<ImageView> badge_;
    std::shared_ptr<CircProgressBar> ring_;
};

}  // namespace qv
