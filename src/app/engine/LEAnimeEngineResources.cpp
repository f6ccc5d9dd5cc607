// The engine's resources: the effects read for the timeline's groups and
// for the watermark, and the music and clip sound under them.
#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <utility>

#include "app/engine/Expression.h"
#include "app/engine/GLEffectGraphics.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/engine/LEAnimeEngineShared.h"
#include "app/engine/LEAudioFile.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/Scene.h"
#include "app/engine/SceneDraw.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/gl/DisplayLink.h"
#include "platform/gl/GLContext.h"

namespace qv {

using namespace engine_detail;

// The decode asked for last. pendingMusic_ holds it from addMusic until finishMusicLoad takes the
// track, or until a newer addMusic drops it.
struct LEAnimeEngine::MusicLoad {
    std::shared_future<std::shared_ptr<LEAudioFile>> decoded;
};

// Slots may be empty: engineParse fills only the slot of the group it reads, so the null check is
// needed before a scene is handed over to be freed.
void LEAnimeEngine::freeThemeScenes() {
    for (auto& s : themeScenes_)
        if (s) scene_free(std::move(s));
    themeScenes_.clear();
}

void LEAnimeEngine::freeWatermarkScenes() {
    for (auto& s : watermarkScenes_)
        if (s) scene_free(std::move(s));
    watermarkScenes_.clear();
}

// Both callers run this before their reader parses. A video group of two seconds gives t = 1200,
// counted in 1/600 s; an image group gives a fixed t, whatever its duration.
void LEAnimeEngine::setVariablesFrom(const MediaGroup& group) {
    if (group.type == "image") {
        setup_variable('i', static_cast<int32_t>(group.array.size()));
        setup_variable('t', 6000);
    } else {
        setup_variable('i', 0);
        setup_variable('t', static_cast<int32_t>(group.duration.convertScale(600).value));
    }
}

// Success shows as an empty lastParseError_. The old theme scenes go before the index is checked,
// so a failed call leaves none behind, while prefix_ already names the new folder.
void LEAnimeEngine::engineParse(const std::string& xmlPath, const std::string& directory, int index) {
    endWarmUp();
    GLContextScope scope(context_);
    lastParseError_.clear();
    prefix_ = directory;
    freeThemeScenes();
    if (!scope || !inRange(groups_, index)) {
        lastParseError_ = scope ? "no media group at that index" : "no GL context";
        return;
    }
    MediaGroup& group = groups_[static_cast<size_t>(index)];
    setVariablesFrom(group);
    if (group.type == "image") {
        // Rebuilt one for one with group.array: a null photo gets an image of no size, so that
        // later photos keep their positions.
        group.images.clear();
        for (const auto& photo : group.array)
            group.images.push_back(photo ? LEImageCodec::initWithImage(*photo, true)
                                         : LEImageCodec::initWithSize(0, 0));
    }
    graphics_->setEffectFolder(directory);
    parser<char> reader(xmlPath.c_str());
    reader.setGraphics(graphics_);
    reader.setMediaGroup(&group);
    reader.setPrefix(directory);
    if (!reader.parse()) {
        lastParseError_ = reader.error();
        logMessage(LogLevel::Warning, "LEAnimeEngine: effect rejected: " + lastParseError_);
        return;
    }
    // The list was emptied above, so index 2 gives three slots, the first two empty, and the scene
    // stays at its group's own index.
    themeScenes_.resize(std::max(themeScenes_.size(), static_cast<size_t>(index) + 1));
    themeScenes_[static_cast<size_t>(index)] = reader.takeScene();
}

void LEAnimeEngine::addMusic(const std::string& musicPath) {
    // What was asked before is dropped: its decode, if still running, ends
    // unheard, and the music playing so far stops at once.
    const uint64_t generation = ++musicGeneration_;
    // The generation moves on first, so a decode that finishes later finds its number stale: after
    // two quick calls the first returns with 1 against 2 and is ignored.
    pendingMusic_.reset();
    replaceMusic(nullptr);
    if (musicPath.empty()) return;
    // A whole song takes a while to decode: that runs on a queue, and the
    // track joins on the main thread when it is ready (an export asked
    // meanwhile waits for it).
    auto decoded = std::make_shared<std::promise<std::shared_ptr<LEAudioFile>>>();
    pendingMusic_ = std::make_shared<MusicLoad>(MusicLoad{decoded->get_future().share()});
    // The engine may be gone before the decode ends, so the closures carry a handle and look the
    // engine up only on the main queue.
    DispatchQueue::global()->async([self = handles_.handle(), generation, musicPath, decoded] {
        decoded->set_value(LEAudioFile::initWithAudioFile(musicPath, kAudioLengthLimit));
        DispatchQueue::main()->async([self, generation] {
            LEAnimeEngine* engine = self.get();
            if (engine && generation == engine->musicGeneration_) engine->finishMusicLoad();
        });
    });
}

// Whoever comes first takes the track, and a later call finds nothing pending. The get() blocks
// until the decode is done; called from addMusic's closure it returns at once, as the value is set
// before that closure is queued.
void LEAnimeEngine::finishMusicLoad() {
    if (!pendingMusic_) return;
    auto track = pendingMusic_->decoded.get();
    pendingMusic_.reset();
    replaceMusic(std::move(track));
}

// A live graph is torn down before the change and started again after it, so the tracks are never
// swapped under it. An offline graph is left as it is.
void LEAnimeEngine::changeTracks(const std::function<void()>& change) {
    const bool live = audioGraph_ && !audioGraphOffline_;
    if (live) deleteAudioGraph();
    change();
    if (live) startLiveAudio();
}

// An unchanged track, null for null included, returns early and so doesn't interrupt the live
// sound.
void LEAnimeEngine::replaceMusic(std::shared_ptr<LEAudioFile> track) {
    if (track == audioTrack_) return;
    changeTracks([&] {
        audioTrack_ = std::move(track);
        if (audioTrack_ && audioTrack_->playableSample() > 0 && audioTrack_->audioDesc().sampleRate > 0) {
            // Music that joins a play under way starts where the picture
            // is, as if it had been there from the start.
            const double played = playedMicroseconds() / 1e6;
            // The play time can be below zero just after a new round is opened, as engineRender
            // sets the clock's start two ticks ahead.
            const double frames = std::max(0.0, played) * audioTrack_->audioDesc().sampleRate;
            // Wraps as looping music would: at 44100 Hz, a track of 441000 frames joining at 25 s
            // starts at 1102500 mod 441000 = 220500, five seconds in. The length check above keeps
            // the divisor from being zero.
            audioTrack_->setCopiedSample(static_cast<uint32_t>(std::fmod(frames, audioTrack_->playableSample())));
        }
    });
}

void LEAnimeEngine::replaceClipSound(std::shared_ptr<LEAudioFile> sound) {
    if (sound == audioFile_) return;
    changeTracks([&] { audioFile_ = std::move(sound); });
}

void LEAnimeEngine::addVoice(const std::string&, const MediaTimeRange&) {}

// A null image just removes the watermark. If the effect is missing or rejected, the image stays
// in watermarks_ with no scene to go with it.
void LEAnimeEngine::engineAddWatermark(const std::shared_ptr<Image>& image) {
    endWarmUp();
    GLContextScope scope(context_);
    watermarks_.clear();
    freeWatermarkScenes();
    if (!image || !scope) return;
    watermarks_.push_back(LEImageCodec::initWithImage(*image, true));
    if (!groups_.empty()) {
        setVariablesFrom(groups_.front());
    } else {
        setup_variable('i', 0);
        setup_variable('t', 0);
    }
    const auto path = Bundle::main().pathForResource("WATERMARK", "XML");
    if (!path) {
        logMessage(LogLevel::Warning, "LEAnimeEngine: the bundle has no WATERMARK.XML");
        return;
    }
    // graphics_ is shared with engineParse, so each of the two sets its own folder before parsing.
    graphics_->setEffectFolder(Bundle::main().resourcePath());
    parser<char> reader(path->c_str());
    reader.setGraphics(graphics_);
    if (!reader.parse()) {
        logMessage(LogLevel::Warning, "LEAnimeEngine: watermark effect rejected: " + reader.error());
        return;
    }
    watermarkScenes_.insert(watermarkScenes_.begin(), reader.takeScene());
}

}  // namespace qv
