#include "app/engine/LEAnimeEngine.h"

#include <GLES3/gl3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>

#include "app/engine/Expression.h"
#include "app/engine/GLEffectGraphics.h"
#include "app/engine/LEAudioFile.h"
#include "app/engine/LEGLView.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/LEMediaCodec.h"
#include "app/engine/Scene.h"
#include "app/engine/SceneDraw.h"
#include "platform/audio/AudioGraph.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Bundle.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/ManualClock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/DisplayLink.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/TextureCache.h"
#include "platform/media/MediaAsset.h"

namespace qv {
namespace {

const char* const kDidBecomeActive = UIApplicationDidBecomeActiveNotification;
const char* const kWillResignActive = UIApplicationWillResignActiveNotification;
const char* const kWillTerminate = UIApplicationWillTerminateNotification;

// A decoder is opened this long before its group starts, so its first frame is ready.
const MediaTime kLookAhead = MediaTime::make(100, 600);
// The watermark scene always shows its animation at this time.
constexpr int64_t kWatermarkTime = 6;
// Ticks in a row that may find the frame drawn ahead unfinished (a busy
// machine) and so show and draw nothing; the next one waits for it, so
// that the preview never stalls for ever.
constexpr int kStalledTickLimit = 3;

// The engine's time (1/600 s) of a play time in microseconds.
MediaTime playTimeAt(double microseconds) {
    return MediaTime::make(std::llround(microseconds), 1000000).convertScale(600);
}

double secondsSince(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// How long a tick waits for GL to finish the frame drawn ahead. Finished
// by then on a machine with time to spare, so the wait costs nothing; on a
// busy one, up to half a tick, which lets a frame a little late still show
// at its tick rather than drop it. On a clock that moves only when told (a
// test's) no time passes between two ticks but what the clock is told, so
// GL's work takes none of it: the tick waits for it, as a machine with time
// to spare would have it done.
double frameAheadWait(double tickSeconds) {
    if (std::dynamic_pointer_cast<ManualClock>(RunLoop::main().clock())) return 10.0;
    return std::clamp(tickSeconds, 0.0, 0.1) / 2;
}


std::shared_ptr<LEMediaCodec> startDecoder(const std::string& path, const std::shared_ptr<GLContext>& context) {
    auto decoder = LEMediaCodec::initWithURL(path, context);
    decoder->startDecodingThread();
    return decoder;
}

// Opens the decoder of a clip of the group and starts its thread.
auto openClip(MediaGroup& group, const std::string& path, bool userClip, const std::string& prefix,
              const std::shared_ptr<GLContext>& context) {
    // An accessory clip named outside the effect's folder counts as missing.
    const bool allowed = userClip || prefix.empty() || path_is_inside_folder(prefix, path);
    return group.entries.emplace(path, startDecoder(allowed ? path : std::string(), context)).first;
}

// With QV_SCRIPT_TIMES set, the wall-clock time a play shows its first
// picture goes to stderr beside the script's own times, so that the wait from
// a press to the preview can be measured from outside.
void stampFirstFrame() {
    static const bool stamp = std::getenv("QV_SCRIPT_TIMES") != nullptr;
    if (!stamp) return;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "preview: %.3f first frame\n", now);
}

// Compiles, links and draws once with a program of the effects' kind (a clip's
// luma and chroma planes sampled in GLSL ES 1.00) into the framebuffer bound,
// then lets it all go. A driver sets up its shader compiler and code
// generator on first use: done here, on the context's making thread, the
// first effect read and the first frame drawn on the main thread do not pay
// for it.
void warmUpDrawing() {
    static const char* const vertexSource =
        "attribute vec4 position;\n"
        "attribute vec2 atexcoord;\n"
        "varying vec2 uv;\n"
        "void main() { uv = atexcoord; gl_Position = position; }\n";
    static const char* const fragmentSource =
        "precision mediump float;\n"
        "varying vec2 uv;\n"
        "uniform sampler2D luma;\n"
        "uniform sampler2D chroma;\n"
        "void main() {\n"
        "  float y = texture2D(luma, uv).r;\n"
        "  vec2 c = texture2D(chroma, uv).rg - vec2(0.5, 0.5);\n"
        "  gl_FragColor = vec4(clamp(vec3(y + 1.6 * c.y, y - 0.4 * c.x - 0.8 * c.y, y + 2.0 * c.x), 0.0, 1.0), 1.0);\n"
        "}\n";
    auto compile = [](GLenum type, const char* source) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "atexcoord");
    glLinkProgram(program);
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    const uint8_t pixels[8] = {128, 128, 128, 128, 128, 128, 128, 128};
    for (int k = 0; k < 2; ++k) {
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, textures[k]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, k == 0 ? GL_R8 : GL_RG8, 2, 2, 0, k == 0 ? GL_RED : GL_RG, GL_UNSIGNED_BYTE,
                     pixels);
    }
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) {
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "luma"), 0);
        glUniform1i(glGetUniformLocation(program, "chroma"), 1);
        static const float corners[] = {-1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0, -1, 1, 0, 0};
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), corners);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), corners + 2);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glFinish();
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glUseProgram(0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(2, textures);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
}

bool hasOpenDecoders(const std::vector<MediaGroup>& groups) {
    for (const auto& group : groups)
        if (!group.entries.empty()) return true;
    return false;
}

template <typename List>
bool inRange(const List& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

}  // namespace

LEAnimeEngine& LEAnimeEngine::sharedInstance() {
    static LEAnimeEngine* engine = create(DeviceProfile::current().screenWidth).release();
    return *engine;
}

std::unique_ptr<LEAnimeEngine> LEAnimeEngine::create(double previewWidth) {
    std::unique_ptr<LEAnimeEngine> engine(new LEAnimeEngine());
    engine->init(previewWidth);
    return engine;
}

LEAnimeEngine::LEAnimeEngine() = default;

void LEAnimeEngine::init(double previewWidth) {
    // The preview's buffers are made, and the driver's resolve and read paths
    // and its shader compiler built, on the context's making thread: the
    // first effect read and the first frame shown on the main thread find
    // them ready. The view is handed over
    // as soon as it exists; nothing makes the context current before that.
    auto previewMade = std::make_shared<std::promise<std::weak_ptr<LEGLView>>>();
    context_ = GLContext::create([made = previewMade->get_future().share()] {
        if (auto view = made.get().lock()) view->warmUpWhileCurrent();
        warmUpDrawing();
    });
    if (!context_) logMessage(LogLevel::Error, "LEAnimeEngine: no GL context; nothing will be drawn");
    graphics_ = std::make_shared<GLEffectGraphics>();
    try {
        preview_ = LEGLView::initWithFrame(Rect(0, 0, previewWidth, previewWidth), context_, 2.0, true);
    } catch (...) {
        previewMade->set_value({});  // the making thread waits for it
        throw;
    }
    previewMade->set_value(preview_);
    displayLink_ = DisplayLink::create([this](DisplayLink& link) { engineRender(link); });
    displayLink_->setFrameInterval(2);
    displayLink_->setPaused(true);
    auto& center = NotificationCenter::defaultCenter();
    becomeActiveToken_ = center.addObserver(kDidBecomeActive, [this](const Notification&) { becomeActive(); });
    resignActiveToken_ = center.addObserver(kWillResignActive, [this](const Notification&) { resignActive(); });
    // The process ends after this: an export still drawing into the export
    // buffers and feeding the writer is ended first, so that nothing it
    // uses is torn down by the exit under it.
    willTerminateToken_ = center.addObserver(kWillTerminate, [this](const Notification&) {
        if (isExporting()) engineCancel();
    });
}

LEAnimeEngine::~LEAnimeEngine() {
    // An export still running uses this engine: end it first.
    if (isExporting()) engineCancel();
    deleteAudioGraph();
    becomeActiveToken_.reset();
    resignActiveToken_.reset();
    willTerminateToken_.reset();
    if (displayLink_) displayLink_->invalidate();
    GLContextScope scope(context_);
    closeAllDecoders();
    freeThemeScenes();
    freeWatermarkScenes();
    groups_.clear();
    watermarks_.clear();
}

double LEAnimeEngine::nowMicroseconds() const { return RunLoop::main().now() * 1e6; }

bool LEAnimeEngine::hasThemeScene(int index) const {
    return inRange(themeScenes_, index) && themeScenes_[static_cast<size_t>(index)] != nullptr;
}

struct LEAnimeEngine::MusicLoad {
    std::shared_future<std::shared_ptr<LEAudioFile>> decoded;
};

// --- Timeline ---------------------------------------------------------------

void LEAnimeEngine::closeDecoders(MediaGroup& group) {
    for (auto& [path, decoder] : group.entries) {
        decoder->exit();
        decoder->cleanup();
    }
    group.entries.clear();
}

void LEAnimeEngine::closeAllDecoders() {
    ++decoderGeneration_;
    for (auto& group : groups_) closeDecoders(group);
}


void LEAnimeEngine::rebuildTimeline() {
    MediaTime sum = MediaTime::zero();
    bool video = false;
    for (auto& group : groups_) {
        group.start = sum;
        sum = sum + group.duration;
        video = video || group.type == "video";
    }
    timeSum_ = video ? sum.convertScale(600) : sum;
}

LEAnimeEngine::VideoGroupFacts LEAnimeEngine::lookAtClips(const std::vector<std::string>& clipPaths) {
    VideoGroupFacts facts;
    facts.clips = clipPaths;
    for (const auto& path : clipPaths) {
        auto asset = MediaAsset::open(path);
        const MediaTime end = asset->latestVideoEnd();
        if (end > facts.duration) facts.duration = end;
        facts.sound = LEAudioFile::initWithAudioFile(path, kAudioLengthLimit);
    }
    return facts;
}

void LEAnimeEngine::preloadVideoGroup(const std::vector<std::string>& clipPaths, std::function<void()> done) {
    std::weak_ptr<int> alive = lifetime_;
    DispatchQueue::global()->async([this, alive, clipPaths, done = std::move(done)] {
        auto facts = std::make_shared<VideoGroupFacts>(lookAtClips(clipPaths));
        DispatchQueue::main()->async([this, alive, facts, done] {
            if (alive.lock()) preloaded_ = std::move(*facts);
            if (done) done();
        });
    });
}

void LEAnimeEngine::addVideoGroup(const std::vector<std::string>& clipPaths, int index) {
    // The clips are looked at before the context is taken (or were, by a
    // preload): that needs no GL, and a context still being made meanwhile
    // is not waited for.
    VideoGroupFacts facts;
    if (preloaded_ && preloaded_->clips == clipPaths) facts = std::move(*preloaded_);
    else facts = lookAtClips(clipPaths);
    preloaded_.reset();
    MediaGroup group;
    group.type = "video";
    group.videos = clipPaths;
    std::shared_ptr<LEAudioFile> sound = std::move(facts.sound);
    group.duration = facts.duration;
    // Decoders of the groups removed end with them (their threads would
    // otherwise wait for ever, holding the decoders).
    if (hasOpenDecoders(groups_)) {
        GLContextScope scope(context_);
        closeAllDecoders();
    }
    ++decoderGeneration_;
    groups_.clear();
    if (!clipPaths.empty()) replaceClipSound(std::move(sound));
    dropFrameAhead();
    shownTime_ = MediaTime::invalid();
    if (preview_) preview_->clearContent();
    groups_.insert(groups_.begin() + std::clamp<int>(index, 0, static_cast<int>(groups_.size())), std::move(group));
    rebuildTimeline();
}

void LEAnimeEngine::addImageGroup(const std::vector<std::shared_ptr<Image>>& photos, int index) {
    GLContextScope scope(context_);
    closeAllDecoders();
    groups_.clear();
    replaceClipSound(nullptr);
    dropFrameAhead();
    shownTime_ = MediaTime::invalid();
    if (preview_) preview_->clearContent();
    MediaGroup group;
    group.type = "image";
    group.array = photos;
    group.duration = MediaTime::make(10, 1);
    groups_.insert(groups_.begin() + std::clamp<int>(index, 0, static_cast<int>(groups_.size())), std::move(group));
    rebuildTimeline();
}

// --- Effects ----------------------------------------------------------------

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

void LEAnimeEngine::setVariablesFrom(const MediaGroup& group) {
    if (group.type == "image") {
        setup_variable('i', static_cast<int32_t>(group.array.size()));
        setup_variable('t', 6000);
    } else {
        setup_variable('i', 0);
        setup_variable('t', static_cast<int32_t>(group.duration.convertScale(600).value));
    }
}

void LEAnimeEngine::engineParse(const std::string& xmlPath, const std::string& directory, int index) {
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
        group.images.clear();
        for (const auto& photo : group.array)
            group.images.push_back(photo ? LEImageCodec::initWithImage(*photo, true) : LEImageCodec::initWithSize(0, 0));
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
    themeScenes_.resize(std::max(themeScenes_.size(), static_cast<size_t>(index) + 1));
    themeScenes_[static_cast<size_t>(index)] = reader.takeScene();
}

void LEAnimeEngine::addMusic(const std::string& musicPath) {
    // What was asked before is dropped: its decode, if still running, ends
    // unheard, and the music playing so far stops at once.
    const uint64_t generation = ++musicGeneration_;
    pendingMusic_.reset();
    replaceMusic(nullptr);
    if (musicPath.empty()) return;
    // A whole song takes a while to decode: that runs on a queue, and the
    // track joins on the main thread when it is ready (an export asked
    // meanwhile waits for it).
    auto decoded = std::make_shared<std::promise<std::shared_ptr<LEAudioFile>>>();
    pendingMusic_ = std::make_shared<MusicLoad>(MusicLoad{decoded->get_future().share()});
    std::weak_ptr<int> alive = lifetime_;
    DispatchQueue::global()->async([this, alive, generation, musicPath, decoded] {
        decoded->set_value(LEAudioFile::initWithAudioFile(musicPath, kAudioLengthLimit));
        DispatchQueue::main()->async([this, alive, generation] {
            if (alive.lock() && generation == musicGeneration_) finishMusicLoad();
        });
    });
}

void LEAnimeEngine::finishMusicLoad() {
    if (!pendingMusic_) return;
    auto track = pendingMusic_->decoded.get();
    pendingMusic_.reset();
    replaceMusic(std::move(track));
}

void LEAnimeEngine::changeTracks(const std::function<void()>& change) {
    const bool live = audioGraph_ && !audioGraphOffline_;
    if (live) deleteAudioGraph();
    change();
    if (live) startLiveAudio();
}

void LEAnimeEngine::replaceMusic(std::shared_ptr<LEAudioFile> track) {
    if (track == audioTrack_) return;
    changeTracks([&] {
        audioTrack_ = std::move(track);
        if (audioTrack_ && audioTrack_->playableSample() > 0 && audioTrack_->audioDesc().sampleRate > 0) {
            // Music that joins a play under way starts where the picture
            // is, as if it had been there from the start.
            const double played = (reference_time_elapsed_ +
                                   (running_ && !displayLink_->isPaused() ? nowMicroseconds() - reference_time_ : 0)) /
                                  1e6;
            const double frames = std::max(0.0, played) * audioTrack_->audioDesc().sampleRate;
            audioTrack_->setCopiedSample(static_cast<uint32_t>(std::fmod(frames, audioTrack_->playableSample())));
        }
    });
}

void LEAnimeEngine::replaceClipSound(std::shared_ptr<LEAudioFile> sound) {
    if (sound == audioFile_) return;
    changeTracks([&] { audioFile_ = std::move(sound); });
}

void LEAnimeEngine::addVoice(const std::string&, const MediaTimeRange&) {}

void LEAnimeEngine::engineAddWatermark(const std::shared_ptr<Image>& image) {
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
    graphics_->setEffectFolder(Bundle::main().resourcePath());
    parser<char> reader(path->c_str());
    reader.setGraphics(graphics_);
    if (!reader.parse()) {
        logMessage(LogLevel::Warning, "LEAnimeEngine: watermark effect rejected: " + reader.error());
        return;
    }
    watermarkScenes_.insert(watermarkScenes_.begin(), reader.takeScene());
}

// --- Drawing ----------------------------------------------------------------

std::shared_ptr<LEMediaCodec> LEAnimeEngine::openDecoder(const std::string& path) {
    return startDecoder(path, context_);
}

void LEAnimeEngine::feedClip(MediaGroup& group, const std::string& path, const MediaTime& t, bool userClip) {
    const MediaTime& s = group.start;
    const MediaTime e = group.start + group.duration;
    if (s - kLookAhead > t) return;  // not yet
    auto found = group.entries.find(path);
    if (e <= t) {
        if (found != group.entries.end()) {
            found->second->exit();
            found->second->cleanup();
            group.entries.erase(found);
        }
        return;
    }
    if (found == group.entries.end()) found = openClip(group, path, userClip, prefix_, context_);
    if (s <= t) {
        const MediaTime local = t - s;
        if (userClip) found->second->dequeueAudio(local);
        found->second->updateTexture(local);
        frameTimes_ += found->second->lastFrameTimes();
    }
}

bool LEAnimeEngine::updateTexture(const MediaTime& t, bool offscreen) {
    frameTimes_ = FrameTimes{};
    if (timeSum_ <= t) return true;
    if (groups_.empty()) return false;
    for (size_t k = 0; k < groups_.size(); ++k) {
        MediaGroup& group = groups_[k];
        for (const auto& path : group.videos) feedClip(group, path, t, true);
        for (const auto& path : group.avideos) feedClip(group, path, t, false);
        const auto drawing = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const MediaTime end = group.start + group.duration;
        if (group.start <= t && t < end && k < themeScenes_.size() && themeScenes_[k]) {
            scene& theme = *themeScenes_[k];
            for (auto& object : theme.slots)
                if (object) connect(*object, group);
            scene_play(theme, (t - group.start).convertScale(600).value);
            scene_draw(theme, offscreen);
        }
        for (auto& mark : watermarkScenes_) {
            for (auto& object : mark->slots)
                if (object) connect(*object, group);
            scene_play(*mark, kWatermarkTime);
            scene_draw(*mark, offscreen);
        }
        frameTimes_.draw += std::chrono::duration<double>(std::chrono::steady_clock::now() - drawing).count();
    }
    return false;
}

void LEAnimeEngine::connect(animated_object& object, MediaGroup& group) {
    for (auto& f : object.filters) {
        if (!f) continue;
        const size_t inputs = std::min({f->input_types.size(), f->input_indexes.size(), f->input_targets.size(),
                                        f->input_textures.size()});
        for (size_t j = 0; j < inputs; ++j) {
            const int32_t index = f->input_indexes[j];
            uint32_t& target = f->input_targets[j];
            uint32_t& texture = f->input_textures[j];
            // An index outside its list binds nothing.
            auto bindImage = [&](const auto& list) {
                target = GL_TEXTURE_2D;
                texture = inRange(list, index) && list[static_cast<size_t>(index)]
                              ? list[static_cast<size_t>(index)]->texture_id() : 0;
            };
            auto bindClip = [&](const std::vector<std::string>& clips, bool lumaPlane, bool user) {
                if (!inRange(clips, index)) {
                    target = GL_TEXTURE_2D;
                    texture = 0;
                    return;
                }
                auto decoder = group.entries.find(clips[static_cast<size_t>(index)]);
                if (decoder == group.entries.end()) return;
                const auto& plane = lumaPlane ? decoder->second->luma() : decoder->second->chroma();
                if (!plane) {
                    target = GL_TEXTURE_2D;  // no frame yet: keep the previous name
                    return;
                }
                target = plane->target();
                texture = plane->name();
                if (user) {
                    f->user_texture_width = decoder->second->width();
                    f->user_texture_height = decoder->second->height();
                }
            };
            switch (f->input_types[j]) {
                case kInputAccessory: bindImage(group.aimages); break;
                case kInputAccessoryLuma: bindClip(group.avideos, true, false); break;
                case kInputAccessoryChroma: bindClip(group.avideos, false, false); break;
                case kInputUser:
                    bindImage(group.images);
                    if (inRange(group.images, index) && group.images[static_cast<size_t>(index)]) {
                        f->user_texture_width = group.images[static_cast<size_t>(index)]->tex_width();
                        f->user_texture_height = group.images[static_cast<size_t>(index)]->tex_height();
                    }
                    break;
                case kInputUserLuma: bindClip(group.videos, true, true); break;
                case kInputUserChroma: bindClip(group.videos, false, true); break;
                case kInputRendered: bindImage(group.textures); break;
                case kInputWatermark: bindImage(watermarks_); break;
                default:
                    target = GL_TEXTURE_2D;
                    texture = 0;
                    break;
            }
        }
    }
}

// --- Preview clock ----------------------------------------------------------

void LEAnimeEngine::prepareToPlay(std::function<void()> ready) {
    const uint64_t request = ++prepareGeneration_;
    // The clips to open: those of time zero not open yet, an accessory clip
    // named outside the effect's folder opening as a missing one.
    struct Wanted {
        size_t group;
        std::string path;
        std::string source;
        std::shared_ptr<LEMediaCodec> decoder;
    };
    // Decoders opened but never taken in (the engine gone, the answer
    // dropped with the main loop's work) end their threads.
    struct WantedList : std::vector<Wanted> {
        ~WantedList() {
            for (auto& w : *this)
                if (w.decoder) w.decoder->exit();
        }
    };
    auto wanted = std::make_shared<WantedList>();
    if (!running_) {
        for (size_t k = 0; k < groups_.size(); ++k) {
            const MediaGroup& group = groups_[k];
            if (group.start - kLookAhead > MediaTime::zero() || group.start + group.duration <= MediaTime::zero())
                continue;
            auto want = [&](const std::string& path, bool userClip) {
                if (group.entries.count(path)) return;
                for (const auto& w : *wanted)
                    if (w.group == k && w.path == path) return;
                const bool allowed = userClip || prefix_.empty() || path_is_inside_folder(prefix_, path);
                wanted->push_back({k, path, allowed ? path : std::string(), nullptr});
            };
            for (const auto& path : group.videos) want(path, true);
            for (const auto& path : group.avideos) want(path, false);
        }
    }
    std::weak_ptr<int> alive = lifetime_;
    auto finish = [this, alive, request, wanted, generation = decoderGeneration_, ready = std::move(ready)] {
        if (!alive.lock()) return;
        {
            // Opened for a timeline since closed or replaced, or while an
            // export has the timeline: dropped.
            GLContextScope scope(context_);
            const bool exporting = isExporting();
            for (auto& w : *wanted) {
                const bool current = !exporting && generation == decoderGeneration_ && w.group < groups_.size() &&
                                     !groups_[w.group].entries.count(w.path);
                if (current) {
                    groups_[w.group].entries.emplace(w.path, std::move(w.decoder));
                } else {
                    w.decoder->exit();
                    w.decoder->cleanup();
                    w.decoder.reset();
                }
            }
        }
        if (request == prepareGeneration_ && ready) ready();
    };
    if (wanted->empty()) {
        DispatchQueue::main()->async(std::move(finish));
        return;
    }
    // Opening a clip reads its header and opens its codec: tens of
    // milliseconds on a busy machine, and the first picture as much again.
    DispatchQueue::global()->async([wanted, context = context_, finish = std::move(finish)]() mutable {
        for (auto& w : *wanted) w.decoder = startDecoder(w.source, context);
        // Bounded: past it, the first drawing waits for what is left.
        for (auto& w : *wanted) w.decoder->waitForPicture(2.0);
        DispatchQueue::main()->async(std::move(finish));
    });
}

void LEAnimeEngine::enginePlay() {
    if (!running_) {
        rewindAudio();
        dropFrameAhead();
        // Time zero is drawn and shown at once: the screen that starts the
        // play shows its own first picture from its first drawing, never
        // what the preview showed of an earlier timeline nor nothing while
        // the first tick is awaited. It also opens the first group's
        // decoders, and the preview's first resolve and read-back happen
        // here rather than in the first tick.
        preview_->prepareContent();
        if (context_ && context_->isCurrent()) {
            const bool atEnd = updateTexture(MediaTime::zero(), false);
            preview_->presentContent();
            shownTime_ = atEnd ? MediaTime::invalid() : MediaTime::zero();
            stampFirstFrame();
            // The frames of the first two ticks are drawn now, the first
            // also resolved, so that each tick shows the frame of its time.
            preview_->prepareContent();
            const double interval = displayLink_->duration() * 1e6;
            if (!atEnd && drawAhead(playTimeAt(interval), false)) {
                preview_->presentSubmitted();
                resolvedAhead_ = std::exchange(drawnAhead_, FrameAhead{});
                const bool startsRound = nextRoundOpened_;  // a timeline of under two ticks
                drawAhead(startsRound ? MediaTime::zero() : playTimeAt(2 * interval), startsRound);
            }
        }
        preview_->releaseContent();
    } else if (!displayLink_->isPaused()) {
        return;  // already playing: the clock runs on
    }
    running_ = true;
    reference_time_ = nowMicroseconds();
    displayLink_->setPaused(false);
    startLiveAudio();
}

void LEAnimeEngine::enginePause() {
    reference_time_elapsed_ += nowMicroseconds() - reference_time_;
    displayLink_->setPaused(true);
    stopLiveAudio();
}

void LEAnimeEngine::engineStop() {
    running_ = false;
    displayLink_->setPaused(true);
    reference_time_ = nowMicroseconds();
    reference_time_elapsed_ = 0;
    {
        GLContextScope scope(context_);
        dropFrameAhead();
        closeAllDecoders();
    }
    stopLiveAudio();
}

void LEAnimeEngine::engineRender(DisplayLink& link) {
    preview_->prepareContent();
    if (!context_ || !context_->isCurrent()) return;
    // The frames drawn by the ticks before: the one resolved is shown and
    // the one drawn last resolved, once GL has finished the work before.
    FrameTimes shown;
    if (preview_->hasSubmittedContent()) {
        const auto looking = std::chrono::steady_clock::now();
        const bool finished = preview_->submittedContentDrawn(frameAheadWait(link.duration()));
        const double looked = secondsSince(looking);
        if (!finished && ++stalledTicks_ <= kStalledTickLimit) {
            // A busy machine: the frames stay as they are and nothing new
            // is drawn, so that no work piles up behind them.
            ++stalledTickCount_;
            frameTimes_ = FrameTimes{};
            frameTimes_.readback = looked;
            preview_->releaseContent();
            return;
        }
        // Finished, or (past the limit) waited for here.
        stalledTicks_ = 0;
        const FrameAhead showing = std::exchange(resolvedAhead_, std::exchange(drawnAhead_, FrameAhead{}));
        const bool presented = preview_->presentSubmitted();
        shown = preview_->lastFrameTimes();
        shown.readback += looked;
        if (presented && showing.time.isValid()) {
            shownTime_ = showing.time;
            if (showing.startsRound) {
                // The next round's first picture is up: its sound starts
                // again with it, and the clock from it.
                rewindAudio();
                reference_time_ = nowMicroseconds();
                reference_time_elapsed_ = 0;
            }
        }
    }
    // The frame this tick draws is shown two ticks on: that tick's play time.
    double played = nowMicroseconds() - reference_time_ + reference_time_elapsed_;
    const double interval = link.duration() * 1e6;
    const bool startsRound = nextRoundOpened_;
    if (startsRound) {
        // The next round's first frame is drawn now: the clock is set to
        // reach zero when it shows, so that the frames drawn meanwhile are
        // the next round's too (the sound rewinds when it shows).
        reference_time_ = nowMicroseconds() + 2 * interval;
        reference_time_elapsed_ = 0;
        played = -2 * interval;
    }
    const bool drawn = drawAhead(playTimeAt(played + 2 * interval), startsRound);
    frameTimes_.readback += shown.readback;
    frameTimes_.present = shown.present;
    preview_->releaseContent();
    if (drawn) return;
    if (repeats_) {
        // Past the end before the round's last frame saw it coming (a late
        // tick): the next tick draws the next round's first frame.
        if (!nextRoundOpened_) openNextRound();
    } else if (playTimeAt(played) >= timeSum_) {
        if (auto delegate = runtimeDelegate_.lock()) delegate->reachedEnd();
    }
}

bool LEAnimeEngine::drawAhead(const MediaTime& t, bool startsRound) {
    nextRoundOpened_ = false;
    if (updateTexture(t, false)) return false;
    const auto submitting = std::chrono::steady_clock::now();
    preview_->submitContent();
    frameTimes_.readback += secondsSince(submitting);
    if (!preview_->hasSubmittedContent()) return true;  // a preview of no size
    drawnAhead_ = FrameAhead{t, startsRound};
    // The next tick's frame would be at or past the end, so this is the
    // round's last: the decoders the next round starts with begin decoding
    // now, to have their first frames ready when the next tick draws its
    // first frame.
    if (repeats_ && t + playTimeAt(displayLink_->duration() * 1e6) >= timeSum_) openNextRound();
    return true;
}

void LEAnimeEngine::openNextRound() {
    GLContextScope scope(context_);
    // The frame submitted last may still use the closed decoders' textures:
    // GL keeps what its pending work uses.
    closeAllDecoders();
    openDecodersAtStart();
    nextRoundOpened_ = true;
}

void LEAnimeEngine::dropFrameAhead() {
    if (preview_) preview_->dropSubmitted();
    resolvedAhead_ = FrameAhead{};
    drawnAhead_ = FrameAhead{};
    nextRoundOpened_ = false;
    stalledTicks_ = 0;
}

void LEAnimeEngine::openDecodersAtStart() {
    for (auto& group : groups_) {
        if (group.start - kLookAhead > MediaTime::zero() || group.start + group.duration <= MediaTime::zero()) continue;
        for (const auto& path : group.videos)
            if (!group.entries.count(path)) openClip(group, path, true, prefix_, context_);
        for (const auto& path : group.avideos)
            if (!group.entries.count(path)) openClip(group, path, false, prefix_, context_);
    }
}

void LEAnimeEngine::becomeActive() {
    if (running_) enginePlay();
}

void LEAnimeEngine::resignActive() {
    if (running_) enginePause();
}

}  // namespace qv
