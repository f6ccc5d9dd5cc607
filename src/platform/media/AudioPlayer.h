#pragma once
// Plays one sound file (or the sound of a clip): opened from a path or a
// "file://" address, decoded whole with FFmpeg (AudioFileReader) on a queue
// when it is prepared (the decoded sound joins on the main run loop; a play
// asked meanwhile starts then, from where it was asked to), played into the
// audio layer's output (the null output in tests and headless runs). Its
// position follows the main run loop's clock, so a test on the manual clock
// sees exactly what a listener hears: the time moves while playing, the end
// of the file falls due at its exact moment, and the finished and
// decode-error notices come on the main run loop. Where the sound device
// plays it, its position is the sound heard (the device's delay counted):
// it holds while the device stalls, and the end comes when the last sample
// is heard.
// Main thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class AudioOutput;
class AudioPlayer;
class Timer;
struct DecodedAudio;

class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    // The file has played to its end (all loops done); `successfully` is
    // false when its data broke off before the end it declares.
    virtual void audioPlayerDidFinishPlaying(AudioPlayer&, bool /*successfully*/) {}
    // The data broke off while playing; sent before the finished notice.
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer&, const std::string& /*error*/) {}
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // A player for the file, or none (with the reason) when it holds no
    // readable sound.
    static std::shared_ptr<AudioPlayer> initWithContentsOfURL(const std::string& url, std::string* error = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<AudioPlayerDelegate> delegate() const { return delegate_.lock(); }

    // Starts decoding the file (once) on a queue; false when it is known
    // that nothing could be decoded. isPrepared() once the sound is in.
    bool prepareToPlay();
    bool isPrepared() const { return audio_ != nullptr; }
    // Starts or resumes at the current time (preparing first when needed);
    // while the sound is still decoding, the player counts as playing but its
    // time stands until the sound is in. False when the file gave no sound.
    bool play();
    // Keeps the current time.
    void pause();
    // Stops playing; the current time stays where it is (set it to 0 to
    // start over) and the prepared sound is dropped.
    void stop();
    bool isPlaying() const { return playing_; }

    // Seconds into the file; while playing it follows the run loop's clock.
    double currentTime() const;
    // Moves to `seconds` (clamped to 0 .. duration), playing or not.
    void setCurrentTime(double seconds);
    // The file's length in seconds.
    double duration() const { return duration_; }

    // How often the file plays again after its end: 0 plays once, n plays
    // n + 1 times, a negative value loops until stopped.
    int64_t numberOfLoops() const { return numberOfLoops_; }
    void setNumberOfLoops(int64_t loops) { numberOfLoops_ = loops; }

    const std::string& url() const { return url_; }

    // What reached the output: frames taken from the file (not silence), and
    // an observer of each slice handed to the output (on its thread).
    uint64_t framesSounded() const;
    bool isSounding() const { return output_ != nullptr; }
    using SoundObserver = std::function<void(const float* left, const float* right, uint32_t frames)>;
    void setSoundObserver(SoundObserver observer);

private:
    AudioPlayer() = default;
    // On the main loop when the decode ends.
    void decoded(std::shared_ptr<const DecodedAudio> audio);
    void startPlaying();
    void scheduleEnd();
    void reachedEnd();
    void startSound();
    void stopSound();
    // On the main loop: the output pulled its first slice.
    void soundStarted(uint64_t generation);
    // Where the sound heard is, while the sound device plays it (none
    // otherwise: the time then follows the run loop's clock).
    std::optional<double> heardTime() const;
    // Moves the sound to `seconds` into the file.
    void moveSound(double seconds);

    std::string url_;
    std::string path_;
    double sampleRate_ = 0;
    double duration_ = 0;
    double declaredDuration_ = 0;
    std::shared_ptr<const DecodedAudio> audio_;
    bool decoding_ = false;
    bool undecodable_ = false;
    bool playing_ = false;
    double anchorTime_ = 0;   // file time at anchorClock_
    double anchorClock_ = 0;  // run loop time
    int64_t numberOfLoops_ = 0;
    int64_t loopsDone_ = 0;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
    std::shared_ptr<Timer> endTimer_;
    struct Sound;
    std::shared_ptr<Sound> sound_;
    std::unique_ptr<AudioOutput> output_;
    uint64_t soundGeneration_ = 0;  // one a started output
    bool holding_ = false;          // the time stands until anchorClock_ for the sound's first slice
};

}  // namespace qv
