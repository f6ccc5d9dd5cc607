/*
 * Loops one range of an audio file by polling: a repeating timer reads the play position, reports
 * it, and restarts the range once endTime_ is reached. If the file ends first, the finish notice
 * makes the same restart. pause and stop only park the timer, while stopAndRelease and the
 * destructor invalidate it for good.
 */
#include "app/editing/QVAudioPlayer.h"

#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"

namespace qv {

std::shared_ptr<QVAudioPlayer> QVAudioPlayer::initWithUrl(const std::string& url,
                                                          std::weak_ptr<QVAudioPlayerDelegate> delegate) {
    std::shared_ptr<QVAudioPlayer> player(new QVAudioPlayer());
    player->delegate_ = std::move(delegate);
    player->audioPlayer_ = AudioPlayer::initWithContentsOfURL(url);
    // A file that did not open leaves nothing to play or report.
    if (!player->audioPlayer_) return player;
    player->audioPlayer_->setDelegate(std::static_pointer_cast<AudioPlayerDelegate>(player));
    std::weak_ptr<QVAudioPlayer> weak = player;
    // The player owns the timer, so a strong capture would keep the player from ever being
    // destroyed.
    player->timer_ = Timer::scheduled(kInterval, true, [weak](Timer&) {
        if (auto self = weak.lock()) self->timerAction();
    });
    return player;
}

QVAudioPlayer::~QVAudioPlayer() {
    if (timer_) timer_->invalidate();
    if (audioPlayer_) audioPlayer_->stop();
}

void QVAudioPlayer::playAtCurrentTime(double start, double duration) {
    if (!audioPlayer_) return;
    stop();
    beginTime_ = start;
    endTime_ = start + duration;
    audioPlayer_->setCurrentTime(start);
    audioPlayer_->setNumberOfLoops(0);
    audioPlayer_->prepareToPlay();
    audioPlayer_->play();
    // The delegate hears the start at once, then every tick.
    if (timer_) timer_->fire();
    // stop() above parked the timer; without this no further tick would come to report or loop.
    resumeTimer();
}

void QVAudioPlayer::play() {
    if (!audioPlayer_) return;
    resumeTimer();
    audioPlayer_->play();
}

void QVAudioPlayer::pause() {
    if (!audioPlayer_) return;
    pauseTimer();
    audioPlayer_->pause();
}

// Rewinds but keeps beginTime_ and endTime_, which the restarts reuse.
void QVAudioPlayer::stop() {
    if (!audioPlayer_) return;
    pauseTimer();
    audioPlayer_->setCurrentTime(0);
    audioPlayer_->stop();
}

void QVAudioPlayer::stopAndRelease() {
    stop();
    // The timer ends here: nothing ticks, sounds or reports afterwards.
    if (timer_) timer_->invalidate();
    timer_.reset();
    // audioPlayer() hands out shared ownership, so the platform player may outlive this reference;
    // detaching ends its notices here.
    if (audioPlayer_) audioPlayer_->setDelegate({});
    audioPlayer_.reset();
    delegate_.reset();
}

void QVAudioPlayer::pauseTimer() {
    if (timer_ && timer_->isValid()) timer_->setFireDate(Timer::distantFuture());
}

void QVAudioPlayer::resumeTimer() {
    if (timer_ && timer_->isValid()) timer_->setFireDate(RunLoop::main().now());
}

bool QVAudioPlayer::isPlaying() const { return audioPlayer_ && audioPlayer_->isPlaying(); }

void QVAudioPlayer::timerAction() {
    if (!audioPlayer_) return;
    auto keep = shared_from_this();  // the delegate may release this player
    // With start 30 and duration 15, the first tick at 45 or later restarts at 30 for 45 - 30 = 15
    // seconds.
    if (audioPlayer_->currentTime() >= endTime_) {
        stop();
        playAtCurrentTime(beginTime_, endTime_ - beginTime_);
    }
    // The restart fires the timer, so the delegate may already have run and called stopAndRelease,
    // which clears audioPlayer_.
    if (!audioPlayer_) return;
    if (auto d = delegate_.lock()) d->qvAudioPlayAtTime(audioPlayer_->currentTime());
}

void QVAudioPlayer::audioPlayerDidFinishPlaying(AudioPlayer&, bool) {
    if (!audioPlayer_) return;
    auto keep = shared_from_this();
    stop();
    playAtCurrentTime(beginTime_, endTime_ - beginTime_);
}

void QVAudioPlayer::audioPlayerDecodeErrorDidOccur(AudioPlayer&, const std::string&) {}

}  // namespace qv
