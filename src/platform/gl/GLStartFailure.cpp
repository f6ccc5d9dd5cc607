/*
 * Builds the one-line reason for a failed start of the EGL display by repeating, after the fact,
 * the searches the loaders make. describeGLStartFailure finds the vendor files, tries the
 * libraries they name and looks for the driver file. It then names the earliest link of that chain
 * that is missing and adds the paths and variables that steered the search. Nothing is kept
 * between calls: the environment and the file system are read afresh each time.
 */
#include "platform/gl/GLStartFailure.h"

#include <EGL/egl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Where the EGL dispatcher looks for vendor files when the environment names
// none (its own build's configuration folder, then its data folder).
constexpr const char* kDefaultVendorFolders = "/etc/glvnd/egl_vendor.d:/usr/share/glvnd/egl_vendor.d";

// The variables that steer the EGL dispatcher and Mesa's loader, named in
// the reason when they are set beyond those it names anyway.
constexpr const char* kSteeringVariables[] = {"EGL_PLATFORM", "MESA_LOADER_DRIVER_OVERRIDE", "LIBGL_ALWAYS_SOFTWARE",
                                              "GALLIUM_DRIVER", "EGL_DRIVER"};

// An unset variable and one set to nothing both come back empty, so the searches below use their
// defaults in either case.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
bool environmentHas(const char* name) { return std::getenv(name) != nullptr; }

// Empty entries are dropped: "/a::/b:" gives "/a" and "/b", and an empty list gives no parts.
std::vector<std::string> splitPathList(const std::string& list) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(list);
    while (std::getline(in, part, ':'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Mesa's loader looks in the "dri" folder beside the GL libraries unless
// LIBGL_DRIVERS_PATH names others.
std::string defaultDriverFolder() {
    // dladdr tells which loaded library holds eglGetProcAddress, so the folder follows the library
    // this process really runs with; the fixed path at the end serves only when that lookup fails.
    Dl_info info{};
    void* symbol = reinterpret_cast<void*>(&eglGetProcAddress);
    if (dladdr(symbol, &info) && info.dli_fname) {
        // By its real name: the library may be found through a linked folder.
        std::error_code ec;
        const fs::path folder = fs::weakly_canonical(fs::path(info.dli_fname).parent_path(), ec);
        return ((ec ? fs::path(info.dli_fname).parent_path() : folder) / "dri").string();
    }
    return "/usr/lib/x86_64-linux-gnu/dri";
}

// The vendor files the EGL dispatcher would read, in its order.
std::vector<fs::path> vendorFiles(const std::string& files, const std::string& folders) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A list of files wins outright: the folders are not looked at, even when no listed file
    // exists.
    if (!files.empty()) {
        for (const auto& file : splitPathList(files))
            if (fs::is_regular_file(file, ec)) found.emplace_back(file);
        return found;
    }
    for (const auto& folder : splitPathList(folders)) {
        // A folder that cannot be opened sets ec and ends its loop at once, so the next folder is
        // still tried.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".json" && it->is_regular_file(ec)) found.push_back(it->path());
    }
    return found;
}

// The "library_path" a vendor file names (empty when it names none).
std::string vendorLibrary(const fs::path& file) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t key = text.find("\"library_path\"");
    if (key == std::string::npos) return {};
    const size_t colon = text.find(':', key);
    // Each search starts from the one before and a miss is passed on as npos, so the single test
    // of close covers a missing colon or opening quote too.
    const size_t open = colon == std::string::npos ? colon : text.find('"', colon);
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) return {};
    // The text between the quotes: with open at 20 and "libEGL_mesa.so.0" after it, close is 37
    // and the length 37 - 20 - 1 = 16.
    return text.substr(open + 1, close - open - 1);
}

bool libraryLoads(const std::string& library) {
    if (library.empty()) return false;
    // RTLD_NOLOAD only finds a library that is already in the process, but it still takes a
    // reference when it does, hence the dlclose.
    if (void* loaded = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        dlclose(loaded);
        return true;
    }
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

}  // namespace

std::string eglErrorName(int error) {
    switch (error) {
        case EGL_SUCCESS: return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
        default: break;
    }
    // Room for the longest result: 12 characters of text, at most 8 hex digits and the ending
    // zero, 21 in all. A code of 0x3100 gives "EGL error 0x3100".
    char text[32];
    std::snprintf(text, sizeof text, "EGL error 0x%04X", static_cast<unsigned>(error));
    return text;
}

std::string describeGLStartFailure(const std::string& step, int eglError) {
    // The vendor files, and whether one of them names a library that loads.
    const std::string vendorFilesSet = environmentValue("__EGL_VENDOR_LIBRARY_FILENAMES");
    const std::string vendorFoldersSet = environmentValue("__EGL_VENDOR_LIBRARY_DIRS");
    const std::string vendorFolders = vendorFoldersSet.empty() ? kDefaultVendorFolders : vendorFoldersSet;
    const auto vendors = vendorFiles(vendorFilesSet, vendorFolders);
    std::string missingVendorLibrary;
    bool vendorLoads = false;
    // One library that loads is enough, so the search stops there. Until then the first failure is
    // kept for the message: when there are vendor files and none leads to a library that loads,
    // missingVendorLibrary is set.
    for (const auto& file : vendors) {
        const std::string library = vendorLibrary(file);
        if (libraryLoads(library)) {
            vendorLoads = true;
            break;
        }
        if (missingVendorLibrary.empty())
            missingVendorLibrary =
                (library.empty() ? std::string("no library") : library) + " (named in " + file.string() + ")";
    }
    // The driver Mesa's surfaceless display falls back to without a GPU: its
    // software rasteriser, or the one the environment names instead.
    const std::string override = environmentValue("MESA_LOADER_DRIVER_OVERRIDE");
    // With the override set to "zink" this is "zink_dri.so"; without one it is "swrast_dri.so".
    const std::string driverFile = (override.empty() ? std::string("swrast") : override) + "_dri.so";
    const std::string driverFoldersSet = environmentValue("LIBGL_DRIVERS_PATH");
    const std::string driverFolders = driverFoldersSet.empty() ? defaultDriverFolder() : driverFoldersSet;
    bool driverFound = false;
    std::error_code ec;
    for (const auto& folder : splitPathList(driverFolders))
        driverFound = driverFound || fs::exists(fs::path(folder) / driverFile, ec);

    std::string reason = step + " (" + eglErrorName(eglError) + "): ";
    // The order follows the loading: without a vendor file no library is known, and without that
    // library the driver is not reached, so a missing driver is named only once a vendor library
    // loads.
    if (vendors.empty()) reason += "no EGL vendor library was found (no vendor file)";
    else if (!vendorLoads) reason += "the EGL vendor library was not found: " + missingVendorLibrary;
    else if (!driverFound) reason += "the GL driver " + driverFile + " was not found";
    else
        reason += "the EGL vendor library and the GL driver " + driverFile + " are there, yet the driver did not start";

    reason += "; looked for EGL vendor files in ";
    if (!vendorFilesSet.empty()) reason += "__EGL_VENDOR_LIBRARY_FILENAMES=" + vendorFilesSet;
    else if (!vendorFoldersSet.empty()) reason += "__EGL_VENDOR_LIBRARY_DIRS=" + vendorFoldersSet;
    else reason += vendorFolders + " (the default: __EGL_VENDOR_LIBRARY_DIRS is not set)";
    reason += ", for the GL driver in ";
    if (!driverFoldersSet.empty()) reason += "LIBGL_DRIVERS_PATH=" + driverFoldersSet;
    else reason += driverFolders + " (the default: LIBGL_DRIVERS_PATH is not set)";
    std::string alsoSet;
    for (const char* name : kSteeringVariables) {
        // Presence counts here, not content: a variable set to nothing is still listed, as
        // "EGL_PLATFORM=".
        if (!environmentHas(name)) continue;
        alsoSet += (alsoSet.empty() ? "" : ", ") + std::string(name) + "=" + environmentValue(name);
    }
    if (!alsoSet.empty()) reason += "; also set: " + alsoSet;
    return reason;
}

}  // namespace qv
