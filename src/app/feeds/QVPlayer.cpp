/*
 * Wraps a player in a replaceable shared slot and turns item status, end-of-clip, foreground and
 * interruption notices into looping, resuming and delegate calls. A view first puts layer() into
 * its own tree, then calls setURL() and playWithDelegate(). setURL() unbinds the video layer, and
 * the ready status binds it again. isPlaying_ holds the wanted state rather than the actual rate,
 * so playback can be restored after the system has paused it.
 */
#include "app/feeds/QVPlayer.h"

#include <any>

#include "app/core/AppNotifications.h"

#include "platform/audio/AudioSession.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

// Returns the slot itself, not a copy, so that sharedPlayer() can fill it and resetPlayer() can
// replace its content.
std::shared_ptr<QVPlayer>& sharedSlot() {
    static auto* instance = new std::shared_ptr<QVPlayer>();  // never destroyed: lives until the process ends
    return *instance;
}

// any_cast matches exact types only, hence one try for each integer type. A missing key or another
// type gives nullopt, which equals no expected value, so the caller ignores the notice.
std::optional<unsigned> unsignedValue(const Notification& n, const char* key) {
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end()) return std::nullopt;
    if (auto* u = std::any_cast<unsigned>(&it->second)) return *u;
    if (auto* i = std::any_cast<int>(&it->second)) return static_cast<unsigned>(*i);
    if (auto* l = std::any_cast<int64_t>(&it->second)) return static_cast<unsigned>(*l);
    return std::nullopt;
}

}  // namespace

std::shared_ptr<QVPlayer> QVPlayer::sharedPlayer() {
    auto& slot = sharedSlot();
    if (!slot) slot = create();
    return slot;
}

std::shared_ptr<QVPlayer> QVPlayer::create() {
    auto player = std::shared_ptr<QVPlayer>(new QVPlayer());
    player->Player::initWithURL(std::nullopt);
    // The callbacks below hold this weak reference: the player owns its layer and observers, and a
    // strong one would keep it alive for good.
    std::weak_ptr<QVPlayer> weak = std::static_pointer_cast<QVPlayer>(player->shared_from_this());

    // The host layer: laid out by the player, never animated.
    player->layer_ = QVLayoutLayer::make();
    player->layer_->setLayoutMethod([weak](QVLayoutLayer& layer) {
        if (auto self = weak.lock()) self->layoutSublayersWithLayer(layer);
    });
    player->layer_->setBackgroundColor(Color::clearColor());
    player->layer_->setContentsScale(Screen::mainScreen().scale());
    for (const char* key : {"onOrderIn", "onOrderOut", "sublayers", "contents", "bounds"}) {
        player->layer_->setNullAction(key);
    }
    player->playerLayer_ = PlayerLayer::playerLayerWithPlayer(player);

    player->setCurrentItemStatusObserver([weak](std::optional<PlayerItemStatus> status) {
        if (auto self = weak.lock()) self->currentItemStatusChanged(status);
    });
    // Keeps the player running at the end of an item. playerItemDidReachEnd() only seeks back to
    // zero and does not call play(), so a pause here would end the loop after one pass.
    player->setActionAtItemEnd(PlayerActionAtItemEnd::None);

    auto& center = NotificationCenter::defaultCenter();
    auto on = [&](const char* name, std::function<void(QVPlayer&, const Notification&)> fn) {
        return center.addObserver(name, [weak, fn](const Notification& n) {
            if (auto self = weak.lock()) fn(*self, n);
        });
    };
    player->endObserver_ = on(AVPlayerItemDidPlayToEndTimeNotification,
                              [](QVPlayer& p, const Notification& n) { p.playerItemDidReachEnd(n); });
    player->notEndObserver_ = on(AVPlayerItemFailedToPlayToEndTimeNotification,
                                 [](QVPlayer& p, const Notification& n) { p.playerItemDidNotReachEnd(n); });
    player->resignObserver_ =
        on(UIApplicationWillResignActiveNotification, [](QVPlayer& p, const Notification&) { p.willResignActive(); });
    player->foregroundObserver_ = on(UIApplicationWillEnterForegroundNotification,
                                     [](QVPlayer& p, const Notification&) { p.willEnterForeground(); });
    // Clearing the caches deletes the clip files: the player lets go of its
    // clip first.
    player->clearCacheObserver_ =
        on(NotificationReleaseVCWhenClearCache, [](QVPlayer& p, const Notification&) { p.stop(); });
    // Errors of the category call are not examined.
    AudioSession::sharedInstance().setCategory(AudioSession::CategoryPlayback);
    player->interruptionObserver_ = on(AudioSession::InterruptionNotification,
                                       [](QVPlayer& p, const Notification& n) { p.audioSessionInterruption(n); });
    return player;
}

QVPlayer::~QVPlayer() {
    // A view's layer tree can hold these layers longer than the player lives, so they are taken
    // out here.
    if (layer_) layer_->removeFromSuperlayer();
    if (playerLayer_) playerLayer_->removeFromSuperlayer();
    setCurrentItemStatusObserver(nullptr);
}

void QVPlayer::setURL(const std::optional<std::string>& url) {
    if (url == url_) return;
    url_ = url;
    // Unbound until the new item is ready, so the video layer does not show the old clip
    // meanwhile.
    playerLayer_->setPlayer(nullptr);
    replaceCurrentItemWithPlayerItem(url ? PlayerItem::make(*url) : nullptr);
}

void QVPlayer::playWithDelegate(std::weak_ptr<QVPlayerDelegate> delegate) {
    AudioSession::sharedInstance().setCategory(AudioSession::CategoryPlayback);
    qvDelegate_ = std::move(delegate);
    if (layer_->superlayer()) {
        // stop() takes the video layer out of the host layer, so it is put back when needed.
        if (playerLayer_->superlayer() != layer_) layer_->addSublayer(playerLayer_);
        play();
        isPlaying_ = true;
    }
    // Resuming in the middle, say at 3.2 seconds, counts no new play.
    if (currentTime() == 0.0) addPlayCount();
}

void QVPlayer::addPlayCount() {
    if (auto delegate = qvDelegate_.lock()) delegate->playAgainAddCount(*this);
}

void QVPlayer::pausePlayer() {
    // Without this, the next return to the foreground would start the clip again.
    isPlaying_ = false;
    pause();
}

void QVPlayer::stop() {
    // With the address forgotten, a later setURL() with the same one loads the clip afresh instead
    // of returning early.
    url_.reset();
    qvDelegate_.reset();
    pausePlayer();
    playerLayer_->setPlayer(nullptr);
    playerLayer_->removeFromSuperlayer();
}

void QVPlayer::resetPlayer() {
    // Replacing the slot's content may drop the last other reference to this instance while the
    // method still runs.
    auto keep = std::static_pointer_cast<QVPlayer>(shared_from_this());
    stop();
    auto& slot = sharedSlot();
    if (slot) slot->layer_->removeFromSuperlayer();
    slot = create();
}

void QVPlayer::currentItemStatusChanged(std::optional<PlayerItemStatus> status) {
    if (!status) return;
    switch (*status) {
        case PlayerItemStatus::ReadyToPlay:
            playerLayer_->setPlayer(std::static_pointer_cast<QVPlayer>(shared_from_this()));
            playerLayer_->setHidden(false);
            break;
        case PlayerItemStatus::Failed: {
            // Taken before the reset, because stop() clears the delegate. The delegate is told
            // afterwards, so when it asks for sharedPlayer() it gets the new instance.
            auto delegate = qvDelegate_.lock();
            resetPlayer();
            if (delegate) delegate->PlayerInitStatus(false);
            break;
        }
        case PlayerItemStatus::Unknown: break;
    }
}

void QVPlayer::playerItemDidReachEnd(const Notification& notification) {
    auto* item = std::any_cast<std::shared_ptr<PlayerItem>>(&notification.object);
    // The notice can come from an item that has since been replaced; only the current one may
    // loop.
    if (!item || !*item || *item != currentItem()) return;
    auto keep = shared_from_this();
    addPlayCount();
    seekToTime(0);
}

// Going to the background leaves isPlaying_ alone, so a clip that was playing resumes and a paused
// one stays paused.
void QVPlayer::willEnterForeground() { setRate(isPlaying_ ? 1.0f : 0.0f); }

// Acts only when the interruption has ended and the system says playback should resume; its start
// and any other end are ignored.
void QVPlayer::audioSessionInterruption(const Notification& notification) {
    if (unsignedValue(notification, AudioSession::InterruptionTypeKey) != AudioSession::InterruptionTypeEnded) return;
    if (unsignedValue(notification, AudioSession::InterruptionOptionKey) !=
        AudioSession::InterruptionOptionShouldResume)
        return;
    willEnterForeground();
}

void QVPlayer::layoutSublayersWithLayer(QVLayoutLayer& layer) { playerLayer_->setFrame(layer.bounds()); }

}  // namespace qv
