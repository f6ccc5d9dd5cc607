#pragma once
// The one inline player of the application: every list row, cell and detail
// page plays its clip on this instance, so at most one clip plays at a time.
// It owns a host layer that views move into their own layer trees and a
// video layer inside it; it loops the clip, tells the view that plays it of
// every play (a start from time zero, and each loop), keeps the audio
// session in playback mode, and picks playback up again after the return to
// the foreground or an audio interruption. Views never keep the player: they
// ask sharedPlayer() each time, since a clip that fails to load replaces it.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/ObserverToken.h"
#include "platform/media/Player.h"
#include "platform/ui/Layer.h"

namespace qv {

class PlayerLayer;
class QVPlayer;
struct Notification;

class QVPlayerDelegate {
public:
    virtual ~QVPlayerDelegate() = default;
    // false: the clip could not be loaded.
    virtual void PlayerInitStatus(bool /*success*/) {}
    // One play of the clip began.
    virtual void playAgainAddCount(QVPlayer& /*player*/) {}
};

// A layer whose sublayer layout is handed to its layout delegate.
class QVLayoutLayer : public Layer {
public:
    using LayoutMethod = std::function<void(QVLayoutLayer&)>;
    static std::shared_ptr<QVLayoutLayer> make() { return std::shared_ptr<QVLayoutLayer>(new QVLayoutLayer()); }
    // The method is bound to the delegate without owning it.
    void setLayoutMethod(LayoutMethod method) { layoutMethod_ = std::move(method); }
    bool hasLayoutMethod() const { return static_cast<bool>(layoutMethod_); }
    void layoutSublayers() override {
        if (layoutMethod_) layoutMethod_(*this);
    }

private:
    QVLayoutLayer() = default;
    std::shared_ptr<Layer> clone() const override { return std::shared_ptr<Layer>(new QVLayoutLayer(*this)); }
    LayoutMethod layoutMethod_;
};

class QVPlayer : public Player {
public:
    static std::shared_ptr<QVPlayer> sharedPlayer();
    ~QVPlayer() override;

    // Loads the clip unless the same address is loaded already (the
    // position is then kept); nullopt unloads.
    void setURL(const std::optional<std::string>& url);
    const std::optional<std::string>& url() const { return url_; }
    // Makes the delegate the one told of plays and starts playback when the
    // host layer is in a tree; a call at time zero counts one play.
    void playWithDelegate(std::weak_ptr<QVPlayerDelegate> delegate);
    void pausePlayer();
    // Forgets the clip and the delegate, pauses and takes the video layer away.
    void stop();
    // Stops this instance and puts a new empty one in the shared place.
    void resetPlayer();

    bool isPlaying() const { return isPlaying_; }
    const std::shared_ptr<QVLayoutLayer>& layer() const { return layer_; }
    const std::shared_ptr<PlayerLayer>& playerLayer() const { return playerLayer_; }
    std::shared_ptr<QVPlayerDelegate> qvDelegate() const { return qvDelegate_.lock(); }
    void setQvDelegate(std::weak_ptr<QVPlayerDelegate> delegate) { qvDelegate_ = std::move(delegate); }

    // Observers.
    void playerItemDidReachEnd(const Notification& notification);
    void playerItemDidNotReachEnd(const Notification&) {}
    void willResignActive() {}
    void willEnterForeground();
    void audioSessionInterruption(const Notification& notification);
    void layoutSublayersWithLayer(QVLayoutLayer& layer);

private:
    QVPlayer() = default;
    // A new empty instance (creation steps 1 to 7).
    static std::shared_ptr<QVPlayer> create();
    void currentItemStatusChanged(std::optional<PlayerItemStatus> status);
    void addPlayCount();

    std::optional<std::string> url_;
    std::shared_ptr<PlayerLayer> playerLayer_;
    std::shared_ptr<QVLayoutLayer> layer_;
    bool isPlaying_ = false;
    std::weak_ptr<QVPlayerDelegate> qvDelegate_;
    ObserverToken endObserver_, notEndObserver_, resignObserver_, foregroundObserver_, interruptionObserver_,
        clearCacheObserver_;
};

}  // namespace qv
