/*
 * Feeds effect descriptions in XML to parser<char> and checks what comes out: the scene, the
 * texture lists and the recorded graphics calls, or an error text when the input is refused. One
 * valid effect serves as the base; variant makes edited copies of it, and loopEffect builds
 * effects of a chosen size. parseText sets the expression variables, runs a reader over the text
 * and hands back its results in a Parsed. Where a test needs no media group or a file on disk, it
 * drives a reader directly, in the order setGraphics, parse, takeScene. The recording graphics
 * object is shared with the reader, so a test can still ask it what is alive after the scene is
 * freed or the file rejected.
 */
#include "app/engine/Parser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include <filesystem>
#include <initializer_list>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine/EngineGLTestSupport.h"
#include "app/engine/RecordingEffectGraphics.h"
#include "app/engine/Expression.h"
#include "app/engine/ProgressCurve.h"
#include "app/engine/Scene.h"

namespace qv {
namespace {

using test::RecordingEffectGraphics;

// The reader runs against the real GL graphics on a context of its own.
class EffectParser : public test::EngineGLTest {};

// The base effect is written to show that the order attributes decide, not the order in the text:
// filter 1 stands before filter 0, and uniform 1 before uniform 0. Negative numbers appear as 0-1
// because the expressions have no unary minus. The variants find their edit points by exact text
// that must occur once, so a change to spacing, attribute order or a repeated value here can break
// edits further down.
const std::string kGoodEffect = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE effect [ <!ENTITY unused "x"> ]>
<!-- two passes over two photos, and a full-length frame -->
<effect ortho="false" blend="enabled" depth="disabled">
  <scene objects="3">
    <texture type="accessory" name="frame.png"/>
    <texture type="accessory_video" name="clips/sparkle.mp4"/>
    <texture type="rendered" width="480" height="240"/>
  </scene>
  <engine shaders="2" programs="1">
    <shader order="0" type="vertex">attribute vec4 position; void main() { gl_Position = position.x &lt; 0.0 ? position : position; }</shader>
    <shader order="1" type="fragment">precision mediump float; uniform sampler2D image; uniform sampler2D overlay; uniform float alpha; uniform float glow; void main() { gl_FragColor = texture2D(image, vec2(0.5)) * alpha + texture2D(overlay, vec2(0.5)) * glow; }</shader>
    <program order="0" vertex="0" fragment="1" samplers="2" uniforms="2">
      <sampler order="0" name="image"/>
      <sampler order="1" name="overlay"/>
      <uniform order="1" name="glow"/>
      <uniform order="0" name="alpha"/>
    </program>
  </engine>
  <loop count="2" sequence="5;7;">
    <object vertex="4" filters="2" actions="1" childs="0" range_loc="l*600;" range_length="l*600+600;" width="320" height="160" order="l;">
      <vertex>0-1;0-1;0;1;0;0; 1;0-1;0;1;1;0;
              1;1;0;1;1;1; 0-1;1;l;1;0;1; 9;9;</vertex>
      <filter order="1" program_index="0" draw_mode="triangle_fan" inputs="2" interpolates="1" uniforms="2" output_index="">
        <input order="0" index="l;" type="user"/>
        <input order="1" index="0;" type="rendered"/>
        <interpolate order="0" uniform_index="1" curve="linear" param="0" from="0" to="1" start="0;" end="600;"/>
      </filter>
      <filter order="0" program_index="0" draw_mode="line_loop" inputs="1" interpolates="0" uniforms="0" output_index="0">
        <input order="0" index="0;" type="accessory"/>
      </filter>
      <matrix order="0" type="translate" curve="bezier" param="0.5" vectors="2" start="0;" end="6000;">0;0;0;0; q;0;0;0;</matrix>
    </object>
  </loop>
  <loop count="1" sequence="0;">
    <object vertex="3" filters="1" actions="0" childs="0" range_loc="0;" range_length="t;" width="640.5" height="6.4e2" order="2;">
      <vertex>0;0;0;1;0;0; 1;0;0;1;1;0; 0;1;0;1;0;1;</vertex>
      <filter order="0" program_index="0" draw_mode="triangle_fan" inputs="0" interpolates="0" uniforms="0" output_index="">
      </filter>
    </object>
  </loop>
  <unknown anything="ignored"><deeper/></unknown>
</effect>
)";

// Holds what one parse leaves behind, so that a test can look at it after the reader is gone.
struct Parsed {
    // When this is false, error holds the message and s stays null.
    bool ok = false;
    std::string error;
    std::unique_ptr<scene> s;
    EffectTextureLists lists;
    // Made anew for each Parsed, so objects recorded by one parse never count towards another.
    std::shared_ptr<RecordingEffectGraphics> graphics = std::make_shared<RecordingEffectGraphics>();
};

// Parses a text as if it lay in the folder /effects/theme. The lists are filled in place through a
// pointer during parse, while the error and the scene are fetched once it has returned.
Parsed parseText(const std::string& text) {
    // The variables live outside the reader, so they must be set before parse evaluates an
    // expression. With t = 6000, the base effect's range_length of t; ends its last object at
    // 6000.
    setup_variable('i', 2);
    setup_variable('t', 6000);
    Parsed out;
    auto reader = parser<char>::fromText(text, "/effects/theme");
    reader.setGraphics(out.graphics);
    reader.setMediaGroup(&out.lists);
    out.ok = reader.parse();
    out.error = reader.error();
    // Ownership of the scene moves to the caller here. After a refused file this gives null, which
    // the malformed cases check.
    out.s = reader.takeScene();
    return out;
}

// The good effect with each `from` (found exactly once) replaced by its `to`.
std::string variant(std::initializer_list<std::pair<std::string, std::string>> edits) {
    // The edits run in turn on the same copy, so a later one searches text that the earlier ones
    // have already changed.
    std::string text = kGoodEffect;
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_NE(at, std::string::npos) << from;
        // Without this, replace would get npos as its position and throw, ending the test before
        // the other edits or cases are tried.
        if (at == std::string::npos) continue;
        // The search starts one character on, so it also finds a second match that overlaps the
        // first. A text found twice fails the test but the first match is still replaced.
        EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "not unique: " << from;
        text.replace(at, from.size(), to);
    }
    return text;
}

// Shorthand for a single edit, with the same rule that the text occurs exactly once.
std::string variant(const std::string& from, const std::string& to) { return variant({{from, to}}); }

// Guards against a good effect read into the wrong structures: slots,
// windows, sizes, vertex data, passes, inputs, interpolations and actions.
TEST_F(EffectParser, GoodEffectIsReadIntoTheAnimationModel) {
    // The expected values below follow from the text of kGoodEffect together with t = 6000 from
    // parseText.
    Parsed p = parseText(kGoodEffect);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_NE(p.s, nullptr);
    scene& s = *p.s;
    EXPECT_TRUE(s.blend);
    EXPECT_FALSE(s.depth);
    // The reader passes the root element's three switches on to the graphics. A rejected file must
    // leave this flag false.
    EXPECT_TRUE(p.graphics->contextSet);
    EXPECT_FALSE(p.graphics->ortho);
    EXPECT_TRUE(p.graphics->blend);
    EXPECT_FALSE(p.graphics->depth);

    // Texture lists, resolved against the effect's folder.
    ASSERT_EQ(p.lists.aimages.size(), 1u);
    // The three texture elements are sorted by type: accessory into aimages, accessory_video into
    // avideos and rendered into textures.
    ASSERT_EQ(p.lists.avideos.size(), 1u);
    ASSERT_EQ(p.lists.textures.size(), 1u);
    EXPECT_EQ(p.lists.avideos[0], "/effects/theme/clips/sparkle.mp4");
    // Two textures and not three: the video is only listed by its path, and no texture is made for
    // it while reading.
    ASSERT_EQ(p.graphics->textures.size(), 2u);
    EXPECT_EQ(p.graphics->textures[0].path, "/effects/theme/frame.png");
    EXPECT_EQ(p.graphics->textures[1].width, 480);
    EXPECT_EQ(p.graphics->textures[1].height, 240);

    // Shaders and the program's tables; entity references reach the compiler decoded.
    ASSERT_EQ(p.graphics->shaderSources.size(), 2u);
    // The source is written with &lt; in the XML, and the compiler must receive a plain < sign.
    EXPECT_NE(p.graphics->shaderSources[0].find("position.x < 0.0"), std::string::npos);
    ASSERT_NE(s.engine, nullptr);
    const program_entry& program = s.engine->programs[0];
    EXPECT_NE(program.program, 0u);
    ASSERT_EQ(program.sampler_locations.size(), 2u);
    ASSERT_EQ(program.uniform_locations.size(), 2u);
    // Location tables are indexed by the order attribute. The uniform glow comes first in the text
    // with order 1, so its location belongs in entry 1 and that of alpha in entry 0.
    EXPECT_EQ(p.graphics->uniformNames.at(program.sampler_locations[1]), "overlay");
    EXPECT_EQ(p.graphics->uniformNames.at(program.uniform_locations[0]), "alpha");
    EXPECT_EQ(p.graphics->uniformNames.at(program.uniform_locations[1]), "glow");
    // The program declares two uniforms, and both values start at zero.
    EXPECT_EQ(program.uniform_values, (std::vector<float>{0, 0}));

    // One object per instance of the first loop, in slots 0 and 1.
    ASSERT_EQ(s.slots.size(), 3u);
    // Here n equals the loop variable l of the instance, so both objects come from the same
    // element and differ where its expressions use l or q.
    for (int n = 0; n < 2; ++n) {
        const animated_object& o = *s.slots[n];
        EXPECT_EQ(o.start, 600 * n);
        // Despite its name, range_length gives the end of the window and is not added to the
        // start. For l = 1 it evaluates to 1 * 600 + 600 = 1200, so the second object runs from
        // 600 to 1200, not to 1800.
        EXPECT_EQ(o.end, 600 * n + 600);
        EXPECT_EQ(o.vertex_count, 4);
        EXPECT_FLOAT_EQ(o.width, 320);
        EXPECT_FLOAT_EQ(o.height, 160);
        ASSERT_EQ(o.filters.size(), 2u);

        // This pass has order 0 and so comes first, though it is written second. It must run first
        // because the other pass reads the rendered texture it draws into.
        const filter& offscreen = *o.filters[0];
        EXPECT_EQ(offscreen.draw_mode, kDrawModeLineLoop);
        EXPECT_EQ(offscreen.output, 0);
        // An offscreen pass takes its size from the texture it draws into, 480 by 240, and not
        // from the object's 320 by 160.
        EXPECT_EQ(offscreen.width, 480);
        EXPECT_EQ(offscreen.height, 240);
        EXPECT_NE(offscreen.framebuffer, 0u);
        EXPECT_EQ(offscreen.input_types, (std::vector<int32_t>{kInputAccessory}));

        const filter& onscreen = *o.filters[1];
        EXPECT_EQ(onscreen.draw_mode, kDrawModeTriangleFan);
        // An empty output_index means no offscreen target: the output is -1, the framebuffer 0,
        // and the size is the object's own.
        EXPECT_EQ(onscreen.output, -1);
        EXPECT_EQ(onscreen.width, 320);
        EXPECT_EQ(onscreen.height, 160);
        EXPECT_EQ(onscreen.framebuffer, 0u);
        EXPECT_EQ(onscreen.input_types, (std::vector<int32_t>{kInputUser, kInputRendered}));
        // The first index is the expression l; and so picks input 0 for the first instance and 1
        // for the second. The other is fixed at 0.
        EXPECT_EQ(onscreen.input_indexes, (std::vector<int32_t>{n, 0}));
        ASSERT_EQ(onscreen.interpolations.size(), 1u);
        // This refers to the program's uniform table, where entry 1 is glow.
        EXPECT_EQ(onscreen.interpolations[0].uniform_index, 1);
        EXPECT_EQ(onscreen.interpolations[0].end, 600);
        EXPECT_EQ(onscreen.uniform_values.size(), 2u);

        ASSERT_EQ(o.actions.size(), 1u);
        const matrix_action& a = *o.actions[0];
        EXPECT_EQ(a.type, kMatrixActionTranslate);
        EXPECT_EQ(a.curve, kCurveBezier);
        EXPECT_EQ(a.end, 6000);
        // The matrix text holds eight values, read as two vectors of four; the second one begins
        // with q.
        ASSERT_EQ(a.vectors.size(), 2u);
        EXPECT_FLOAT_EQ(a.vectors[1][0], n == 0 ? 5 : 7);  // q from the sequence
    }
    // Offscreen targets draw into the first rendered texture (the second made).
    ASSERT_EQ(p.graphics->offscreenTargets.size(), 2u);
    // One target per loop instance, and both instances share the same texture, 480 wide.
    EXPECT_EQ(p.graphics->offscreenTargets[0], (std::pair<uint32_t, int32_t>{2, 480}));

    // Vertex data: evaluated again per instance (l differs), extra values ignored.
    ASSERT_EQ(p.graphics->meshes.size(), 3u);
    // Four vertices of six values make 24; the text has 26, the last two being the surplus 9;9;.
    EXPECT_EQ(p.graphics->meshes[0].size(), 24u);
    // Written as 0-1 in the text.
    EXPECT_FLOAT_EQ(p.graphics->meshes[0][0], -1);
    // Value 20 is the third of the last vertex, as that vertex starts at 3 * 6 = 18. It is written
    // as l, hence 0 in this mesh and 1 in the next.
    EXPECT_FLOAT_EQ(p.graphics->meshes[0][20], 0);
    EXPECT_FLOAT_EQ(p.graphics->meshes[1][20], 1);

    // The second loop's object fills slot 2 for the whole group: [0, t).
    const animated_object& frame = *s.slots[2];
    EXPECT_FLOAT_EQ(frame.width, 640.5f);
    EXPECT_FLOAT_EQ(frame.height, 640);
    // Pass sizes are whole numbers, so the object's 640.5 becomes 640 here while the object keeps
    // its fraction.
    EXPECT_EQ(frame.filters[0]->width, 640);
    // The last tick inside [0, 6000). Slots 0 and 1 ended at 600 and 1200, so both must be
    // inactive.
    scene_play(s, 5999);
    EXPECT_TRUE(frame.active);
    EXPECT_FALSE(s.slots[0]->active);
    EXPECT_TRUE(s.slots[1]->active == false);
    scene_play(s, 6000);
    EXPECT_FALSE(frame.active);
    // Time goes backwards here: playing an earlier moment must switch slot 1 on again, since 900
    // lies in [600, 1200).
    scene_play(s, 900);
    EXPECT_TRUE(s.slots[1]->active);

    // Freeing the scene and the lists gives every GL object back.
    p.s.reset();
    EXPECT_TRUE(p.graphics->live.empty());
    EXPECT_EQ(p.graphics->doubleReleases, 0);
    EXPECT_EQ(p.graphics->stillInGL, 0);
}

// An effect whose one loop stamps out `count` objects of `vertices`
// vertices each, into scene slot `order` (by default each into its own).
std::string loopEffect(int count, int vertices, const std::string& order = "l;") {
    // Each vertex gets the six values that the format asks for. The first is l, so the text has to
    // be evaluated again for each instance.
    std::string vertexText;
    for (int v = 0; v < vertices; ++v) vertexText += "l;0;0;1;0;0; ";
    // With the default order each instance has its own slot. With a fixed order such as 0; they
    // all land in one slot, and a larger scene would be refused for its unfilled slots.
    const int slots = order == "l;" ? count : 1;
    // The start is l, which lets a test tell the instances apart. The sequence has one item
    // whatever the count, as a sequence may be shorter than its loop.
    return "<effect ortho=\"true\" blend=\"enabled\" depth=\"disabled\"><scene objects=\"" + std::to_string(slots) +
           "\"/><engine shaders=\"2\" programs=\"1\"><shader order=\"0\" type=\"vertex\">attribute vec4 position; "
           "void main() { gl_Position = position; }</shader><shader order=\"1\" type=\"fragment\">void main() { "
           "gl_FragColor = vec4(1.0); }</shader><program order=\"0\" vertex=\"0\" fragment=\"1\" samplers=\"0\" "
           "uniforms=\"0\"/></engine><loop count=\"" +
           std::to_string(count) + "\" sequence=\"0;\"><object vertex=\"" + std::to_string(vertices) +
           "\" filters=\"1\" actions=\"0\" childs=\"0\" range_loc=\"l;\" "
           "range_length=\"t;\" width=\"320\" height=\"320\" order=\"" +
           order + "\"><vertex>" + vertexText +
           "</vertex><filter order=\"0\" program_index=\"0\" draw_mode=\"triangle_fan\" inputs=\"0\" "
           "interpolates=\"0\" uniforms=\"0\" output_index=\"\"/></object></loop></effect>";
}

// One broken input. The text is a whole effect, not an edit, so that cases built by variant, by
// loopEffect or by hand fit the same table.
struct Malformed {
    const char* name;
    std::string text;
    const char* message;  // a piece of the expected message
};

// Guards against a malformed file being accepted, stopping the process, or
// leaving anything behind: each is rejected whole with a message.
TEST_F(EffectParser, MalformedFilesAreRejectedWithAMessage) {
    // 300 elements opened and closed again, so the text stays well-formed and depth is the sole
    // reason to refuse it. They go in where unknown elements are otherwise ignored.
    std::string nest;
    for (int i = 0; i < 300; ++i) nest += "<a>";
    for (int i = 0; i < 300; ++i) nest += "</a>";
    const std::string tooDeep = variant("<unknown", nest + "<unknown");
    // Each case breaks one rule and leaves the rest valid, so the message shows which check
    // answered; renaming an element therefore takes two edits, for its opening and closing tags.
    // Values sit just past a limit where they can: order l+2 gives 2 and then 3, one past slots 0
    // to 2, and 16385 is one object over 16384. The last case stays below that object limit with
    // 16000, but asks for 16000 * 4000 * 6 = 384 million values.
    const std::vector<Malformed> cases = {
        {"truncated", kGoodEffect.substr(0, kGoodEffect.size() / 2), "not well-formed"},
        {"not xml", "this is not an effect", "not well-formed"},
        {"empty", "", "no root"},
        {"unclosed tag", variant("</effect>", "</effec"), "not well-formed"},
        {"bad numeric reference", variant("from=\"0\"", "from=\"&#xFFFFFFF;\""), "not well-formed"},
        {"reference to a zero character", variant("from=\"0\"", "from=\"&#0;\""), "not well-formed"},
        {"closing tag of another element", variant("</engine>", "</motor>"), "</motor> does not close <engine>"},
        {"undefined entity", variant("position.x &lt; 0.0", "position.x &lessthan; 0.0"),
         "undefined entity &lessthan;"},
        {"bare ampersand in text", variant("position.x &lt; 0.0", "position.x & 0.0"), "bare '&'"},
        {"bare ampersand in an attribute", variant("name=\"frame.png\"", "name=\"frame&co.png\""), "bare '&'"},
        {"second root element", kGoodEffect + "<effect ortho=\"true\" blend=\"enabled\" depth=\"disabled\"/>\n",
         "second root element <effect>"},
        {"text after the root", kGoodEffect + "trailing words\n", "text outside the root"},
        {"'<' in an attribute value", variant("name=\"frame.png\"", "name=\"a<b.png\""), "'<' inside an attribute"},
        {"zero byte", kGoodEffect + std::string(1, '\0') + "<junk/>", "zero byte"},
        {"keyword in capitals", variant("ortho=\"false\"", "ortho=\"FALSE\""), "\"ortho\""},
        {"root attribute missing", variant(" blend=\"enabled\"", ""), "\"blend\""},
        {"no scene", variant({{"<scene objects", "<scenery objects"}, {"</scene>", "</scenery>"}}), "<scene>"},
        {"no engine", variant({{"<engine shaders", "<motor shaders"}, {"</engine>", "</motor>"}}), "<engine>"},
        {"unknown texture type", variant("type=\"accessory_video\"", "type=\"video\""), "\"type\""},
        {"texture leaves the folder", variant("name=\"frame.png\"", "name=\"../../secret.png\""),
         "inside the effect's folder"},
        {"texture hides an escape", variant("name=\"frame.png\"", "name=\"a/../../b.png\""),
         "inside the effect's folder"},
        {"absolute texture path", variant("name=\"clips/sparkle.mp4\"", "name=\"/etc/passwd\""),
         "inside the effect's folder"},
        {"texture without a name", variant(" name=\"frame.png\"", ""), "\"name\""},
        {"rendered size negative", variant("width=\"480\"", "width=\"-480\""), "size"},
        {"object count negative", variant("objects=\"3\"", "objects=\"-1\""), "\"objects\""},
        {"object count absurd", variant("objects=\"3\"", "objects=\"99999999999\""), "\"objects\""},
        {"shader slot outside", variant("<shader order=\"1\"", "<shader order=\"2\""), "\"order\""},
        {"shader type unknown", variant("type=\"fragment\"", "type=\"geometry\""), "\"type\""},
        {"program shader outside", variant("fragment=\"1\"", "fragment=\"5\""), "\"fragment\""},
        {"sampler slot outside", variant("<sampler order=\"1\"", "<sampler order=\"2\""), "\"order\""},
        {"uniform without name", variant(" name=\"glow\"", ""), "\"name\""},
        {"bad expression", variant("range_loc=\"l*600;\"", "range_loc=\"l*;\""), "range_loc"},
        {"expression without ';'", variant("range_loc=\"l*600;\"", "range_loc=\"l*600\""), "range_loc"},
        {"expression with unary minus", variant("order=\"2;\"", "order=\"-2;\""), "\"order\""},
        {"unbalanced expression", variant("range_length=\"t;\"", "range_length=\"(t;\""), "range_length"},
        {"sequence longer than count", variant("sequence=\"5;7;\"", "sequence=\"5;7;9;\""), "sequence"},
        {"sequence with trailing blank", variant("sequence=\"5;7;\"", "sequence=\"5;7; \""), "sequence"},
        {"sequence empty", variant("sequence=\"5;7;\"", "sequence=\"\""), "sequence"},
        {"loop count zero", variant("count=\"2\"", "count=\"0\""), "sequence"},
        {"vertex count zero", variant("vertex=\"3\"", "vertex=\"0\""), "\"vertex\""},
        {"vertex count too big", variant("vertex=\"3\"", "vertex=\"65537\""), "\"vertex\""},
        {"children declared", variant("childs=\"0\" range_loc=\"0;\"", "childs=\"1\" range_loc=\"0;\""), "childs"},
        {"scene slot outside", variant("order=\"l;\"", "order=\"l+2;\""), "scene slot"},
        {"scene slot unfilled", variant("objects=\"3\"", "objects=\"4\""), "scene slot 3"},
        {"vertex text too short", variant("0;1;0;1;0;1;</vertex>", "0;1;0;1;0;</vertex>"), "<vertex>"},
        {"vertex element missing", variant("<vertex>0;0;0;1;0;0; 1;0;0;1;1;0; 0;1;0;1;0;1;</vertex>", ""), "<vertex>"},
        {"filter slot unfilled", variant("filters=\"1\"", "filters=\"2\""), "filter slot 1"},
        {"filter slot outside", variant("<filter order=\"1\"", "<filter order=\"2\""), "\"order\""},
        {"action slot unfilled", variant("actions=\"1\"", "actions=\"2\""), "action slot 1"},
        {"program undefined",
         variant("program_index=\"0\" draw_mode=\"line_loop\"", "program_index=\"1\" draw_mode=\"line_loop\""),
         "program_index"},
        {"draw mode unknown", variant("draw_mode=\"line_loop\"", "draw_mode=\"lines\""), "draw_mode"},
        {"filter uniforms beyond program",
         variant("interpolates=\"1\" uniforms=\"2\"", "interpolates=\"1\" uniforms=\"3\""), "uniforms"},
        {"output texture missing", variant("output_index=\"0\"", "output_index=\"1\""), "output_index"},
        {"input type unknown", variant("type=\"user\"", "type=\"camera\""), "\"type\""},
        {"input slot outside", variant("<input order=\"1\"", "<input order=\"2\""), "\"order\""},
        {"interpolation uniform outside", variant("uniform_index=\"1\"", "uniform_index=\"2\""), "uniform_index"},
        {"linear param outside", variant("curve=\"linear\" param=\"0\"", "curve=\"linear\" param=\"2.5\""), "param"},
        {"bezier param outside", variant("param=\"0.5\"", "param=\"1.5\""), "param"},
        {"interpolation without end", variant(" end=\"600;\"", ""), "\"end\""},
        {"matrix with one vector", variant("vectors=\"2\"", "vectors=\"1\""), "vectors"},
        {"matrix text too short", variant("vectors=\"2\"", "vectors=\"3\""), "<matrix>"},
        {"matrix vector count absurd", variant("vectors=\"2\"", "vectors=\"2000000000\""), "<matrix>"},
        {"matrix type unknown", variant("type=\"translate\"", "type=\"shear\""), "\"type\""},
        {"nested too deeply", tooDeep, "too deeply"},
        {"too much work", variant("<loop count=\"1\" sequence=\"0;\">", "<loop count=\"2000000000\" sequence=\"0;\">"),
         "too large"},
        {"more objects than the engine draws", loopEffect(16385, 1), "more than 16384 objects"},
        {"too much text evaluated", loopEffect(16000, 4000, "0;"), "the effect is too large to read"},
    };
    // The checks in this loop are EXPECTs, so one failing case does not hide the ones after it.
    for (const Malformed& c : cases) {
        Parsed p = parseText(c.text);
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_NE(p.error.find(c.message), std::string::npos) << c.name << ": " << p.error;
        EXPECT_EQ(p.s, nullptr) << c.name;
        // Some errors, such as an unfilled scene slot, show only after the loops are read, when
        // the textures have long been listed. The lists must be emptied again even then.
        EXPECT_TRUE(p.lists.aimages.empty() && p.lists.avideos.empty() && p.lists.textures.empty()) << c.name;
        EXPECT_TRUE(p.graphics->live.empty()) << c.name << " left GL objects behind";
        EXPECT_EQ(p.graphics->doubleReleases, 0) << c.name;
        EXPECT_EQ(p.graphics->stillInGL, 0) << c.name;
        // The switches may be handed on only once the whole file has been accepted.
        EXPECT_FALSE(p.graphics->contextSet) << c.name << " changed the drawing context";
    }
    // The reader and the evaluator work as before afterwards.
    EXPECT_TRUE(parseText(kGoodEffect).ok);
}

// Guards against the accepted oddities of the format being refused or read
// wrongly: short sequences, repeated scenes and slots, failed shaders.
TEST_F(EffectParser, TolerantCasesAreReadAsDefined) {
    {
        // A single sequence item: later instances get q = 0.
        Parsed p = parseText(variant("<loop count=\"2\" sequence=\"5;7;\">", "<loop count=\"2\" sequence=\"5;\">"));
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_FLOAT_EQ(p.s->slots[0]->actions[0]->vectors[1][0], 5);
        // The sequence is one item shorter than the loop and does not repeat, so q is 0 and not 5
        // again.
        EXPECT_FLOAT_EQ(p.s->slots[1]->actions[0]->vectors[1][0], 0);
    }
    {
        // Two scenes: textures of both in order, slots of the last.
        Parsed p = parseText(
            variant("<engine shaders",
                    "<scene objects=\"3\"><texture type=\"accessory\" name=\"b.png\"/></scene>\n<engine shaders"));
        ASSERT_TRUE(p.ok) << p.error;
        // Both frame.png from the first scene and b.png from the second: a later scene adds to the
        // image list and does not replace it.
        ASSERT_EQ(p.lists.aimages.size(), 2u);
        EXPECT_EQ(p.graphics->textures.back().path, "/effects/theme/b.png");
    }
    {
        // A shader that does not compile leaves its slot 0; the file stands.
        auto graphics = std::make_shared<RecordingEffectGraphics>();
        // The edit hits the fragment shader alone, since the vertex shader's main begins with
        // gl_Position.
        const std::string broken =
            variant("void main() { gl_FragColor", "void main() { this is not GLSL; gl_FragColor");
        // Driven by hand because parseText would set a media group. The variable t is not set in
        // this block and keeps the value from the parseText calls above.
        auto reader = parser<char>::fromText(broken, "/e");
        reader.setGraphics(graphics);
        ASSERT_TRUE(reader.parse()) << reader.error();
        auto s = reader.takeScene();
        EXPECT_EQ(s->engine->shaders[1], 0u);
        // A program cannot be linked without its fragment shader, so it is 0 as well.
        EXPECT_EQ(s->engine->programs[0].program, 0u);
        s.reset();
        // The reader is still in scope at this point, so this also shows that it holds on to no
        // graphics object once its scene has been taken.
        EXPECT_TRUE(graphics->live.empty());  // without a media group the textures went too
    }
    {
        // A large effect of the kind packages bring: one loop stamps out
        // 6,000 objects, each evaluating its own text.
        Parsed p = parseText(loopEffect(6000, 20));
        // 6000 * 20 * 6 = 720,000 values have to pass the limit that refuses 384 million.
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.s->slots.size(), 6000u);
        // The first and the last slot stand for the rest, and the last would show a loop that
        // stops one short.
        for (size_t n : {size_t{0}, size_t{5999}}) {
            ASSERT_NE(p.s->slots[n], nullptr);
            EXPECT_EQ(p.s->slots[n]->start, static_cast<int64_t>(n)) << n;
        }
    }
    {
        // A slot filled twice keeps the later object; the earlier is freed.
        Parsed p = parseText(variant("order=\"2;\"", "order=\"0;\""));
        EXPECT_FALSE(p.ok);  // slot 2 is now empty
        Parsed q = parseText(variant({{"objects=\"3\"", "objects=\"2\""}, {"order=\"2;\"", "order=\"0;\""}}));
        ASSERT_TRUE(q.ok) << q.error;
        // Three vertices mark the second loop's object; the one it displaced had four.
        EXPECT_EQ(q.s->slots[0]->vertex_count, 3);
        q.s.reset();
        EXPECT_TRUE(q.graphics->live.empty());
    }
}

// Guards against numbers read other than as decimal text: blanks and a sign
// first, reading stops at the first other character, no digits reads as 0,
// and out-of-range values saturate instead of being undefined.
TEST_F(EffectParser, NumbersAreReadAsDecimalText) {
    // Each text is used as an object's width. In 0x10 the reading stops at the x and gives 0, and
    // in 1e the exponent has no digits, so the 1 before it counts alone.
    const std::pair<const char*, float> reals[] = {
        {"abc", 0},  {" +3.5e1px", 35}, {"-.5", -0.5f},      {"5.", 5},     {"1e", 1},  {"2e+1", 20},
        {"0x10", 0}, {"inf", 0},        {"1e999", INFINITY}, {"1e-999", 0}, {"\t7", 7},
    };
    for (const auto& [text, value] : reals) {
        Parsed p = parseText(variant("width=\"640.5\"", std::string("width=\"") + text + "\""));
        // A width of 0 or infinity, or a negative one, is no reason to refuse the file.
        ASSERT_TRUE(p.ok) << text << ": " << p.error;
        // Exact comparison works because these values have exact float forms, and infinity equals
        // itself.
        EXPECT_EQ(p.s->slots[2]->width, value) << text;
    }
    // Integers: leading blanks and a sign are read, trailing text is ignored.
    EXPECT_TRUE(parseText(variant("objects=\"3\"", "objects=\" 3 objects\"")).ok);
    // The base has count="1" on its second loop only, so the edit is unique and the loop still
    // makes one object.
    EXPECT_TRUE(parseText(variant("count=\"1\"", "count=\"+1\"")).ok);
    // A saturated width still gives a defined target size.
    Parsed wide = parseText(variant("width=\"640.5\"", "width=\"1e30\""));
    ASSERT_TRUE(wide.ok) << wide.error;
    // 1e30 fits a float but no 32-bit integer, and converting it directly would be undefined in
    // C++. The pass size must therefore stop at the largest integer.
    EXPECT_EQ(wide.s->slots[2]->filters[0]->width, INT32_MAX);
}

// Guards against the file path: the effect's folder comes from the file, an
// unreadable file is reported, and a reader reads its file once.
TEST_F(EffectParser, ReadsFromAFileOnce) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("effect-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "theme.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(file) << kGoodEffect;

    auto graphics = std::make_shared<RecordingEffectGraphics>();
    parser<char> reader(file.c_str());
    reader.setGraphics(graphics);
    ASSERT_TRUE(reader.parse()) << reader.error();
    // No folder is passed in this time; the reader must take it from the path of the XML file.
    EXPECT_EQ(graphics->textures[0].path, (dir / "frame.png").string());
    EXPECT_NE(reader.takeScene(), nullptr);
    // The second call fails instead of building another scene. As the first scene was already
    // taken above, there is none left to fetch afterwards.
    EXPECT_FALSE(reader.parse());
    EXPECT_EQ(reader.takeScene(), nullptr);

    parser<char> missing((dir / "absent.xml").c_str());
    missing.setGraphics(graphics);
    // The folder exists and the file does not, so the failure comes from reading and is reported
    // through error, not thrown.
    EXPECT_FALSE(missing.parse());
    EXPECT_NE(missing.error().find("cannot read"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv
