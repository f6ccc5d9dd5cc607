/*
 * Draws an effect's first frame offscreen, so that the driver does its first-draw work ahead of
 * time. The effect is parsed into a scene, its filter inputs are bound to blank textures of
 * realistic size and format, and the scene is played and drawn once into a temporary target. The
 * parse and the draw go through state shared with the engine, namely the drawing context, the
 * variables i and t and the framebuffer binding. These are saved first and put back last, after
 * everything made here has been released.
 */
#include "app/engine/EffectWarmUp.h"

#include <GLES3/gl3.h>

#include <filesystem>
#include <vector>

#include "app/engine/AnimatedObject.h"
#include "app/engine/DrawingContext.h"
#include "app/engine/ExportBuffers.h"
#include "app/engine/Expression.h"
#include "app/engine/Filter.h"
#include "app/engine/GLEffectGraphics.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/Parser.h"
#include "app/engine/Scene.h"
#include "app/engine/SceneDraw.h"
#include "platform/gl/GLContext.h"

namespace qv {
namespace {

// A recorded clip's size, and a group's time at the length of a recording.
constexpr int32_t kClipSize = 480;
constexpr int32_t kClipTime = 6000;  // 10 s at 600 a second

// A clip's plane as the decoder uploads it: R8 or RG8, clamped, linear.
GLuint makePlane(bool luma) {
    // Chroma has half the luma size each way, 240 against 480, with two channels in each texel.
    const int32_t size = luma ? kClipSize : kClipSize / 2;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The texture has a single level, so the default mipmapped filter would leave it incomplete
    // and it would not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Null data reserves storage without filling it; the pixels do not matter, as the drawn
    // picture is thrown away.
    glTexImage2D(GL_TEXTURE_2D, 0, luma ? GL_R8 : GL_RG8, size, size, 0, luma ? GL_RED : GL_RG, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// The planes are bare GL names that must be deleted by hand, while the photo is released through
// its pointer.
struct StandIns {
    GLuint luma = 0;
    GLuint chroma = 0;
    std::shared_ptr<LEImageCodec> photo;
};

// Binds what the engine binds for each input, stand-ins for the clip's
// planes and for photos and the watermark.
void bindInputs(animated_object& object, const EffectTextureLists& lists, const StandIns& standIns) {
    filter_for_each_input(object.filters, [&](const std::unique_ptr<filter>& f, size_t j) {
        const int32_t index = f->input_indexes[j];
        auto listed = [&](const std::vector<std::shared_ptr<LEImageCodec>>& list) -> GLuint {
            // An index outside the list or an empty entry gives texture 0.
            return index >= 0 && static_cast<size_t>(index) < list.size() && list[static_cast<size_t>(index)]
                       ? list[static_cast<size_t>(index)]->texture_id()
                       : 0;
        };
        // Only the plane inputs get a real size; the others pass 0 by 0.
        int32_t size = 0;
        GLuint texture = 0;
        switch (f->input_types[j]) {
            case kInputAccessory: texture = listed(lists.aimages); break;
            case kInputRendered: texture = listed(lists.textures); break;
            case kInputAccessoryLuma:
            case kInputUserLuma:
                texture = standIns.luma;
                size = kClipSize;
                break;
            case kInputAccessoryChroma:
            case kInputUserChroma:
                texture = standIns.chroma;
                size = kClipSize / 2;
                break;
            case kInputUser:
            case kInputWatermark: texture = standIns.photo->texture_id(); break;
            default: break;
        }
        f->input_targets[j] = GL_TEXTURE_2D;
        f->input_textures[j] = texture;
        filter_set_input_size(*f, j, size, size);
        f->user_texture_width = kClipSize;
        f->user_texture_height = kClipSize;
    });
}

}  // namespace

void warmUpEffectDrawing(const std::string& path, const std::shared_ptr<PrelinkedPrograms>& prelinked, int32_t width,
                         int32_t height) {
    GLContext* context = GLContext::current();
    if (!context || width <= 0 || height <= 0) return;
    // A full copy, because reading the file resets both matrix stacks in place.
    const drawing_context savedContext = current_drawing_context();
    const int32_t savedI = variable_value('i'), savedT = variable_value('t');
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    {
        // This block bounds the lifetime of the reader, the graphics object and the texture lists,
        // so they are gone before the shared state is put back.
        const std::string folder = std::filesystem::path(path).parent_path().string();
        auto graphics = std::make_shared<GLEffectGraphics>();
        graphics->setPrelinked(prelinked, true);
        graphics->setEffectFolder(folder);
        // Set before the parse, so that expressions worked out while reading or playing see these
        // values: index 0 and a 6000-tick clip.
        setup_variable('i', 0);
        setup_variable('t', kClipTime);
        EffectTextureLists lists;
        parser<char> reader(path.c_str());
        reader.setGraphics(graphics);
        reader.setMediaGroup(&lists);
        reader.setPrefix(folder);
        if (reader.parse()) {
            std::unique_ptr<scene> s = reader.takeScene();
            StandIns standIns{makePlane(true), makePlane(false), LEImageCodec::initWithSize(kClipSize, kClipSize)};
            uint32_t framebuffer = 0, color = 0, depth = 0;
            // The sample count is kept from going below 0.
            makeRenderTarget(framebuffer, color, depth, std::max(context->maxSamples(), 0), width, height);
            glViewport(0, 0, width, height);
            // The depth buffer is cleared only for a scene that uses depth.
            glClear(s->depth ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
            for (auto& object : s->slots)
                if (object) bindInputs(*object, lists, standIns);
            // A thread waiting for the context by now gets it before the
            // drawing, the longest part.
            if (!context->isWanted()) {
                // Play comes before draw because it computes the active flags, uniform values and
                // matrices for time 0.
                scene_play(*s, 0);
                scene_draw(*s, false);
                // Waits until the GPU work is done, so its cost is paid here rather than by a
                // later GL call.
                glFinish();
            }
            // The scene goes first, while the graphics object that releases its GL names is still
            // alive. This also runs when the drawing was skipped.
            scene_free(std::move(s));
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            const GLuint buffers[] = {color, depth};
            glDeleteRenderbuffers(2, buffers);
            const GLuint planes[] = {standIns.luma, standIns.chroma};
            glDeleteTextures(2, planes);
        }
    }
    // Leaves no program, vertex array or unit 0 texture of this draw bound.
    glUseProgram(0);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    current_drawing_context() = savedContext;
    setup_variable('i', savedI);
    setup_variable('t', savedT);
}

}  // namespace qv
