/*
 * Builds the movie screen in code and keeps its labels in step with the player. Taps, a repeating
 * timer and the end-of-clip notification all reach the screen through weak references, and closing
 * by button or by the clip's end runs through done(). Loading the view does not itself call play.
 */
#include "platform/media/MoviePlayerViewController.h"

#include <any>
#include <cmath>
#include <cstdio>

#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace qv {

namespace {

std::string clock(double seconds) {
    // Drops the fraction and has no hours: 75.9 gives "1:15" and 3700 gives "61:40". A negative
    // time or NaN gives "0:00", since max keeps its first argument when the comparison fails.
    const long s = static_cast<long>(std::floor(std::max(0.0, seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

MoviePlayerController::MoviePlayerController(const std::string& url) : url_(url), player_(Player::make(url)) {}

MoviePlayerController::~MoviePlayerController() = default;

void MoviePlayerController::play() { player_->play(); }
void MoviePlayerController::pause() { player_->pause(); }
bool MoviePlayerController::isPlaying() const { return player_->rate() != 0; }
double MoviePlayerController::currentPlaybackTime() const { return player_->currentTime(); }

double MoviePlayerController::duration() const {
    auto item = player_->currentItem();
    return item ? item->duration() : 0;
}

MoviePlayerViewController::MoviePlayerViewController(const std::string& url)
    : moviePlayer_(std::make_shared<MoviePlayerController>(url)) {}

MoviePlayerViewController::~MoviePlayerViewController() {
    // The view may never have loaded, in which case there is no ticker. A repeating timer has to
    // be stopped here because its screen is going away.
    if (ticker_) ticker_->invalidate();
}

void MoviePlayerViewController::viewDidLoad() {
    auto root = view();
    const Rect b = root->bounds();
    root->setBackgroundColor(Color::blackColor());
    layer_ = PlayerLayer::playerLayerWithPlayer(moviePlayer_->player());
    // Leaves 44 points free above and below for the controls: in a view 480 high the picture ends
    // at 436, where the play button begins.
    layer_->setFrame({0, 44, b.width(), b.height() - 88});
    root->layer()->addSublayer(layer_);
    // The screen owns the buttons, so a strong reference in their actions would keep it alive for
    // good. shared_from_this also requires that a shared_ptr already owns the screen.
    std::weak_ptr<MoviePlayerViewController> weak =
        std::static_pointer_cast<MoviePlayerViewController>(shared_from_this());

    doneButton_ = Button::buttonWithType(ButtonType::Custom);
    doneButton_->setFrame({8, 0, 60, 44});
    doneButton_->setTitle(kDoneTitle, ControlStateNormal);
    doneButton_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    doneButton_->titleLabel()->setFont(Font::systemFont(16));
    doneButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->done();
    });
    root->addSubview(doneButton_);
    timeLabel_ = std::make_shared<Label>(Rect(b.width() - 128, 0, 120, 44));
    timeLabel_->setTextColor(Color::whiteColor());
    timeLabel_->setBackgroundColor(Color::clearColor());
    timeLabel_->setFont(Font::systemFont(14));
    timeLabel_->setTextAlignment(TextAlignment::Right);
    root->addSubview(timeLabel_);
    playButton_ = Button::buttonWithType(ButtonType::Custom);
    playButton_->setFrame({b.width() / 2 - 40, b.height() - 44, 80, 44});
    playButton_->setTitleColor(Color::whiteColor(), ControlStateNormal);
    playButton_->titleLabel()->setFont(Font::systemFont(16));
    playButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->togglePlay();
    });
    root->addSubview(playButton_);

    // Closes itself once the clip has played to its end.
    endObserver_ = NotificationCenter::defaultCenter().addObserver(
        AVPlayerItemDidPlayToEndTimeNotification, [weak](const Notification& n) {
            auto self = weak.lock();
            const auto* item = std::any_cast<std::shared_ptr<PlayerItem>>(&n.object);
            // The notification is heard for other players' items too, so the item is compared with
            // this screen's own.
            if (self && item && *item == self->moviePlayer_->player()->currentItem()) self->done();
        });
    ticker_ = Timer::scheduled(0.25, true, [weak](Timer&) {
        if (auto self = weak.lock()) self->refresh();
    });
    refresh();
}

void MoviePlayerViewController::refresh() {
    // togglePlay is public and may be called before the view has loaded, when there are no labels
    // yet.
    if (!timeLabel_) return;
    timeLabel_->setText(clock(moviePlayer_->currentPlaybackTime()) + " / " + clock(moviePlayer_->duration()));
    playButton_->setTitle(moviePlayer_->isPlaying() ? "暂停" : "播放", ControlStateNormal);
}

void MoviePlayerViewController::togglePlay() {
    if (moviePlayer_->isPlaying()) moviePlayer_->pause();
    else moviePlayer_->play();
    refresh();
}

void MoviePlayerViewController::done() {
    // A tap and the clip's end can both arrive, and the second must not dismiss again. The flag is
    // never reset, so a screen closes once.
    if (closing_) return;
    closing_ = true;
    moviePlayer_->pause();
    if (presentingViewController()) dismissViewController(true);
}

void MoviePlayerViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Also stops the sound when the screen goes away by another path than done().
    moviePlayer_->pause();
}

}  // namespace qv
