#include "app/engine/LEAnimeEngine.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

#include "app/engine/EffectWarmUp.h"
#include "app/engine/ExportBuffers.h"
#include "app/engine/GLEffectGraphics.h"
#include "app/engine/LEAnimeEngineShared.h"
#include "app/engine/LEAudioFile.h"
#include "app/engine/LEGLView.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/LEMediaCodec.h"
#include "app/engine/PrelinkedPrograms.h"
#include "app/engine/VPModelManager.h"
#include "app/engine/Scene.h"
#include "app/engine/SceneDraw.h"
#include "platform/audio/AudioGraph.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/DisplayLink.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/TextureCache.h"
#include "platform/media/MediaAsset.h"

namespace qv {

using namespace engine_detail;

namespace {

const char* const kDidBecomeActive = UIApplicationDidBecomeActiveNotification;
const char* const kWillResignActive = UIApplicationWillResignActiveNotification;
const char* const kWillTerminate = UIApplicationWillTerminateNotification;

// The watermark scene always shows its animation at this time.
constexpr int64_t kWatermarkTime = 6;

// Opens the decoder of a clip of the group and starts its thread.
auto openClip(MediaGroup& group, const std::string& path, bool userClip, const std::string& prefix,
              const std::shared_ptr<GLContext>& context) {
    // An accessory clip named outside the effect's folder counts as missing.
    const bool allowed = userClip || prefix.empty() || path_is_inside_folder(prefix, path);
    return group.entries.emplace(path, startDecoder(allowed ? path : std::string(), context)).first;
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

// Whether any group holds what only the engine's context may end: open
// decoders, or textures (photos, an effect's accessory images and targets).
bool holdsGLObjects(const std::vector<MediaGroup>& groups) {
    for (const auto& group : groups)
        if (!group.entries.empty() || !group.images.empty() || !group.aimages.empty() || !group.textures.empty())
            return true;
    return false;
}

}  // namespace

std::shared_ptr<LEMediaCodec> engine_detail::startDecoder(const std::string& path,
                                                          const std::shared_ptr<GLContext>& context) {
    auto decoder = LEMediaCodec::initWithURL(path, context);
    decoder->startDecodingThread();
    return decoder;
}

LEAnimeEngine& LEAnimeEngine::sharedInstance() {
    static LEAnimeEngine* engine = [] {
        LEAnimeEngine* made = create(DeviceProfile::current().screenWidth).release();
        // Every effect the editor offers, themes first: the first theme
        // chosen finds its program linked.
        auto catalogue = VPModelManager::sharedVPModelManager();
        std::vector<std::string> paths;
        size_t themes = 0;
        for (const int64_t type : {101, 102, 201, 107, 202}) {
            for (const Json& item : catalogue->GetResourceListByName(type))
                if (auto xml = catalogue->GetConfigXmlPath(item);
                    xml && std::find(paths.begin(), paths.end(), *xml) == paths.end())
                    paths.push_back(*xml);
            if (type == 101) themes = paths.size();
        }
        // The themes, the editor's first choice, are drawn once ahead too:
        // a draw takes a few hundred milliseconds on a busy machine, and
        // the main thread asking for the context meanwhile waits for it.
        made->prelinkEffects(std::move(paths), themes);
        return made;
    }();
    return *engine;
}

void LEAnimeEngine::prelinkEffects(std::vector<std::string> xmlPaths, size_t warmedFiles) {
    if (!context_) return;
    // Each file is then drawn once on the engine's context, into a target
    // made as the preview's is, whenever the main thread leaves it free.
    std::function<void(const std::string&)> warmUp;
    if (preview_ && preview_->drawableWidth() > 0) {
        warmUp = [weak = std::weak_ptr<PrelinkedPrograms>(prelinked_), width = preview_->drawableWidth(),
                  height = preview_->drawableHeight()](const std::string& path) {
            if (auto prelinked = weak.lock()) warmUpEffectDrawing(path, prelinked, width, height);
        };
    }
    prelinked_->prelink(context_, std::move(xmlPaths), std::move(warmUp), warmedFiles);
}

std::unique_ptr<LEAnimeEngine> LEAnimeEngine::create(double previewWidth) {
    std::unique_ptr<LEAnimeEngine> engine(new LEAnimeEngine());
    engine->init(previewWidth);
    return engine;
}

LEAnimeEngine::LEAnimeEngine() = default;

void LEAnimeEngine::endWarmUp() {
    // The main thread takes the context from here on: the file under way
    // is the last one warmed up, and nothing waits for more.
    if (prelinked_) prelinked_->endWarmUp();
}

void LEAnimeEngine::init(double previewWidth) {
    // The preview's buffers are made, and the driver's resolve and read paths
    // and its shader compiler built, on the context's making thread: the
    // first effect read and the first frame shown on the main thread find
    // them ready. The view is handed over as soon as it exists; nothing makes
    // the context current before that. An engine without a preview only
    // exports: there is nothing to warm up, and its export would wait for
    // the warm-up to end.
    auto previewMade = std::make_shared<std::promise<std::weak_ptr<LEGLView>>>();
    std::function<void()> warmUp;
    if (previewWidth > 0) {
        warmUp = [made = previewMade->get_future().share()] {
            if (auto view = made.get().lock()) view->warmUpWhileCurrent();
            warmUpDrawing();
        };
    }
    context_ = GLContext::create(std::move(warmUp));
    if (!context_) logMessage(LogLevel::Error, "LEAnimeEngine: no GL context; nothing will be drawn: " + glFailure());
    graphics_ = std::make_shared<GLEffectGraphics>();
    prelinked_ = std::make_shared<PrelinkedPrograms>();
    graphics_->setPrelinked(prelinked_);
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
        prelinked_->stop();  // its context's making thread ends before the process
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
    if (scope) prelinked_->deleteUntaken();
    else prelinked_->stop();
}

std::string LEAnimeEngine::glFailure() const {
    // A display that failed fails every context: known without waiting.
    if (std::string display = GLContext::displayFailure(); !display.empty()) return display;
    return context_ ? context_->failure() : std::string("no GL context");
}

double LEAnimeEngine::nowMicroseconds() const { return RunLoop::main().now() * 1e6; }

bool LEAnimeEngine::hasThemeScene(int index) const {
    return inRange(themeScenes_, index) && themeScenes_[static_cast<size_t>(index)] != nullptr;
}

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
    endWarmUp();
    DispatchQueue::global()->async([self = handles_.handle(), clipPaths, done = std::move(done)] {
        auto facts = std::make_shared<VideoGroupFacts>(lookAtClips(clipPaths));
        DispatchQueue::main()->async([self, facts, done] {
            if (LEAnimeEngine* engine = self.get()) engine->preloaded_ = std::move(*facts);
            if (done) done();
        });
    });
}

void LEAnimeEngine::addVideoGroup(const std::vector<std::string>& clipPaths, int index) {
    endWarmUp();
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
    // otherwise wait for ever, holding the decoders), and their textures are
    // deleted with them: a texture let go without the context current stays
    // in the driver for as long as the context lives.
    if (holdsGLObjects(groups_)) {
        GLContextScope scope(context_);
        closeAllDecoders();
        groups_.clear();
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
    endWarmUp();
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
        const MediaTime end = group.start + group.duration;
        const bool themeShown = group.start <= t && t < end && k < themeScenes_.size() && themeScenes_[k];
        // Only a scene that tests depth reads the depth buffer (writes need
        // the test as well), so a frame that none tests depth in leaves it
        // alone: a software driver clears a multisampled buffer sample by
        // sample, a good part of an exported frame.
        bool depthTested = themeShown && themeScenes_[k]->depth;
        for (const auto& mark : watermarkScenes_) depthTested = depthTested || mark->depth;
        glClear(depthTested ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
        if (themeShown) {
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

bool LEAnimeEngine::drawExportFrame(const MediaTime& t) {
    scene_prepare_buffer(frameDrawsEdges(t));
    return updateTexture(t, true);
}

bool LEAnimeEngine::frameDrawsEdges(const MediaTime& t) {
    if (timeSum_ <= t || groups_.empty()) return false;
    for (size_t k = 0; k < groups_.size() && k < themeScenes_.size(); ++k) {
        const MediaGroup& group = groups_[k];
        if (!themeScenes_[k] || t < group.start || group.start + group.duration <= t) continue;
        scene& theme = *themeScenes_[k];
        scene_play(theme, (t - group.start).convertScale(600).value);
        if (scene_draws_edges(theme)) return true;
    }
    for (auto& mark : watermarkScenes_) {
        scene_play(*mark, kWatermarkTime);
        if (scene_draws_edges(*mark)) return true;
    }
    return false;
}

void LEAnimeEngine::connect(animated_object& object, MediaGroup& group) {
    filter_for_each_input(object.filters, [&](const std::unique_ptr<filter>& f, size_t j) {
        const int32_t index = f->input_indexes[j];
        uint32_t& target = f->input_targets[j];
        uint32_t& texture = f->input_textures[j];
        // Known for a clip's planes alone.
        filter_set_input_size(*f, j, 0, 0);
        // An index outside its list binds nothing.
        auto bindImage = [&](const auto& list) {
            target = GL_TEXTURE_2D;
            texture = inRange(list, index) && list[static_cast<size_t>(index)]
                          ? list[static_cast<size_t>(index)]->texture_id()
                          : 0;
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
            filter_set_input_size(*f, j, plane->width(), plane->height());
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
    });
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

}  // namespace qv
