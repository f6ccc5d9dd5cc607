#include <gtest/gtest.h>

#include <string>

#include "app/engine/EngineGLTestSupport.h"
#include "app/engine/Expression.h"
#include "app/engine/GLEffectGraphics.h"
#include "app/engine/LEImageCodec.h"
#include "app/engine/Parser.h"
#include "app/engine/Scene.h"
#include "app/engine/SceneDraw.h"

namespace qv {
namespace {

// Two passes: a colour animated from black to red drawn into a rendered
// texture, then that texture drawn into the frame on a quad scaled to half.
const char* kEffect = R"(<effect ortho="false" blend="disabled" depth="disabled">
  <scene objects="1">
    <texture type="rendered" width="16" height="16"/>
  </scene>
  <engine shaders="3" programs="2">
    <shader order="0" type="vertex">#version 100
attribute vec4 position;
attribute vec2 atexcoord;
uniform mat4 modelview;
uniform mat4 projection;
varying vec2 uv;
void main() { gl_Position = projection * modelview * position; uv = atexcoord; }</shader>
    <shader order="1" type="fragment">#version 100
precision mediump float;
uniform float red;
void main() { gl_FragColor = vec4(red, 0.0, 0.0, 1.0); }</shader>
    <shader order="2" type="fragment">#version 100
precision mediump float;
varying vec2 uv;
uniform sampler2D image;
void main() { gl_FragColor = texture2D(image, uv); }</shader>
    <program order="0" vertex="0" fragment="1" samplers="0" uniforms="1">
      <uniform order="0" name="red"/>
    </program>
    <program order="1" vertex="0" fragment="2" samplers="1" uniforms="0">
      <sampler order="0" name="image"/>
    </program>
  </engine>
  <loop count="1" sequence="0;">
    <object vertex="4" filters="2" actions="1" childs="0" range_loc="0;" range_length="t/10;" width="320" height="320" order="l;">
      <vertex>0-1;0-1;0;1;0;0; 1;0-1;0;1;1;0; 1;1;0;1;1;1; 0-1;1;0;1;0;1;</vertex>
      <filter order="0" program_index="0" draw_mode="triangle_fan" inputs="0" interpolates="1" uniforms="1" output_index="0">
        <interpolate order="0" uniform_index="0" curve="linear" param="0" from="0" to="1" start="0;" end="600;"/>
      </filter>
      <filter order="1" program_index="1" draw_mode="triangle_fan" inputs="1" interpolates="0" uniforms="0" output_index="">
        <input order="0" index="0;" type="rendered"/>
      </filter>
      <matrix order="0" type="scale" curve="linear" param="0" vectors="2" start="0;" end="t;">0.5;0.5;1;0; 0.5;0.5;1;0;</matrix>
    </object>
  </loop>
</effect>
)";

class EffectReadDrawTest : public test::EngineGLTest {};

// Guards against a file read with real GL not drawing what it says: the
// programs, the offscreen pass, the animated uniform and the object's window
// must all reach the picture.
TEST_F(EffectReadDrawTest, EffectFileDrawsItsAnimatedPasses) {
    constexpr int kSize = 64;
    setup_variable('t', 6000);
    auto graphics = std::make_shared<GLEffectGraphics>();
    EffectTextureLists lists;
    auto reader = parser<char>::fromText(kEffect, "/effects/none");
    reader.setGraphics(graphics);
    reader.setMediaGroup(&lists);
    ASSERT_TRUE(reader.parse()) << reader.error();
    auto s = reader.takeScene();
    ASSERT_EQ(lists.textures.size(), 1u);
    ASSERT_NE(s->engine->programs[0].program, 0u);
    ASSERT_NE(s->engine->programs[1].program, 0u);

    // What the engine does for a "rendered" input every frame.
    filter& show = *s->slots[0]->filters[1];
    show.input_targets[0] = GL_TEXTURE_2D;
    show.input_textures[0] = lists.textures[0]->texture_id();

    GLuint fbo = 0, rb = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    auto drawAt = [&](int64_t time) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_play(*s, time);
        scene_draw(*s, false);
    };
    auto pixel = [&](int x, int y) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        uint8_t p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return test::Rgba{p[0], p[1], p[2], p[3]};
    };

    drawAt(300);  // half way: red 0.5, on the middle half of the frame
    test::expectRgbaNear(pixel(32, 32), {128, 0, 0, 255}, 3, "centre at 300");
    test::expectRgbaNear(pixel(2, 2), {0, 0, 0, 255}, 3, "corner at 300");
    // The transform applies to the offscreen pass too, so the rendered
    // texture holds the colour in its middle half only.
    test::expectRgbaNear(pixel(28, 36), {128, 0, 0, 255}, 3, "inside the half at 300");
    drawAt(450);
    test::expectRgbaNear(pixel(32, 32), {191, 0, 0, 255}, 3, "centre at 450");
    drawAt(600);  // the window [0, t/10) has ended: nothing drawn
    test::expectRgbaNear(pixel(32, 32), {0, 0, 0, 255}, 3, "centre at 600");

    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fbo);
    scene_free(std::move(s));
    lists = {};
}

}  // namespace
}  // namespace qv
