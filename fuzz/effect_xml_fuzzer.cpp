// Feeds arbitrary bytes to the effect reader as an effect file. Every input
// must end in a scene or a clean rejection; either way, once the scene is
// freed, every GL object the reader asked for must have been given back
// exactly once, and a good file must still read afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "app/engine/EffectGraphics.h"
#include "app/engine/Expression.h"
#include "app/engine/Parser.h"
#include "app/engine/Scene.h"
#include "app/engine/ShaderEngine.h"

namespace {

// Stands in for the GL layer with plain bookkeeping: make() enters each object in live, release()
// takes it out, and the callbacks that make nothing check their arguments or do nothing.
class CountingGraphics : public qv::EffectGraphics {
public:
    // The kind is part of the key, so a valid name handed back as the wrong kind of object is not
    // found and aborts too.
    std::set<std::pair<qv::GraphicsObject, uint32_t>> live;

    void initContext(bool, bool, bool) override {}
    std::shared_ptr<qv::LEImageCodec> loadImage(const std::string&) override { return nullptr; }
    std::shared_ptr<qv::LEImageCodec> makeTexture(int32_t width, int32_t height) override {
        if (width < 0 || height < 0) abort();
        return nullptr;
    }
    uint32_t compileShader(qv::ShaderType, const char* source) override {
        // A source beginning with x fails to compile, so a single input byte can steer the reader
        // into its shader failure path. An empty source still compiles, as source[0] is then the
        // terminator.
        return source[0] == 'x' ? 0 : make(qv::GraphicsObject::Shader);
    }
    void linkProgram(qv::program_entry& entry, uint32_t vs, uint32_t fs) override {
        // A missing shader gives program 0 and records nothing in live, so there is nothing to
        // release for it.
        entry.program = vs && fs ? make(qv::GraphicsObject::Program) : 0;
    }
    int32_t uniformLocation(uint32_t program, const char*) override { return program ? 1 : -1; }
    void resetProgramInputs(const qv::program_entry&) override {}
    qv::MeshBuffers createMesh(std::span<const uint16_t> indices, std::span<const float> vertices) override {
        // Each index must come with six floats: 4 indices need exactly 24.
        if (vertices.size() != indices.size() * 6) abort();
        return {make(qv::GraphicsObject::Buffer), make(qv::GraphicsObject::Buffer)};
    }
    uint32_t createVertexArray(uint32_t, const qv::program_entry&) override {
        return make(qv::GraphicsObject::VertexArray);
    }
    qv::OffscreenTarget createOffscreenTarget(const std::shared_ptr<qv::LEImageCodec>&, int32_t, int32_t) override {
        return {make(qv::GraphicsObject::Framebuffer), make(qv::GraphicsObject::Renderbuffer)};
    }
    void release(qv::GraphicsObject kind, uint32_t name) override {
        // erase() returns how many entries it removed, 0 or 1.
        if (!live.erase({kind, name})) abort();  // released twice or never made
    }

private:
    // Starts at 1 because 0 reports failure in compileShader and linkProgram. All kinds share the
    // counter.
    uint32_t next_ = 1;
    uint32_t make(qv::GraphicsObject kind) {
        live.insert({kind, next_});
        return next_++;
    }
};

// Neither shader text begins with x, so both compile here and the program gets a nonzero name.
const char kGood[] =
    "<e ortho=\"true\" blend=\"enabled\" depth=\"enabled\"><scene objects=\"1\"/>"
    "<engine shaders=\"2\" programs=\"1\"><shader order=\"0\" type=\"vertex\">v</shader>"
    "<shader order=\"1\" type=\"fragment\">f</shader>"
    "<program order=\"0\" vertex=\"0\" fragment=\"1\" samplers=\"0\" uniforms=\"0\"/></engine>"
    "<loop count=\"1\" sequence=\"0;\"><object vertex=\"1\" filters=\"1\" actions=\"0\" childs=\"0\" "
    "range_loc=\"0;\" range_length=\"t;\" width=\"320\" height=\"320\" order=\"l;\"><vertex>0;0;0;1;0;0;</vertex>"
    "<filter order=\"0\" program_index=\"0\" draw_mode=\"triangle_fan\" inputs=\"0\" interpolates=\"0\" "
    "uniforms=\"0\" output_index=\"\"/></object></loop></e>";

bool readEffect(std::string text, const std::shared_ptr<CountingGraphics>& graphics) {
    // Declared before the reader, which gets a pointer to it, so it is destroyed after both the
    // reader and the scene.
    qv::EffectTextureLists lists;
    auto reader = qv::parser<char>::fromText(std::move(text), "/effects/fuzz");
    reader.setGraphics(graphics);
    reader.setMediaGroup(&lists);
    const bool ok = reader.parse();
    // Success, an empty error and a non-null scene must agree; any mismatch aborts.
    if (ok != (reader.error().empty())) abort();
    auto scene = reader.takeScene();
    if (ok != (scene != nullptr)) abort();
    if (scene) {
        // Plays a time before the start, the start, a middle, and both sides of 6000, the value
        // given to t.
        for (int64_t t : {-1, 0, 300, 5999, 6000}) qv::scene_play(*scene, t);
    }
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv::setup_variable('i', 3);
    qv::setup_variable('t', 6000);
    auto graphics = std::make_shared<CountingGraphics>();
    readEffect(std::string(reinterpret_cast<const char*>(data), size), graphics);
    // Checked before the second read, so a leak from the fuzz input is not mixed up with one from
    // kGood.
    if (!graphics->live.empty()) abort();
    if (!readEffect(kGood, graphics)) abort();
    if (!graphics->live.empty()) abort();
    return 0;
}
