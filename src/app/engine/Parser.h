#pragma once
// The effect XML reader: turns one effect file (a theme, a photo-album theme,
// a colour filter, a border or the watermark) into a scene of the animation
// model, with the textures the effect brings. A file that breaks any rule of
// the format is rejected as a whole: parse() answers false with a message,
// and nothing it built for the file is left behind (GL objects included).
//
// Calling order, on the thread that holds the engine's GL context: set the
// expression variables i and t (setup_variable), construct the reader on the
// file's path, set the graphics, the media group and the effect's folder,
// call parse(), take the scene. The evaluator and the drawing context are
// global, so one file is read at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class EffectGraphics;
class LEImageCodec;
struct scene;

// The texture lists an effect brings, stored in its media group under
// "aimages", "avideos" and "textures": input indexes of types accessory,
// accessory_luma/chroma and rendered point into them.
struct EffectTextureLists {
    std::vector<std::shared_ptr<LEImageCodec>> aimages;   // accessory images
    std::vector<std::string> avideos;                     // paths of accessory clips
    std::vector<std::shared_ptr<LEImageCodec>> textures;  // rendered textures (offscreen targets)
};

// Whether the effect file at `path` reads whole and parses as an effect
// document: well-formed XML (by the reader's own rules) whose root holds a
// <scene> and an <engine>. Builds nothing, so it needs no GL context; says
// why not in `why`.
bool effectFileParses(const std::string& path, std::string* why = nullptr);

// The vertex and fragment source of each program of the effect file at
// `path`, as parse() hands them to the graphics (a program whose shader
// slots name no shader is left out). Builds nothing, so it needs no GL
// context; empty for a file that does not parse.
struct ProgramSources {
    std::string vertex;
    std::string fragment;
};
std::vector<ProgramSources> effectProgramSources(const std::string& path);

template <class Ch>
class parser;

template <>
class parser<char> {
public:
    // Reads the whole file at `path`; a file that cannot be read makes
    // parse() fail. Accessory files resolve against the file's own folder
    // unless setPrefix() names another.
    explicit parser(char const* path);
    // Reads `text` as the effect file; accessory files resolve against `folder`.
    static parser fromText(std::string text, std::string folder);

    parser(parser&&) noexcept;
    parser& operator=(parser&&) noexcept;
    ~parser();

    // Makes the file's GL objects and textures; parse() fails without one.
    void setGraphics(std::shared_ptr<EffectGraphics> graphics);
    // Where the texture lists go on success; without one (the watermark
    // file) they are released once the file has been read.
    void setMediaGroup(EffectTextureLists* group);
    // The effect's folder (the engine's prefix).
    void setPrefix(std::string folder);

    // Builds the scene; false, with error() saying why, for a rejected file.
    // A reader reads its file once.
    bool parse();
    const std::string& error() const { return error_; }
    // The scene of a successful parse(), passed to the caller.
    std::unique_ptr<scene> takeScene();

private:
    parser() = default;

    std::string text_;  // the file's bytes (std::string keeps a zero after them)
    bool readable_ = false;
    bool used_ = false;
    std::string path_;
    std::string prefix_;
    std::shared_ptr<EffectGraphics> graphics_;
    EffectTextureLists* group_ = nullptr;
    std::unique_ptr<scene> scene_;
    std::string error_;
};

}  // namespace qv
