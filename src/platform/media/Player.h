#pragma once
// Playback of one clip file at a time: an item made from a file address
// loads on the main run loop (status unknown, then ready or failed), its
// sound decoded on a worker meanwhile and joining the playback where it has
// got to, and the player plays it at a rate. Playback time follows the main run loop's clock,
// so a test on the manual clock reaches a clip's end exactly; sound goes to
// the audio layer's output. Main thread only; once a picture of an item is
// asked for, the item's own decoder thread keeps the pictures of the time
// last asked for and the next ones ready, so a video layer drawing a
// playing clip finds its picture decoded (a picture not ready yet is waited
// for: the picture at a time is always the exact one).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qv {

struct DecodedAudio;
class Image;
class WindowPicture;
class Timer;
class AudioOutput;

enum class PlayerItemStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
enum class PlayerActionAtItemEnd { Advance = 0, Pause = 1, None = 2 };

// Posted on the main thread; the object is the item (std::shared_ptr<PlayerItem>).
inline constexpr const char* AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
// The same when the item's data broke off before its end; userInfo "error"
// holds the reason (std::string).
inline constexpr const char* AVPlayerItemFailedToPlayToEndTimeNotification =
    "AVPlayerItemFailedToPlayToEndTimeNotification";

class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    // A file path or a "file://" address; nothing is read until a player
    // takes the item.
    static std::shared_ptr<PlayerItem> make(const std::string& url);
    ~PlayerItem();
    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const std::string& url() const { return url_; }
    const std::string& path() const { return path_; }
    PlayerItemStatus status() const { return status_; }
    // Why loading failed (empty otherwise).
    const std::string& error() const { return error_; }
    // Seconds; 0 until ready.
    double duration() const { return duration_; }
    // Upright picture size in pixels; 0 by 0 until ready.
    int presentationWidth() const { return width_; }
    int presentationHeight() const { return height_; }
    // Whether its sound is decoded and plays: the sound of a clip is
    // decoded on a worker once the item is ready, so that loading holds the
    // main loop only for the clip's description and first picture; it is
    // there a moment later (on the main run loop).
    bool hasAudio() const;

    struct Impl;

private:
    friend class Player;
    PlayerItem();
    // Reads the file's description and its first picture, and sends its
    // sound to be decoded.
    void load();
    // On the main run loop: the decoded sound arrives.
    void soundDecoded(std::shared_ptr<const DecodedAudio> audio);
    // The picture shown at `seconds` (nullptr when there is none), waiting
    // for the decoder when needed; its number (0: none) and its start.
    std::shared_ptr<const Image> imageAt(double seconds, uint64_t* number = nullptr, double* start = nullptr);
    // The same picture as a window's frame takes it, as rows; nullptr where
    // it was converted to an image instead (and when there is none).
    std::shared_ptr<const WindowPicture> windowPictureAt(double seconds, uint64_t* number = nullptr);
    // The number of the picture shown at `seconds` when it is ready, without
    // waiting; nullopt while the decoder has not reached it. `forWindow`: see
    // Player::readyPictureAtClock.
    std::optional<uint64_t> readyPictureAt(double seconds, bool forWindow);
    // When the picture after the one shown at `seconds` starts, where the
    // pictures decoded tell; none otherwise.
    std::optional<double> nextPictureStart(double seconds);
    // See Player::setWindowPictureWidth.
    void setWindowPictureWidth(int pixels, int firstRow, int lastRow);
    bool brokeOff() const;
    // The decoded sound (nullptr until it arrives), and whether the clip has
    // sound at all (decoded or not yet).
    std::shared_ptr<const DecodedAudio> decodedSound() const;
    bool hasSoundTrack() const;

    std::string url_;
    std::string path_;
    PlayerItemStatus status_ = PlayerItemStatus::Unknown;
    bool loadQueued_ = false;
    std::string error_;
    double duration_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<Impl> impl_;
};

class Player : public std::enable_shared_from_this<Player> {
public:
    // A player with an item for the address, or without an item.
    static std::shared_ptr<Player> make(const std::optional<std::string>& url = std::nullopt);
    virtual ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    std::shared_ptr<PlayerItem> currentItem() const { return item_; }
    // Replaces the item (nullptr: none); time goes back to zero, the rate is
    // kept. An item not loaded yet starts loading on the main run loop.
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item);

    float rate() const { return rate_; }
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }

    // Seconds into the current item; stays at the end once reached.
    double currentTime() const;
    void seekToTime(double seconds);
    // A seek that may land anywhere in [seconds - before, seconds + after]:
    // the player lands on the start of the picture shown at `seconds` when
    // that lies inside; zero tolerances land exactly on `seconds`.
    void seekToTime(double seconds, double toleranceBefore, double toleranceAfter);

    // Calls block with the current time every `interval` seconds of the run
    // loop's clock while the rate is not zero, and once on the run loop after
    // each seek and each start or stop. The token removes it; so does the
    // player's end.
    using TimeObserverToken = uint64_t;
    TimeObserverToken addPeriodicTimeObserverForInterval(double interval, std::function<void(double time)> block);
    void removeTimeObserver(TimeObserverToken token);

    PlayerActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
    void setActionAtItemEnd(PlayerActionAtItemEnd action) { actionAtItemEnd_ = action; }

    // Observer of "currentItem.status": called on the main run loop with the
    // current item's new status, or nullopt when the item was replaced by none.
    using StatusObserver = std::function<void(std::optional<PlayerItemStatus>)>;
    void setCurrentItemStatusObserver(StatusObserver observer) { statusObserver_ = std::move(observer); }

    // The picture of the current item at the current time.
    std::shared_ptr<const Image> currentImage() const;
    // The picture shown at a time of the run loop's clock (currentImage is
    // the one at its now), decoded first when it is not ready; `number`
    // receives its number (see below).
    std::shared_ptr<const Image> imageAtClock(double clock, uint64_t* number = nullptr) const;
    // Which picture shows at a time of the clock, never waiting for a
    // decode: a number of its own for each picture of each item (0: none),
    // or nullopt while the decoder has not made that picture yet.
    // `forWindow`: asked for a window's frame. The item then converts the
    // pictures it decodes from there on with the quicker colour conversion,
    // which may round a colour component of a few pixels a step or two
    // apart from the exact one that drawings outside a window (snapshots)
    // show.
    std::optional<uint64_t> readyPictureAtClock(double clock, bool forWindow = false) const;
    // The picture at a time of the clock as a window's frame draws it, row
    // by row straight into the window (see WindowPicture), decoded first
    // when it is not ready; nullptr where the item converted it to an image
    // (imageAtClock then has it), as it does outside a window and at sizes
    // without a quick row conversion. `number` as for imageAtClock.
    std::shared_ptr<const WindowPicture> windowPictureAtClock(double clock, uint64_t* number = nullptr) const;
    // When, on the clock, the picture after the one shown at `clock` starts
    // showing while the player plays on; none while paused, or where the
    // pictures decoded cannot tell yet.
    std::optional<double> nextPictureClock(double clock) const;
    // The width in pixels a window shows the current item's pictures at (0:
    // their own). The pictures converted for a window from then on come at
    // that size, keeping their size in points, so that the window draws
    // each without scaling it: as rows converted straight into the window
    // (windowPictureAtClock) at their own size or any other from half of it
    // up, as images scaled once each otherwise. Of those rows, the window
    // shows `firstRow` up to `lastRow` (the rest lies outside what holds the
    // picture): only those are converted ahead.
    void setWindowPictureWidth(int pixels, int firstRow = 0, int lastRow = 1 << 30) const;

protected:
    Player();
    void initWithURL(const std::optional<std::string>& url);

private:
    double timeAtClock(double clock) const;
    void itemLoaded(const std::shared_ptr<PlayerItem>& item);
    void notifyStatus();
    void rebase();
    void scheduleEnd();
    void reachedEnd();
    // The sound (PlayerSound.cpp): started, moved and stopped with the
    // picture. Where the sound device plays it, a start of play holds the
    // picture (at most kSoundWait) until the output pulls its first slice,
    // so that the first sample is heard with the first picture.
    void updateSound();
    void stopSound();
    void holdForSound();
    void soundStarted(uint64_t generation);
    // Where the sound of a seek lands.
    void seekSound();
    // Moves the sound to `seconds` into the clip; the picture waits there
    // until it is heard.
    void moveSound(double seconds);
    // Where the sound heard at a time of the clock is, in this pass of the
    // clip, while the sound device plays it: the picture's clock then (the
    // picture follows the sound, and holds while the sound stalls). None
    // while no sound leads (paused, no sound, the null output, a hold).
    std::optional<double> soundTimeAt(double clock) const;
    // The clock time a move of the time starts from: now, or the end of a
    // hold while the picture waits for the sound.
    double startClock() const;
    void interruptionBegan();
    void updateTimeObservers(bool jumped);

    struct TimeObserver {
        double interval = 0;
        std::shared_ptr<std::function<void(double)>> block;
        std::shared_ptr<Timer> timer;
    };
    std::map<TimeObserverToken, TimeObserver> timeObservers_;
    TimeObserverToken nextTimeObserver_ = 1;

    std::shared_ptr<PlayerItem> item_;
    float rate_ = 0;
    double anchorTime_ = 0;   // item time at anchorClock_
    double anchorClock_ = 0;  // run loop time
    bool endReported_ = false;
    PlayerActionAtItemEnd actionAtItemEnd_ = PlayerActionAtItemEnd::Pause;
    StatusObserver statusObserver_;
    std::shared_ptr<Timer> endTimer_;
    struct Sound;
    std::shared_ptr<Sound> sound_;
    std::unique_ptr<AudioOutput> output_;
    uint64_t soundGeneration_ = 0;  // one a started output
    bool soundPulling_ = false;     // the output pulled its first slice
    bool holding_ = false;          // the picture waits for the sound until anchorClock_
    bool holdSpent_ = false;        // this start of play waited already
    uint64_t soundWraps_ = 0;       // the sound's passes over the end seen by the last seek
    double soundFloor_ = 0;         // where the sound was last moved to: the picture shows no earlier
    struct Observers;
    std::unique_ptr<Observers> observers_;
};

}  // namespace qv
