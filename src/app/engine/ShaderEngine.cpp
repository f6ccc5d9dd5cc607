#include "app/engine/ShaderEngine.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/EffectGraphics.h"

namespace qv {

engine::~engine() {
    if (!graphics) return;
    for (const program_entry& entry : programs)
        if (entry.program != 0) graphics->release(GraphicsObject::Program, entry.program);
    for (uint32_t shader : shaders)
        if (shader != 0) graphics->release(GraphicsObject::Shader, shader);
}

std::unique_ptr<engine> engine_alloc(int32_t shaderCount, int32_t programCount) {
    if (shaderCount < 0 || programCount < 0) return nullptr;
    auto e = std::make_unique<engine>();
    e->shaders.assign(static_cast<size_t>(shaderCount), 0);
    e->placed_by_matrices.assign(static_cast<size_t>(shaderCount), false);
    e->programs.resize(static_cast<size_t>(programCount));
    return e;
}

void engine_free(std::unique_ptr<engine> e) { e.reset(); }

namespace {

bool inTable(int32_t slot, size_t size) { return slot >= 0 && static_cast<size_t>(slot) < size; }

// The source without comments and white space.
std::string compactSource(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string_view::npos) break;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string_view::npos) break;
            ++i;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(source[i]))) out += source[i];
    }
    return out;
}

}  // namespace

bool shader_places_by_matrices(const char* source) {
    if (!source) return false;
    const std::string text = compactSource(source);
    // A macro could stand for anything, the names included.
    if (text.find("#define") != std::string::npos) return false;
    static constexpr std::string_view kPlace = "gl_Position=projection*modelview*position;";
    static constexpr std::string_view kTurn = "gl_Position.y=-gl_Position.y;";
    bool placed = false;
    for (size_t at = text.find("gl_Position"); at != std::string::npos; at = text.find("gl_Position", at)) {
        if (text.compare(at, kPlace.size(), kPlace) == 0) {
            placed = true;
            at += kPlace.size();
        } else if (text.compare(at, kTurn.size(), kTurn) == 0) {
            at += kTurn.size();
        } else {
            return false;
        }
    }
    return placed;
}

namespace {

// GLSL source as tokens: names, numbers and operators, without comments and
// preprocessor lines. `followable` turns false for a macro, which could
// stand for anything.
struct Tokens {
    std::vector<std::string> list;
    bool followable = true;
    size_t size() const { return list.size(); }
    // The token at i, or nothing past either end.
    std::string_view at(size_t i) const { return i < list.size() ? std::string_view(list[i]) : std::string_view(); }
};

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

Tokens tokenize(std::string_view source) {
    Tokens t;
    bool lineStart = true;
    size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (source.compare(i, 2, "//") == 0) {
            i = std::min(source.find('\n', i), source.size());
        } else if (source.compare(i, 2, "/*") == 0) {
            const size_t end = source.find("*/", i + 2);
            i = end == std::string_view::npos ? source.size() : end + 2;
        } else if (c == '#' && lineStart) {
            const size_t end = std::min(source.find('\n', i), source.size());
            size_t k = i + 1;
            while (k < end && (source[k] == ' ' || source[k] == '\t')) ++k;
            size_t w = k;
            while (w < end && isNameChar(source[w])) ++w;
            const std::string_view directive = source.substr(k, w - k);
            if (directive == "define" || directive == "undef" || directive == "line") t.followable = false;
            i = end;
        } else {
            lineStart = false;
            size_t end = i + 1;
            if (isNameStart(c)) {
                while (end < source.size() && isNameChar(source[end])) ++end;
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && i + 1 < source.size() && std::isdigit(static_cast<unsigned char>(source[i + 1])))) {
                while (end < source.size() && (isNameChar(source[end]) || source[end] == '.' ||
                                               ((source[end] == '+' || source[end] == '-') &&
                                                (source[end - 1] == 'e' || source[end - 1] == 'E'))))
                    ++end;
            } else {
                static constexpr std::string_view kPairs[] = {
                    "+=", "-=", "*=", "/=", "++", "--", "==", "!=", "<=", ">=", "&&", "||", "^^"};
                for (std::string_view pair : kPairs)
                    if (source.compare(i, 2, pair) == 0) end = i + 2;
            }
            t.list.emplace_back(source.substr(i, end - i));
            i = end;
        }
    }
    return t;
}

bool isName(std::string_view token) { return !token.empty() && isNameStart(token.front()); }
bool isWrite(std::string_view token) {
    return token == "=" || token == "+=" || token == "-=" || token == "*=" || token == "/=" || token == "++" ||
           token == "--";
}
bool isTypeOrQualifier(std::string_view token) {
    static constexpr std::string_view kWords[] = {
        "float",       "int",   "bool",    "vec2",    "vec3",      "vec4", "ivec2", "ivec3",   "ivec4",    "bvec2",
        "bvec3",       "bvec4", "mat2",    "mat3",    "mat4",      "void", "lowp",  "mediump", "highp",    "sampler2D",
        "samplerCube", "const", "uniform", "varying", "attribute", "in",   "out",   "inout",   "invariant"};
    return std::find(std::begin(kWords), std::end(kWords), token) != std::end(kWords);
}

// The token after the bracket that opens at `open`, or the size at none.
size_t pastMatching(const Tokens& t, size_t open) {
    const std::string_view opening = t.at(open);
    const std::string_view closing = opening == "(" ? ")" : opening == "{" ? "}" : "]";
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t.at(i) == opening) ++depth;
        else if (t.at(i) == closing && --depth == 0) return i + 1;
    }
    return t.size();
}

// Whether the name at i is written to there, or declared anew (after its
// type, or further on in a list of declarations: "vec2 a = p, p = a * 2.0;").
bool writtenOrDeclaredAt(const Tokens& t, size_t i) {
    if (i > 0 && (isTypeOrQualifier(t.at(i - 1)) || t.at(i - 1) == "++" || t.at(i - 1) == "--")) return true;
    if (t.at(i + 1) == "[") return true;
    size_t after = i + 1;
    while (t.at(after) == "." && isName(t.at(after + 1))) after += 2;  // a swizzle (of a swizzle)
    if (isWrite(t.at(after))) return true;
    if (i == 0 || t.at(i - 1) != ",") return false;
    // After a comma: an argument when a call's bracket encloses it within
    // its statement, else a further name of a declaration (a "for" header
    // declares too).
    int depth = 0;
    for (size_t k = i; k-- > 0;) {
        const std::string_view token = t.at(k);
        if (token == ")" || token == "]") ++depth;
        else if ((token == "(" || token == "[") && depth > 0) --depth;
        else if (token == "(") return k == 0 || t.at(k - 1) == "for";
        else if (token == "[") return false;
        else if (token == ";" || token == "{" || token == "}") return true;
    }
    return true;
}

// The functions that may write an argument: the shader's own with an "out"
// or "inout" parameter (definition or prototype), and the built-ins with one.
std::vector<std::string> writingFunctions(const Tokens& t) {
    std::vector<std::string> names = {"modf", "frexp", "uaddCarry", "usubBorrow", "umulExtended", "imulExtended"};
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        if (!isName(t.at(i)) || t.at(i + 1) != "(" || !isTypeOrQualifier(t.at(i - 1))) continue;
        const size_t close = pastMatching(t, i + 1);
        for (size_t k = i + 2; k < close; ++k)
            if (t.at(k) == "out" || t.at(k) == "inout") {
                names.push_back(t.list[i]);
                break;
            }
    }
    return names;
}

// Whether the name at i lies inside the arguments of a call of one of
// `writers` (at any depth within its statement), which could change it
// through an "out" or "inout" parameter.
bool handedToWriterAt(const Tokens& t, size_t i, const std::vector<std::string>& writers) {
    int depth = 0;
    for (size_t k = i; k-- > 0;) {
        const std::string_view token = t.at(k);
        if (token == ")" || token == "]") {
            ++depth;
        } else if (token == "(" || token == "[") {
            if (depth > 0) {
                --depth;
            } else if (token == "(" && k > 0 &&
                       std::find(writers.begin(), writers.end(), t.at(k - 1)) != writers.end()) {
                return true;
            }
        } else if (depth == 0 && (token == ";" || token == "{" || token == "}")) {
            return false;
        }
    }
    return false;
}

// The varying that the vertex shader sets to "atexcoord" in one plain
// statement and touches nowhere else; empty when there is no such one.
std::string texcoordVarying(const Tokens& v) {
    if (!v.followable) return {};
    std::string found;
    for (size_t i = 3; i < v.size(); ++i) {
        if (v.at(i) != "atexcoord" || v.at(i - 1) != "=" || v.at(i + 1) != ";" || !isName(v.at(i - 2))) continue;
        const std::string_view before = v.at(i - 3);
        if (before != ";" && before != "{" && before != "}") return {};
        if (!found.empty()) return {};
        found = v.list[i - 2];
    }
    if (found.empty()) return {};
    // The attribute itself: declared once and never declared anew (a local or
    // a parameter of the same name would stand in for it), and the statement
    // run by main as its own (not in a block, a branch or a helper).
    int attributeDeclarations = 0;
    size_t setAt = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v.at(i) != "atexcoord") continue;
        if (v.at(i - 1) == "=" && v.at(i + 1) == ";" && v.at(i - 2) == found) setAt = i;
        if (!writtenOrDeclaredAt(v, i)) continue;
        size_t k = i;
        while (k > 0 && isTypeOrQualifier(v.at(k - 1)) && v.at(k - 1) != "attribute") --k;
        if (k == 0 || v.at(k - 1) != "attribute" || v.at(i + 1) != ";") return {};
        ++attributeDeclarations;
    }
    if (attributeDeclarations != 1 || setAt == 0) return {};
    size_t mainBody = v.size();
    for (size_t i = 1; i + 3 < v.size(); ++i)
        if (v.at(i - 1) == "void" && v.at(i) == "main" && v.at(i + 1) == "(") {
            const size_t close = pastMatching(v, i + 1);
            if (v.at(close) == "{" && mainBody == v.size()) mainBody = close;
            else if (v.at(close) == "{") return {};  // two mains: not a shader that links
        }
    if (mainBody == v.size() || setAt < mainBody || setAt >= pastMatching(v, mainBody)) return {};
    int depth = 0;
    for (size_t k = mainBody + 1; k < setAt; ++k) {
        if (v.at(k) == "{" || v.at(k) == "(") ++depth;
        else if (v.at(k) == "}" || v.at(k) == ")") --depth;
    }
    if (depth != 0) return {};
    int uses = 0, declarations = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v.at(i) != found) continue;
        ++uses;
        size_t k = i;
        while (k > 0 && isTypeOrQualifier(v.at(k - 1)) && v.at(k - 1) != "varying") --k;
        if (k > 0 && v.at(k - 1) == "varying" && v.at(i + 1) == ";") ++declarations;
    }
    return uses == 2 && declarations == 1 ? found : std::string();
}

struct Function {
    std::string name;
    std::vector<std::string> parameters;
    size_t body = 0, end = 0;  // the body's "{" and past its "}"
};

// The fragment shader's function definitions (one level: GLSL ES has no
// nested functions).
std::vector<Function> functionsOf(const Tokens& t) {
    std::vector<Function> found;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        if (!isName(t.at(i)) || t.at(i + 1) != "(" || !isTypeOrQualifier(t.at(i - 1))) continue;
        const size_t close = pastMatching(t, i + 1);
        if (t.at(close) != "{") continue;  // a prototype
        Function f;
        f.name = t.list[i];
        for (size_t k = i + 2; k < close; ++k)
            if (isName(t.at(k)) && (t.at(k + 1) == "," || t.at(k + 1) == ")") && t.at(k) != "void")
                f.parameters.push_back(t.list[k]);
        f.body = close;
        f.end = pastMatching(t, close);
        i = f.end - 1;
        found.push_back(std::move(f));
    }
    return found;
}

// Whether every call of `function` hands `varying` alone as argument `index`,
// and nothing else names the function (no prototype, no second definition).
bool everyCallHands(const Tokens& t, const Function& function, size_t index, const std::string& varying) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (t.at(i) != function.name) continue;
        if (t.at(i + 1) != "(") return false;
        if (i > 0 && isTypeOrQualifier(t.at(i - 1))) {
            if (pastMatching(t, i + 1) == function.body) continue;  // the definition itself
            return false;                                           // a prototype or an overload
        }
        const size_t close = pastMatching(t, i + 1) - 1;
        std::vector<std::vector<std::string_view>> arguments(1);
        int depth = 0;
        for (size_t k = i + 2; k < close; ++k) {
            const std::string_view token = t.at(k);
            if (token == "(" || token == "[") ++depth;
            if (token == ")" || token == "]") --depth;
            if (token == "," && depth == 0) arguments.emplace_back();
            else arguments.back().push_back(token);
        }
        if (arguments.size() != function.parameters.size() || arguments[index].size() != 1 ||
            arguments[index][0] != varying)
            return false;
    }
    return true;
}

}  // namespace

std::vector<bool> shader_reads_at_texcoord(const char* vertexSource, const char* fragmentSource,
                                           const std::vector<std::string>& samplers) {
    std::vector<bool> reads(samplers.size(), false);
    if (!vertexSource || !fragmentSource) return reads;
    const std::string varying = texcoordVarying(tokenize(vertexSource));
    const Tokens t = tokenize(fragmentSource);
    if (varying.empty() || !t.followable) return reads;
    if (std::find(t.list.begin(), t.list.end(), "struct") != t.list.end()) return reads;
    const std::vector<std::string> writers = writingFunctions(t);
    // The varying is read as it came: declared once, never declared anew,
    // never handed where it could be written.
    int varyingDeclarations = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t.at(i) != varying) continue;
        if (handedToWriterAt(t, i, writers)) return reads;
        if (!writtenOrDeclaredAt(t, i)) continue;
        size_t k = i;
        while (k > 0 && isTypeOrQualifier(t.at(k - 1)) && t.at(k - 1) != "varying") --k;
        if (k > 0 && t.at(k - 1) == "varying" && t.at(i + 1) == ";") ++varyingDeclarations;
        else return reads;
    }
    if (varyingDeclarations != 1) return reads;
    const std::vector<Function> functions = functionsOf(t);
    // A sampler that no slot names reads unit 0, as does every slot's but
    // the one it names.
    bool unitZeroShared = false;
    for (size_t i = 1; i < t.size(); ++i)
        if ((t.at(i - 1) == "sampler2D" || t.at(i - 1) == "samplerCube") &&
            std::count(samplers.begin(), samplers.end(), t.at(i)) != 1)
            unitZeroShared = true;
    auto readsAtTexcoord = [&](const std::string& sampler) {
        if (std::count(samplers.begin(), samplers.end(), sampler) != 1) return false;
        int declarations = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t.at(i) != sampler) continue;
            if (i >= 2 && t.at(i - 1) == "sampler2D" && t.at(i + 1) == ";") {
                ++declarations;
                continue;
            }
            if (i < 2 || t.at(i - 2) != "texture2D" || t.at(i - 1) != "(" || t.at(i + 1) != "," ||
                !isName(t.at(i + 2)) || t.at(i + 3) != ")")
                return false;
            const std::string coordinate = t.list[i + 2];
            if (coordinate == varying) continue;
            // Else a parameter of the function around the read that every
            // call hands the varying, and that the function never writes.
            const auto around = std::find_if(functions.begin(), functions.end(),
                                             [&](const Function& f) { return f.body < i && i < f.end; });
            if (around == functions.end()) return false;
            const auto parameter = std::find(around->parameters.begin(), around->parameters.end(), coordinate);
            if (parameter == around->parameters.end() ||
                std::count(around->parameters.begin(), around->parameters.end(), coordinate) != 1)
                return false;
            for (size_t k = around->body; k < around->end; ++k)
                if (t.at(k) == coordinate && (writtenOrDeclaredAt(t, k) || handedToWriterAt(t, k, writers)))
                    return false;
            // An "out" parameter starts undefined; an "inout" one is not the
            // varying (which cannot be handed so).
            for (size_t k = around->body; k-- > 0 && t.at(k) != around->name;) {
                if (t.at(k) != coordinate) continue;
                for (size_t q = k; q-- > 0 && t.at(q) != "," && t.at(q) != "(";)
                    if (t.at(q) == "out" || t.at(q) == "inout") return false;
            }
            if (!everyCallHands(t, *around, static_cast<size_t>(parameter - around->parameters.begin()), varying))
                return false;
        }
        return declarations == 1;
    };
    for (size_t k = 0; k < samplers.size(); ++k) reads[k] = readsAtTexcoord(samplers[k]) && !(k == 0 && unitZeroShared);
    return reads;
}

bool engine_compile_shader(engine& e, int32_t slot, ShaderType type, const char* source) {
    if (!e.graphics || !inTable(slot, e.shaders.size())) return false;
    if (e.placed_by_matrices.size() != e.shaders.size()) e.placed_by_matrices.resize(e.shaders.size(), false);
    e.placed_by_matrices[static_cast<size_t>(slot)] = type == ShaderType::Vertex && shader_places_by_matrices(source);
    const uint32_t shader = e.graphics->compileShader(type, source ? source : "");
    uint32_t& held = e.shaders[static_cast<size_t>(slot)];
    if (held != 0) e.graphics->release(GraphicsObject::Shader, held);
    held = shader;
    return true;
}

bool engine_compile_program(engine& e, int32_t slot, int32_t vertexSlot, int32_t fragmentSlot) {
    if (!e.graphics || !inTable(slot, e.programs.size()) || !inTable(vertexSlot, e.shaders.size()) ||
        !inTable(fragmentSlot, e.shaders.size()))
        return false;
    program_entry entry;
    e.graphics->linkProgram(entry, e.shaders[static_cast<size_t>(vertexSlot)],
                            e.shaders[static_cast<size_t>(fragmentSlot)]);
    entry.placed_by_matrices = static_cast<size_t>(vertexSlot) < e.placed_by_matrices.size() &&
                               e.placed_by_matrices[static_cast<size_t>(vertexSlot)];
    program_entry& held = e.programs[static_cast<size_t>(slot)];
    if (held.program != 0) e.graphics->release(GraphicsObject::Program, held.program);
    held = std::move(entry);
    return true;
}

}  // namespace qv
