#pragma once
// The GL work that reading an effect needs, behind an interface the drawing
// code implements: textures, shaders and programs, mesh buffers, vertex
// arrays, offscreen targets, the drawing context, and deleting what it made.
// The animation model keeps only the plain names these calls return and hands
// them back to release() when it is freed, so the model and the reader carry
// no GL code. All calls run on the thread that holds the engine's GL context.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qv {

class LEImageCodec;
struct program_entry;

enum class ShaderType { Vertex, Fragment };

enum class GraphicsObject { Shader, Program, Buffer, VertexArray, Framebuffer, Renderbuffer };

struct MeshBuffers {
    uint32_t index_buffer = 0;
    uint32_t vertex_buffer = 0;
};

struct OffscreenTarget {
    uint32_t framebuffer = 0;
    uint32_t depth_renderbuffer = 0;
};

class EffectGraphics {
public:
    virtual ~EffectGraphics() = default;

    // Sets up the engine's global drawing context for the file just read
    // (projection, view and fixed GL state).
    virtual void initContext(bool ortho, bool blend, bool depth) = 0;

    // An accessory image read whole from `path` and uploaded without
    // resizing; a missing or undecodable file gives a 0 by 0 texture.
    virtual std::shared_ptr<LEImageCodec> loadImage(const std::string& path) = 0;
    // An empty width by height texture that filters draw into.
    virtual std::shared_ptr<LEImageCodec> makeTexture(int32_t width, int32_t height) = 0;

    // Compiles GLSL ES source; a shader that does not compile has its log
    // printed and gives 0.
    virtual uint32_t compileShader(ShaderType type, const char* source) = 0;
    // Links two shaders into entry.program (0 and the log printed when it
    // does not link), leaves the program in use, and fills the entry's fixed
    // locations ("offscreen", "position", "atexcoord", "modelview",
    // "projection", "sizewtexh", "texwsizeh") sending their zero values.
    virtual void linkProgram(program_entry& entry, uint32_t vertexShader, uint32_t fragmentShader) = 0;
    // The location of a uniform in a program; -1 when it has none.
    virtual int32_t uniformLocation(uint32_t program, const char* name) = 0;
    // With entry's program in use: sampler slot k reads texture unit k, and
    // every uniform slot is set to 0.0.
    virtual void resetProgramInputs(const program_entry& entry) = 0;

    // Static buffers of a mesh: the 16-bit indices (element array) and the
    // vertices, six floats each (x, y, z, w, u, v).
    virtual MeshBuffers createMesh(std::span<const uint16_t> indices, std::span<const float> vertices) = 0;
    // A vertex array feeding `vertexBuffer` to the program's "position"
    // (4 floats from byte 0 of each 24-byte vertex) and "atexcoord" (2 floats
    // from byte 16), both enabled.
    virtual uint32_t createVertexArray(uint32_t vertexBuffer, const program_entry& program) = 0;
    // A framebuffer whose colour attachment is `texture` and whose depth
    // attachment is a new 16-bit depth renderbuffer of width by height; the
    // framebuffer bound before is bound again.
    virtual OffscreenTarget createOffscreenTarget(const std::shared_ptr<LEImageCodec>& texture, int32_t width,
                                                  int32_t height) = 0;

    // Deletes an object this interface made; a name of 0 is never passed.
    virtual void release(GraphicsObject kind, uint32_t name) = 0;
};

}  // namespace qv
