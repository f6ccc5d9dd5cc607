/*
 * Takes one clip from cover to playback, through a download when no local copy exists, and falls
 * back to a retry badge on failure. downloadURL_ keeps the address given to setPlayerURL(), while
 * movieURL_ changes to the local file address once that copy plays. Because the player is shared,
 * methods compare its url with movieURL_, and some also check whose layer holds it, before
 * touching it. isDowndoading_ marks the time between play() starting a download and its end, pause
 * or cancel; results outside that time are dropped.
 */
#include "app/feeds/QVMovieView.h"

#include <filesystem>
#include <system_error>

#include "app/capture/CommonCameraTool.h"
#include "app/core/AppSetting.h"
#include "app/engine/ResourcePackage.h"
#include "app/toolkit/CircProgressBar.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"

namespace qv {

namespace {

// Cuts the query and fragment first, so a slash inside them is not taken for a path separator:
// "a/b.mp4?t=1/2" gives "b.mp4". An address ending in a slash gives an empty name.
std::string lastPathComponent(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A side of 54 in bounds 320 wide from 0 gives x = 160 - 27 = 133.
Rect centred(const Rect& bounds, double side) {
    return Rect(bounds.midX() - side / 2, bounds.midY() - side / 2, side, side);
}

}  // namespace

// The name is checked before a path is built, because callers delete the file at this path as well
// as play it. They treat an empty result as "no local copy possible".
std::string QVMovieView::localPathForURL(const std::string& url) {
    const std::string name = lastPathComponent(url);
    if (!ResourcePackage::isSafePathComponent(name)) return {};
    return CommonCameraTool::videoPathWithName(name);
}

std::string QVMovieView::fileURLForPath(const std::string& path) { return path.empty() ? path : "file://" + path; }

QVMovieView::QVMovieView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(true);
    const Rect b = bounds();

    imageView_ = View::make<ImageView>(b);
    imageView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(imageView_);

    pauseIcon_ = View::make<ImageView>(centred(b, kIconSize));
    pauseIcon_->setBackgroundColor(Color::clearColor());
    pauseIcon_->setImage(Image::named("list_play_btn"));
    pauseIcon_->setUserInteractionEnabled(true);
    addSubview(pauseIcon_);

    progressBar_ = View::make<CircProgressBar>(centred(b, kBadgeSize));
    progressBar_->updateProgressWithNum(0);
    progressBar_->setHidden(true);
    addSubview(progressBar_);

    // The badge stacks an arrow image and a word; the word gets 49 - 27 - 4 = 18 points of height.
    auto badge = View::make<ImageView>(centred(b, kBadgeSize));
    badge->setImage(Image::named("list_loading_bg"));
    badge->setUserInteractionEnabled(true);
    auto reload = View::make<ImageView>(Rect(0, 0, kBadgeSize, 52.5));
    reload->setImage(Image::named("list_loading_reload"));
    reload->setUserInteractionEnabled(true);
    badge->addSubview(reload);
    // The arrow fills the badge's upper half (points 6 to 26); the word
    // sits under it, inside the circle, rather than over it.
    auto text = View::make<Label>(Rect(0, kRetryTextTop, kBadgeSize, kBadgeSize - kRetryTextTop - 4));
    text->setText(kRetryText);
    text->setTextColor(Color::whiteColor());
    text->setFont(Font::systemFont(12));
    text->setTextAlignment(TextAlignment::Center);
    text->setBackgroundColor(Color::clearColor());
    badge->addSubview(text);
    badge->setHidden(true);
    retryIcon_ = badge;
    addSubview(retryIcon_);
}

// stop() must run first: it reads imageView_ to see whether the shared player's layer still sits
// in this view.
QVMovieView::~QVMovieView() {
    stop();
    imageView_.reset();
}

// Needs a shared_ptr owner, so it cannot be used from the constructor or the destructor.
std::weak_ptr<QVMovieView> QVMovieView::weakSelf() { return std::static_pointer_cast<QVMovieView>(shared_from_this()); }

// Built from downloadURL_, so the result stays the same after movieURL_ has changed to the local
// form.
std::string QVMovieView::localURL() const { return fileURLForPath(localPathForURL(downloadURL_)); }

void QVMovieView::setProgress(double fraction) { progressBar_->updateProgressWithNum(static_cast<float>(fraction)); }

void QVMovieView::setPlayerURL(const std::string& url) {
    const std::string local = fileURLForPath(localPathForURL(url));
    // The clip may already be held in its local form, so both forms count as the same clip. The
    // empty test matters in a new view: movieURL_ is empty there and would match an address that
    // has no usable file name.
    if (movieURL_ == url || (!local.empty() && movieURL_ == local)) return;
    if (isDowndoading_) {
        // A row given to another clip as the list scrolls: left running, an
        // endless or slow clip would go on downloading with nobody watching.
        auto downloads = QVDownloadManager::shareInstance();
        const bool following = downloads->downloadDelegate().get() == static_cast<QVDownloadDelegate*>(this);
        const auto& current = downloads->currentDownloadObject();
        // The manager has one delegate, so another view may have taken over this very download. It
        // is left running only in that case: this view no longer follows, and the current download
        // is the same clip.
        if (following || !current || current->MovieUrl() != movieURL_) downloads->PauseDownloadWithUrl(movieURL_);
        if (following) downloads->setDownloadDelegate({});
    }
    setProgress(0);
    isDowndoading_ = false;
    movieURL_ = url;
    downloadURL_ = url;
    pauseIcon_->setHidden(false);
    retryIcon_->setHidden(true);
    progressBar_->setHidden(true);
}

// The player's layer moves from view to view, so a matching address alone does not prove that the
// clip is shown here.
bool QVMovieView::hostsPlayerLayer(const std::shared_ptr<QVPlayer>& player) const {
    return imageView_ && player->layer()->superlayer() == imageView_->layer();
}

void QVMovieView::attachPlayerLayer(const std::shared_ptr<QVPlayer>& player) {
    if (!hostsPlayerLayer(player)) imageView_->layer()->addSublayer(player->layer());
    player->layer()->setFrame(imageView_->bounds());
}

// Ends in one of three ways: the clip already runs and only its layer moves here, a valid local
// copy starts, or a download begins. The lock is recursive because playWithDelegate() can call
// back to the owner before it returns, and the owner may call play() again.
void QVMovieView::play() {
    std::lock_guard lock(playLock_);
    // The running download starts playback itself when it finishes, so a second call has nothing
    // to do.
    if (isDowndoading_) return;
    shouldPlay_ = true;
    auto player = QVPlayer::sharedPlayer();
    attachPlayerLayer(player);
    pauseIcon_->setHidden(true);
    retryIcon_->setHidden(true);
    const std::string local = localURL();
    const auto& loaded = player->url();
    if (loaded && (*loaded == movieURL_ || (!local.empty() && *loaded == local)) && player->rate() != 0.0f) return;
    const std::string localPath = localPathForURL(downloadURL_);
    if (!localPath.empty() && CommonCameraTool::videoFileValid(localPath)) {
        FileManager::touch(localPath);  // used: the cache's trim keeps it longest
        // Set before playing, since isPlaying(), pause() and stop() recognise this view's clip by
        // comparing movieURL_ with the player's url.
        movieURL_ = local;
        player->setURL(movieURL_);
        player->playWithDelegate(weakSelf());
        return;
    }
    // The layer was attached above; it is taken out again so that the previous clip's picture does
    // not cover the cover image during the download.
    player->pausePlayer();
    player->layer()->removeFromSuperlayer();
    progressBar_->setHidden(false);
    // The flag and the remote address are set before the request, because downloadFinished()
    // ignores a result that does not match both.
    isDowndoading_ = true;
    movieURL_ = downloadURL_;
    QVDownloadManager::shareInstance()->DownloadMovie(downloadURL_, weakSelf());
}

void QVMovieView::undateDownloadProgress(double progress) { setProgress(progress); }

void QVMovieView::downloadFinished(bool success, const std::string& url) {
    // Drops results for an earlier clip and those arriving after pause() or a cancel, so a paused
    // view does not start playing by itself.
    if (url != movieURL_ || !isDowndoading_) return;
    if (success) {
        setProgress(0);
        progressBar_->setHidden(true);
        movieURL_ = localURL();
        auto player = QVPlayer::sharedPlayer();
        attachPlayerLayer(player);
        player->setURL(movieURL_);
        player->playWithDelegate(weakSelf());
        pauseIcon_->setHidden(true);
        retryIcon_->setHidden(true);
        isDowndoading_ = false;
        return;
    }
    if (AppSetting::getCurrentNetStatus() == 0) {
        ProgressHUD::showText(Bundle::main().localizedString("NetErrorTryLater"));
    }
    const std::string localPath = localPathForURL(downloadURL_);
    std::error_code ec;
    // Removes what the failed download left, so the next play() cannot take it for a finished
    // copy. With the error code, a file that is not there throws nothing.
    if (!localPath.empty()) std::filesystem::remove(localPath, ec);
    isDowndoading_ = false;
    setProgress(0);
    progressBar_->setHidden(true);
    pauseIcon_->setHidden(true);
    retryIcon_->setHidden(false);
}

void QVMovieView::pause() {
    shouldPlay_ = false;
    if (isDowndoading_) {
        // The download stops and keeps its bytes for the next play; nobody
        // follows it meanwhile.
        QVDownloadManager::shareInstance()->PauseDownloadWithUrl(movieURL_);
        QVDownloadManager::shareInstance()->setDownloadDelegate({});
        isDowndoading_ = false;
    }
    auto player = QVPlayer::sharedPlayer();
    // Pauses the player only if it holds this clip; another view's clip goes on.
    if (player->url() && *player->url() == movieURL_) player->pausePlayer();
    pauseIcon_->setHidden(false);
    retryIcon_->setHidden(true);
    progressBar_->setHidden(true);
}

void QVMovieView::stop() {
    shouldPlay_ = false;
    auto player = QVPlayer::sharedPlayer();
    // Stricter than pause(): the layer must be here too, so a view going away does not stop the
    // same clip playing in another view.
    if (player->url() && *player->url() == movieURL_ && hostsPlayerLayer(player)) {
        player->stop();
        player->layer()->removeFromSuperlayer();
    }
    cancelCurrentDownload();
    pauseIcon_->setHidden(false);
    retryIcon_->setHidden(true);
    progressBar_->setHidden(true);
}

bool QVMovieView::isPlaying() const {
    auto player = QVPlayer::sharedPlayer();
    return player->url() && *player->url() == movieURL_ && player->isPlaying();
}

void QVMovieView::cancelCurrentDownload() {
    if (!isDowndoading_) return;
    // movieURL_ still holds the remote address here, because play() set it when the download
    // began.
    QVDownloadManager::shareInstance()->CancelDownloadWithUrl(movieURL_);
    setProgress(0);
    isDowndoading_ = false;
}

void QVMovieView::playAgainAddCount(QVPlayer&) {
    if (auto delegate = delegate_.lock()) delegate->qvMovieViewPlayAgainAddCount(*this);
}

void QVMovieView::PlayerInitStatus(bool success) {
    if (success) return;
    const std::string path = movieURL_.rfind("file://", 0) == 0 ? movieURL_.substr(7) : localPathForURL(movieURL_);
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
    isDowndoading_ = false;
    progressBar_->setHidden(true);
    pauseIcon_->setHidden(true);
    retryIcon_->setHidden(false);
}

void QVMovieView::tapped() {
    if (!supportTouch_) return;
    // Holds the view through the callbacks, in which the owner may let go of it.
    auto keep = shared_from_this();
    if (isPlaying()) pause();
    else play();
    // Asked again after the action: a tap that starts a download reports false, as nothing plays
    // yet. A tap during a download changes nothing, since play() returns at once.
    if (auto delegate = delegate_.lock()) delegate->qvMovieViewTouchToPlaying(isPlaying());
}

void QVMovieView::touchesEnded(const TouchSet&, const Event&) { tapped(); }

void QVMovieView::layoutSubviews() {
    const Rect b = bounds();
    imageView_->setFrame(b);
    pauseIcon_->setFrame(centred(b, kIconSize));
    progressBar_->setFrame(centred(b, kBadgeSize));
    retryIcon_->setFrame(centred(b, kBadgeSize));
    auto player = QVPlayer::sharedPlayer();
    // The player's layer is no subview, so it is resized by hand, and only while it shows this
    // clip in this view.
    if (player->url() && *player->url() == movieURL_ && hostsPlayerLayer(player)) {
        player->layer()->setFrame(imageView_->bounds());
    }
}

}  // namespace qv
