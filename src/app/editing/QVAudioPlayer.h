#pragma once
// The music picker's preview: plays one range of a music file over and over
// (start, start + duration) and tells its delegate the play position every
// 0.1 s from a repeating timer on the main run loop, which is paused by
// moving its fire date. A thin layer over the platform's audio file player.
// A player whose file did not open does nothing on any call; after
// stopAndRelease its timer is ended, nothing sounds and nothing is reported.
#include <memory>
#include <string>

#include "platform/media/AudioPlayer.h"

namespace qv {

class Timer;

class QVAudioPlayerDelegate {
public:
    virtual ~QVAudioPlayerDelegate() = default;
    // The play position in seconds.
    virtual void qvAudioPlayAtTime(double /*seconds*/) {}
};

class QVAudioPlayer : public AudioPlayerDelegate, public std::enable_shared_from_this<QVAudioPlayer> {
public:
    // The single-precision 0.1 the timer runs at.
    static constexpr double kInterval = static_cast<double>(0.1f);

    static std::shared_ptr<QVAudioPlayer> initWithUrl(const std::string& url,
                                                      std::weak_ptr<QVAudioPlayerDelegate> delegate);
    ~QVAudioPlayer() override;

    // Plays [start, start + duration] and loops it.
    void playAtCurrentTime(double start, double duration);
    void play();
    void pause();
    void stop();
    void stopAndRelease();
    void pauseTimer();
    void resumeTimer();
    bool isPlaying() const;
    void setIsPlaying(bool playing) { isPlaying_ = playing; }

    // The audio player's notices.
    void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const std::string& error) override;

    const std::shared_ptr<AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    const std::shared_ptr<Timer>& timer() const { return timer_; }
    double beginTime() const { return beginTime_; }
    double endTime() const { return endTime_; }

private:
    QVAudioPlayer() = default;
    void timerAction();

    std::shared_ptr<AudioPlayer> audioPlayer_;
    std::weak_ptr<QVAudioPlayerDelegate> delegate_;
    std::shared_ptr<Timer> timer_;
    double beginTime_ = 0;
    double endTime_ = 0;
    bool isPlaying_ = false;
};

}  // namespace qv
