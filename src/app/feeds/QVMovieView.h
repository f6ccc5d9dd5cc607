#pragma once
// The square clip area of a feed cell, the video detail header and the
// project detail cell: the cover picture with a play icon, the clip played
// on the shared player when asked, a download into the movie folder first
// (with a percentage ring) when the clip is not on the device, and a retry
// badge "重试" after a failure. Each play the shared player counts goes to
// the owner. Main thread only.
#include <memory>
#include <mutex>
#include <string>

#include "app/feeds/QVPlayer.h"
#include "app/publishing/QVDownloadManager.h"
#include "platform/ui/View.h"

namespace qv {

class CircProgressBar;
class ImageView;
class Label;
class QVMovieView;

class QVMovieViewDelegate {
public:
    virtual ~QVMovieViewDelegate() = default;
    // Playback progress, 0 to 1.
    virtual void customProgress(float /*progress*/) {}
    // One play of this view's clip began.
    virtual void qvMovieViewPlayAgainAddCount(QVMovieView& /*view*/) {}
    // The user tapped the view; the playing state after the tap.
    virtual void qvMovieViewTouchToPlaying(bool /*playing*/) {}
};

class QVMovieView : public View, public QVDownloadDelegate, public QVPlayerDelegate {
public:
    static constexpr const char* kRetryText = "重试";
    static constexpr double kIconSize = 54;
    static constexpr double kBadgeSize = 49;
    // The top of the retry word in the badge, under the arrow.
    static constexpr double kRetryTextTop = 27;

    explicit QVMovieView(const Rect& frame = {});
    ~QVMovieView() override;
    std::string className() const override { return "QVMovieView"; }

    // The local copy of a clip: its address's last path component in the
    // movie folder; empty when that component is not one safe file name.
    static std::string localPathForURL(const std::string& url);
    // The address the player loads for a local copy.
    static std::string fileURLForPath(const std::string& path);

    // Adopts another clip (the same clip, remote or local, keeps its state).
    // The download of the clip before stops, its bytes kept for its next
    // play, unless another view follows it now.
    void setPlayerURL(const std::string& url);
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    void play();
    void pause();
    void stop();
    bool isPlaying() const;
    void cancelCurrentDownload();

    // QVDownloadDelegate.
    void undateDownloadProgress(double progress) override;
    void downloadFinished(bool success, const std::string& url) override;
    // QVPlayerDelegate.
    void playAgainAddCount(QVPlayer& player) override;
    void PlayerInitStatus(bool success) override;

    const std::string& movieURL() const { return movieURL_; }
    const std::string& downloadURL() const { return downloadURL_; }
    bool supportTouch() const { return supportTouch_; }
    void setSupportTouch(bool on) { supportTouch_ = on; }
    void setDelegate(std::weak_ptr<QVMovieViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<QVMovieViewDelegate> delegate() const { return delegate_.lock(); }

    // What the view shows now.
    const std::shared_ptr<ImageView>& pauseIcon() const { return pauseIcon_; }
    const std::shared_ptr<View>& retryIcon() const { return retryIcon_; }
    const std::shared_ptr<CircProgressBar>& progressBar() const { return progressBar_; }
    bool isDownloading() const { return isDowndoading_; }

    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void layoutSubviews() override;

private:
    std::string localURL() const;
    std::weak_ptr<QVMovieView> weakSelf();
    // Puts the shared player's host layer into the cover's layer.
    void attachPlayerLayer(const std::shared_ptr<QVPlayer>& player);
    bool hostsPlayerLayer(const std::shared_ptr<QVPlayer>& player) const;
    void setProgress(double fraction);
    void tapped();

    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<ImageView> pauseIcon_;
    std::shared_ptr<View> retryIcon_;
    std::shared_ptr<CircProgressBar> progressBar_;
    bool isDowndoading_ = false;
    bool shouldPlay_ = false;
    std::string movieURL_;
    std::string downloadURL_;
    bool supportTouch_ = true;
    std::weak_ptr<QVMovieViewDelegate> delegate_;
    std::recursive_mutex playLock_;
};

}  // namespace qv
