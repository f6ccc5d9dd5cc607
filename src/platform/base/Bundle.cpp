/*
 * Finds resource files under one folder and serves the texts and Info.plist values stored there. A
 * lookup first settles the file name, then tries the folder itself and, when no sub-folder was
 * asked for, an index of the whole tree. The index and the two tables are each built on first need
 * and kept for the bundle's life, so later changes on disk do not reach them. One mutex guards
 * them all, which lets the const methods fill them from several threads.
 */
#include "platform/base/Bundle.h"
#include "platform/base/BundlePlace.h"

#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Writes one code point as one to four bytes: the first byte tells the length and the others carry
// six bits each. For 0xE9, code >> 6 is 3 and the low six bits are 0x29, giving C3 A9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Splits "name.ext" when no extension is given apart.
void splitName(const std::string& name, const std::string& extension, std::string& base, std::string& ext) {
    base = name;
    ext = extension;
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    if (ext.empty()) {
        const auto dot = name.rfind('.');
        // The last dot splits, so "a.b.png" gives "a.b" and "png". A dot in first place does not
        // count: ".hidden" stays whole, without an extension.
        if (dot != std::string::npos && dot > 0) {
            base = name.substr(0, dot);
            ext = name.substr(dot + 1);
        }
    }
}

}  // namespace

std::string defaultResourcePath() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("QVIDEO_RESOURCES"); env && *env) return env;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    // Without a readable link the path is relative, so it depends on the working directory.
    if (ec || program.empty()) return "share/qvideo";
    return (program.parent_path().parent_path() / "share" / "qvideo").string();
}

Bundle& Bundle::main() {
    // Never deleted, so code that runs during static destruction can still use it.
    static Bundle* bundle = new Bundle(defaultResourcePath());
    return *bundle;
}

bool holdsResources(const Bundle& bundle) { return FileManager::isRegularFile(bundle.resourcePath() + "/Info.plist"); }

Bundle::Bundle(std::string resourcePath) : resourcePath_(std::move(resourcePath)) {}

std::optional<std::string> Bundle::find(const std::string& fileName, const std::string& subdirectory) const {
    // Only a bare file name is accepted; folders belong in subdirectory.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
        return std::nullopt;
    }
    if (!subdirectory.empty()) {
        // Refuses two dots anywhere, so a folder called "a..b" is refused as well.
        if (subdirectory.find("..") != std::string::npos) return std::nullopt;
        const std::string path = resourcePath_ + "/" + subdirectory + "/" + fileName;
        if (FileManager::isRegularFile(path)) return path;
        return std::nullopt;
    }
    const std::string top = resourcePath_ + "/" + fileName;
    if (FileManager::isRegularFile(top)) return top;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!indexed_) {
        // Set before the scan, so a folder that cannot be read is not scanned again at each
        // lookup.
        indexed_ = true;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(resourcePath_, ec), end; !ec && it != end; it.increment(ec)) {
            // emplace leaves an existing entry alone, so the first path met keeps a duplicate
            // name. The iteration order is unspecified, so such files need the subdirectory
            // argument to be told apart.
            if (it->is_regular_file(ec)) index_.emplace(it->path().filename().string(), it->path().string());
        }
    }
    auto it = index_.find(fileName);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& extension,
                                                   const std::string& subdirectory) const {
    std::string base, ext;
    splitName(name, extension, base, ext);
    const std::string suffix = ext.empty() ? "" : "." + ext;
    if (auto path = find(base + suffix, subdirectory)) return path;
    if (base.size() < 3 || base.compare(base.size() - 3, 3, "@2x") != 0) {
        if (auto path = find(base + "@2x" + suffix, subdirectory)) return path;
    }
    return std::nullopt;
}

void Bundle::loadTables() const {
    if (tablesLoaded_) return;
    // Set first, so a missing or faulty file is read and logged once, not at every lookup.
    tablesLoaded_ = true;
    if (auto text = FileManager::readFile(resourcePath_ + "/Localizable.strings")) {
        std::string error;
        strings_ = parseStrings(*text, &error);
        if (!error.empty()) logMessage(LogLevel::Error, "Localizable.strings: " + error);
    }
    const std::string infoPath = resourcePath_ + "/Info.plist";
    if (FileManager::fileExists(infoPath)) {
        std::string error;
        auto info = PropertyList::readFile(infoPath, &error);
        if (info && info->dictionary()) {
            info_ = *info->dictionary();
        } else {
            logMessage(LogLevel::Error, "Info.plist: " + (error.empty() ? "not a dictionary" : error));
        }
    }
}

std::string Bundle::localizedString(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadTables();
    auto it = strings_.find(key);
    return it == strings_.end() ? key : it->second;
}

std::optional<PlistValue> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadTables();
    auto it = info_.find(key);
    if (it == info_.end()) return std::nullopt;
    return it->second;
}

std::map<std::string, std::string> Bundle::parseStrings(const std::string& text, std::string* error) {
    std::map<std::string, std::string> table;
    std::size_t i = 0;
    int line = 1;
    auto fail = [&](const std::string& what) {
        if (error) *error = "line " + std::to_string(line) + ": " + what;
        // Returns a copy of the entries completed so far, which is how a table survives a later
        // syntax error.
        return table;
    };
    // False only for a block comment that is never closed; reaching the end of the text is a
    // success, and callers test i themselves.
    auto skipSpace = [&]() -> bool {
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (text.compare(i, 2, "//") == 0) {
                while (i < text.size() && text[i] != '\n') ++i;
            } else if (text.compare(i, 2, "/*") == 0) {
                const auto end = text.find("*/", i + 2);
                if (end == std::string::npos) return false;
                // Counts the line breaks inside the comment, so that later errors name the right
                // line.
                for (std::size_t k = i; k < end; ++k) line += text[k] == '\n';
                i = end + 2;
            } else {
                break;
            }
        }
        return true;
    };
    // Reads one quoted string from i and leaves i just past the closing quote. False means a
    // missing quote, an escape cut short or a bad hex digit.
    auto quoted = [&](std::string& out) -> bool {
        if (i >= text.size() || text[i] != '"') return false;
        ++i;
        while (i < text.size() && text[i] != '"') {
            char c = text[i++];
            if (c == '\n') ++line;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= text.size()) return false;
            c = text[i++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'U':
                case 'u': {
                    if (i + 4 > text.size()) return false;
                    std::uint32_t code = 0;
                    for (int k = 0; k < 4; ++k) {
                        const char h = text[i++];
                        // Each digit shifts the earlier ones up by four bits: 00e9 runs through 0,
                        // 0, 0xE and 0xE9.
                        code <<= 4;
                        if (h >= '0' && h <= '9') code |= h - '0';
                        else if (h >= 'a' && h <= 'f') code |= h - 'a' + 10;
                        else if (h >= 'A' && h <= 'F') code |= h - 'A' + 10;
                        else return false;
                    }
                    // Surrogate halves are not valid in UTF-8 and pairs are not joined, so a pair
                    // comes out as two replacement characters.
                    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
                    appendUtf8(out, code);
                    break;
                }
                default: out += c;  // \" \\ and any other escaped character
            }
        }
        if (i >= text.size()) return false;
        ++i;
        return true;
    };
    while (true) {
        if (!skipSpace()) return fail("unterminated comment");
        if (i >= text.size()) break;
        std::string key, value;
        if (!quoted(key)) return fail("expected a quoted key");
        if (!skipSpace()) return fail("unterminated comment");
        if (i >= text.size() || text[i] != '=') return fail("expected '=' after \"" + key + "\"");
        ++i;
        if (!skipSpace()) return fail("unterminated comment");
        if (!quoted(value)) return fail("expected a quoted value for \"" + key + "\"");
        if (!skipSpace()) return fail("unterminated comment");
        if (i >= text.size() || text[i] != ';') return fail("expected ';' after the value of \"" + key + "\"");
        ++i;
        // A key given twice keeps its last value.
        table[key] = value;
    }
    return table;
}

}  // namespace qv
