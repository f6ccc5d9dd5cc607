#pragma once
// The engine that every screen showing or rendering a dressed clip drives: a
// timeline of media groups (a clip, or a set of photos), the theme scene of
// each group and the watermark scenes drawn over every frame, the GL context,
// the preview surface and the display link that draws the preview at 30
// frames per second, and the clip's sound and the background music.
//
// Main thread only, except updateTexture, which an export also calls on its
// own thread while the preview is stopped. Frame times are media times; the
// engine's unit is 1/600 s from the start of a media group.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/FrameTimes.h"
#include "app/engine/Parser.h"
#include "platform/audio/AudioFormat.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/WeakHandle.h"
#include "platform/media/MediaTime.h"

namespace qv {

class AudioGraph;
class DisplayLink;
class GLContext;
class GLEffectGraphics;
class Image;
class LEAudioFile;
class LEGLView;
class LEImageCodec;
class LEMediaCodec;
class PrelinkedPrograms;
struct animated_object;
struct scene;

// Posted on the main thread, with the engine as object, when an export ends.
inline constexpr const char* LEEncodingFinishNotificationName = "LEEncodingFinished";
inline constexpr const char* LEEncodingFailedNotificationName = "LEEncodingFailed";
// In the user information of "LEEncodingFailed": true when the render ended
// because it was cancelled.
inline constexpr const char* LEEncodingCancelledKey = "cancelled";

class RuntimeDelegate {
public:
    virtual ~RuntimeDelegate() = default;
    // The preview passed the end of the timeline and repeats is off.
    virtual void reachedEnd() = 0;
};

class ProgressDelegate {
public:
    virtual ~ProgressDelegate() = default;
    // Percentage (0 to 100) of the timeline already exported.
    virtual void encodingProgress(float percent) = 0;
};

// One entry of the timeline. The effect read for it stores its accessory
// images, accessory clips and rendered textures in the inherited lists.
struct MediaGroup : EffectTextureLists {
    std::string type;                           // "image" or "video"
    std::vector<std::shared_ptr<Image>> array;  // the photos of an image group
    std::vector<std::string> videos;            // the clips of a video group
    MediaTime start = MediaTime::zero();
    MediaTime duration = MediaTime::zero();
    std::map<std::string, std::shared_ptr<LEMediaCodec>> entries;  // open decoders by clip path
    std::vector<std::shared_ptr<LEImageCodec>> images;             // photo textures ("user" inputs)
};

class LEAnimeEngine {
public:
    static constexpr uint32_t kAudioLengthLimit = 44100000;

    // The one engine of the application, made on first use and never
    // destroyed; its preview is as wide as the main screen.
    static LEAnimeEngine& sharedInstance();
    // An engine of its own (tests, the export benchmark); the preview surface
    // is previewWidth points square at content scale 2. At width 0 the engine
    // has no preview to show and only exports: no preview buffers are made,
    // nor warmed up when its context is made.
    static std::unique_ptr<LEAnimeEngine> create(double previewWidth = 320);
    ~LEAnimeEngine();
    LEAnimeEngine(const LEAnimeEngine&) = delete;
    LEAnimeEngine& operator=(const LEAnimeEngine&) = delete;

    void setRuntimeDelegate(std::weak_ptr<RuntimeDelegate> delegate) { runtimeDelegate_ = std::move(delegate); }
    void setProgressDelegate(std::weak_ptr<ProgressDelegate> delegate) { progressDelegate_ = std::move(delegate); }
    std::weak_ptr<RuntimeDelegate> runtimeDelegate() const { return runtimeDelegate_; }
    std::weak_ptr<ProgressDelegate> progressDelegate() const { return progressDelegate_; }
    void setRepeats(bool repeats);
    bool repeats() const { return repeats_; }
    void setRunning(bool running) { running_ = running; }
    bool running() const { return running_; }
    bool muted() const { return muted_.load(); }

    // Each replaces the whole timeline by one group (every caller uses index 0).
    void addVideoGroup(const std::vector<std::string>& clipPaths, int index);
    // Looks at the clips and decodes their sound on a queue, for the next
    // addVideoGroup of the same clips, which then finds them ready instead of
    // doing that work on the main thread; `done` runs on the main thread when
    // they are (also when they could not be read: addVideoGroup then says so
    // as it always does).
    void preloadVideoGroup(const std::vector<std::string>& clipPaths, std::function<void()> done);
    void addImageGroup(const std::vector<std::shared_ptr<Image>>& photos, int index);
    // Reads an effect file as the theme scene of group `index`; a rejected
    // file leaves the group without a scene (its frames show the cleared
    // background) and says why in lastParseError().
    void engineParse(const std::string& xmlPath, const std::string& directory, int index);
    const std::string& lastParseError() const { return lastParseError_; }
    // Replaces the background music; an empty path removes it. The old
    // music stops at once; the new one is decoded on a queue and joins on
    // the main thread when ready (musicLoading() until then), at the place
    // the play has reached. An export asked meanwhile waits for it.
    void addMusic(const std::string& musicPath);
    bool musicLoading() const { return pendingMusic_ != nullptr; }
    // Accepted and ignored.
    void addVoice(const std::string& path, const MediaTimeRange& range);
    // Replaces the watermark; nullptr removes it.
    void engineAddWatermark(const std::shared_ptr<Image>& image);
    // Compiles and links the programs of these effect files on a GL context
    // of its own (sharing objects with the engine's), in that order, so that
    // reading them later on the main thread takes them ready instead of
    // linking there. The first `warmedFiles` are then drawn once on the
    // engine's context while the main thread leaves it free (see
    // PrelinkedPrograms). Once per engine; returns at once.
    void prelinkEffects(std::vector<std::string> xmlPaths, size_t warmedFiles = SIZE_MAX);
    const std::shared_ptr<PrelinkedPrograms>& prelinked() const { return prelinked_; }
    void engineMute() { muted_ = true; }
    void engineUnmute() { muted_ = false; }

    // Audio graph: the live mixer of the preview or the offline merger of
    // the export; music on bus 0, the clip's sound on bus 1. At most one.
    void setupAudioGraph(double rate, const AudioStreamBasicDescription& bus0, const AudioStreamBasicDescription& bus1,
                         bool offline);
    void deleteAudioGraph();
    AudioGraph* audioGraph() const { return audioGraph_.get(); }
    // The merger of the offline graph, which the export renders from; none
    // while no offline graph is built.
    AudioGraph* mergeUnit() const { return audioGraphOffline_ ? audioGraph_.get() : nullptr; }
    // The render callback of both graphs: copies the track's samples of the
    // bus, loops the music, silences the clip's sound when muted. While a
    // live graph plays a repeating timeline, each bus starts its next round
    // itself, its tracks from their beginnings, the moment its round is out:
    // the sound's rounds are a timeline long, to the sample.
    int32_t renderListener(uint32_t& actionFlags, const AudioTimeStamp& timeStamp, uint32_t bus, uint32_t frames,
                           AudioBufferList& ioData);
    // The bus formats for a graph at `rate`: each track's own format, or the
    // default stereo float format at `rate` where a track is missing.
    void busFormats(double rate, AudioStreamBasicDescription& bus0, AudioStreamBasicDescription& bus1) const;

    // Export: renders the timeline offscreen into an MP4 at `outputPath` on a
    // background queue; LEEncodingFinished or LEEncodingFailed follows on
    // the main thread. engineCancel blocks until the export has let go of
    // the engine. One export at a time per process. When the application
    // will terminate, an export still running is cancelled and waited for.
    void engineConvert(const std::string& outputPath);
    void engineCancel();
    static bool isExporting();
    // Percentage of the timeline `sum` reached at `t` (1/600 s), as the
    // export reports it.
    static float exportProgress(int64_t t, const MediaTime& sum);

    const std::shared_ptr<LEGLView>& preview() const { return preview_; }
    // Why the engine can draw nothing, neither preview nor export: its GL
    // context could not be made (the display's failure as the log named it:
    // the EGL error, the driver or vendor library not found, where the
    // loaders looked). Empty while it can draw. Waits for the context's
    // making, as the first drawing does.
    std::string glFailure() const;
    // Opens the decoders of the clips that show at time zero on a worker,
    // and lets their first frames decode there; `ready` follows on the main
    // thread once they are in, so that the enginePlay it calls finds the
    // first frames and holds the main loop for none of it. Nothing else
    // changes; a stop closes them again. Decoders opened while the timeline
    // changed or was stopped are dropped (enginePlay opens its own); a later
    // prepareToPlay supersedes an earlier one, whose `ready` is not called.
    void prepareToPlay(std::function<void()> ready);
    void enginePlay();
    void enginePause();
    void engineStop();

    // Draws the frame at t into the bound framebuffer; true when t is at or
    // past the end of the timeline (nothing drawn). Needs the context current.
    bool updateTexture(const MediaTime& t, bool offscreen);
    // Draws the frame at t for export (updateTexture with the offscreen flag)
    // into the export target it needs, which it binds first: the
    // multisampled one only when the frame has edges to smooth (a
    // decoration, a turned picture); a frame that pictures and filters cover
    // whole looks the same drawn without it, at a fraction of the cost in a
    // software driver. Needs the context current and the export buffers.
    bool drawExportFrame(const MediaTime& t);
    // Binds the textures of the object's filter inputs from the group.
    void connect(animated_object& object, MediaGroup& group);
    // One preview tick: shows the frame the tick before drew ahead, once GL
    // has finished it, and draws the frame of the next tick's play time.
    void engineRender(DisplayLink& link);
    // The play time of the frame the preview shows; invalid when it shows
    // none of this timeline.
    MediaTime shownTime() const { return shownTime_; }
    // Ticks that found the frame drawn ahead not yet finished by GL and so
    // showed and drew nothing (since the engine was made).
    uint64_t stalledTickCount() const { return stalledTickCount_; }
    // Where the time of the frame drawn last (by updateTexture and, for a
    // preview tick, its present) went. Main thread, outside an export.
    const FrameTimes& lastFrameTimes() const { return frameTimes_; }
    void becomeActive();
    void resignActive();

    MediaTime timeSum() const { return timeSum_; }
    const std::string& prefix() const { return prefix_; }
    const std::shared_ptr<GLContext>& context() const { return context_; }
    const std::shared_ptr<LEAudioFile>& audioFile() const { return audioFile_; }
    const std::shared_ptr<LEAudioFile>& audioTrack() const { return audioTrack_; }
    const std::vector<MediaGroup>& groups() const { return groups_; }
    const std::shared_ptr<DisplayLink>& displayLink() const { return displayLink_; }
    bool hasThemeScene(int index) const;
    size_t watermarkSceneCount() const { return watermarkScenes_.size(); }

private:
    // What addVideoGroup learns of its clips without GL: any thread.
    struct VideoGroupFacts {
        std::vector<std::string> clips;
        MediaTime duration = MediaTime::zero();
        std::shared_ptr<LEAudioFile> sound;
    };
    static VideoGroupFacts lookAtClips(const std::vector<std::string>& clipPaths);

    LEAnimeEngine();
    void init(double previewWidth);
    // Ends the warm-up of the effects' programs (see PrelinkedPrograms).
    void endWarmUp();
    void rebuildTimeline();
    void closeDecoders(MediaGroup& group);
    void closeAllDecoders();
    // Opens the decoders of the clips that show at time zero (and of those
    // about to), unless already open, so that their first frames are being
    // decoded before the first frame is drawn. Needs the context current.
    void openDecodersAtStart();
    void setVariablesFrom(const MediaGroup& group);
    void freeThemeScenes();
    void freeWatermarkScenes();
    std::shared_ptr<LEMediaCodec> openDecoder(const std::string& path);
    void feedClip(MediaGroup& group, const std::string& path, const MediaTime& t, bool userClip);
    double nowMicroseconds() const;
    // The play time in microseconds, the picture's clock: the sound heard
    // where a live graph plays through the sound device (see followSound),
    // else the run loop's time since the play's reference.
    double playedMicroseconds();
    // Sets the play's reference to the sound heard: where the live graph
    // plays through the sound device, the time it has played into the
    // picture's round, less the device's delay; until the device's first
    // slice is heard (at most a moment), the time the sound starts at.
    void followSound();
    void rewindAudio();
    // The tracks, and each bus's time in its round, at `seconds` into the
    // timeline (the music looped), for a live graph about to start there.
    void placeSound(double seconds);
    // Copies `frames` of bus `bus`'s track from its position into `io` at
    // frame `offset` and moves the position on (the music looped); whether
    // they were silent (past the end, or the clip's sound muted).
    bool copyTrack(uint32_t bus, uint32_t frames, uint32_t offset, AudioBufferList& io);
    // Takes the music asked for last (waiting for its decode) when it is
    // not in yet.
    void finishMusicLoad();
    void replaceMusic(std::shared_ptr<LEAudioFile> track);
    // The clips' own sound (bus 1) in place of the one there.
    void replaceClipSound(std::shared_ptr<LEAudioFile> sound);
    // Runs `change` to a track the live graph's render thread reads, with
    // that graph stopped meanwhile and started again after, with the new
    // tracks' formats.
    void changeTracks(const std::function<void()>& change);
    void startLiveAudio();
    void stopLiveAudio();
    // Draws the frame of `t` and submits it to the preview, for the tick
    // after next to show; false when t is at or past the end (nothing
    // drawn). Past the round's last frame of a repeating timeline, its
    // decoders are opened again at zero for the next round, whose first
    // frame the next tick draws (`startsRound`). Needs the context current.
    bool drawAhead(const MediaTime& t, bool startsRound);
    // Forgets the frame drawn ahead and the next round's preparation.
    void dropFrameAhead();
    // Closes the round's decoders and opens those of time zero again.
    void openNextRound();
    int exportWork(const std::string& outputPath);
    // Hands the writer the export's drawing, read-back and sound.
    void registerWriterCallbacks();
    // Whether the frame at `t` puts an edge inside the picture that a
    // multisampled target would smooth (scene_draws_edges of every scene
    // updateTexture draws, played as it plays them).
    bool frameDrawsEdges(const MediaTime& t);

    std::optional<VideoGroupFacts> preloaded_;  // for the next addVideoGroup of its clips
    std::vector<MediaGroup> groups_;
    std::vector<std::shared_ptr<LEImageCodec>> watermarks_;
    std::vector<std::unique_ptr<scene>> themeScenes_;  // entry k: the scene of group k (or none)
    std::vector<std::unique_ptr<scene>> watermarkScenes_;
    MediaTime timeSum_ = MediaTime::invalid();
    std::string prefix_;
    std::string lastParseError_;
    std::shared_ptr<GLContext> context_;
    std::shared_ptr<GLEffectGraphics> graphics_;
    std::shared_ptr<PrelinkedPrograms> prelinked_;
    std::shared_ptr<LEGLView> preview_;
    std::shared_ptr<DisplayLink> displayLink_;
    FrameTimes frameTimes_;
    // The preview shows each frame two ticks after drawing it (the tick
    // after resolves it), so a tick draws the frame of the play time two
    // intervals on: the picture shown is that of the play time, as the
    // sound is.
    struct FrameAhead {
        MediaTime time = MediaTime::invalid();  // invalid: none
        bool startsRound = false;               // time zero of a repeat: showing it starts the clock again
    };
    FrameAhead resolvedAhead_;      // shown by the next tick
    FrameAhead drawnAhead_;         // resolved by the next tick
    bool nextRoundOpened_ = false;  // the decoders are open at zero for the next round
    int stalledTicks_ = 0;          // ticks in a row that waited for the frame drawn ahead
    uint64_t stalledTickCount_ = 0;
    MediaTime shownTime_ = MediaTime::invalid();
    double reference_time_ = 0;
    double reference_time_elapsed_ = 0;
    // Where the picture's round began, in the live graph's seconds (its
    // start is 0): the play time is the graph's heard seconds less this.
    double pictureRoundStart_ = 0;
    // The live graph's start: run-loop microseconds, and the play time the
    // sound starts at, held until its first slice is heard.
    double soundStartedAt_ = 0;
    double soundStartPlayed_ = 0;
    bool soundHeard_ = false;
    // A round's length in seconds while a live graph plays a repeating
    // timeline (its buses start their rounds themselves), else 0.
    std::atomic<double> soundRound_{0};
    // Each bus's seconds into its round: the render thread's while a graph
    // runs, the main thread's otherwise.
    double soundAt_[2] = {0, 0};
    bool running_ = false;
    // Playing, not paused: the play clock runs. Kept apart from the display
    // link's own pause, which whoever drives the ticks may hold.
    bool playing_ = false;
    bool repeats_ = false;
    std::atomic<bool> muted_{false};
    std::unique_ptr<AudioGraph> audioGraph_;
    bool audioGraphOffline_ = false;
    std::shared_ptr<LEAudioFile> audioFile_;
    std::shared_ptr<LEAudioFile> audioTrack_;
    struct MusicLoad;
    std::shared_ptr<MusicLoad> pendingMusic_;  // the music being decoded
    uint64_t musicGeneration_ = 0;             // moves on with every addMusic
    uint64_t decoderGeneration_ = 0;           // moves on whenever the open decoders are closed
    uint64_t prepareGeneration_ = 0;           // moves on with every prepareToPlay
    std::weak_ptr<RuntimeDelegate> runtimeDelegate_;
    std::weak_ptr<ProgressDelegate> progressDelegate_;
    ObserverToken becomeActiveToken_;
    ObserverToken resignActiveToken_;
    ObserverToken willTerminateToken_;
    // For the loads that finish on the main thread: a load finishing after
    // the engine drops its work.
    WeakHandleFactory<LEAnimeEngine> handles_{this};  // last: its handles go first
};

}  // namespace qv
