#include "platform/base/OnDemandLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace qv {
namespace {

struct Opened {
    void* handle = nullptr;
    std::string error;
    // The forwarded functions, looked up as the library opened.
    std::map<std::string, void*, std::less<>> symbols;
};

// The functions forwarded to each library, named before main runs.
struct Names {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> bySoname;
};

Names& names() {
    static auto* registered = new Names();  // lives until the process ends
    return *registered;
}

// Each library is opened once; a failure is remembered with its reason.
const Opened& opened(const std::string& soname) {
    static std::mutex mutex;
    static auto* libraries = new std::map<std::string, Opened>();  // lives until the process ends
    std::lock_guard<std::mutex> lock(mutex);
    auto it = libraries->find(soname);
    if (it != libraries->end()) return it->second;
    Opened entry;
    // Never closed: what the library hands out may live until exit.
    entry.handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!entry.handle) {
        const char* why = dlerror();
        entry.error = "cannot load " + soname + (why ? std::string(": ") + why : std::string());
    } else {
        // Looked up at once, one after the other: the loader's lock, which
        // every look-up takes, is not let go for long between them.
        std::vector<std::string> wanted;
        {
            std::lock_guard<std::mutex> namesLock(names().mutex);
            if (auto found = names().bySoname.find(soname); found != names().bySoname.end()) wanted = found->second;
        }
        for (const std::string& symbol : wanted)
            if (void* address = dlsym(entry.handle, symbol.c_str())) entry.symbols.emplace(symbol, address);
    }
    return libraries->emplace(soname, std::move(entry)).first->second;
}

}  // namespace

OnDemandName::OnDemandName(const char* soname, const char* symbol) {
    std::lock_guard<std::mutex> lock(names().mutex);
    names().bySoname[soname].emplace_back(symbol);
}

void* onDemandSymbol(const char* soname, const char* symbol) {
    const Opened& library = opened(soname);
    if (!library.handle) {
        std::fprintf(stderr, "qvideo: %s\n", library.error.c_str());
        std::abort();
    }
    if (auto found = library.symbols.find(std::string_view(symbol)); found != library.symbols.end())
        return found->second;
    void* address = dlsym(library.handle, symbol);
    if (!address) {
        std::fprintf(stderr, "qvideo: %s has no %s\n", soname, symbol);
        std::abort();
    }
    return address;
}

bool openOnDemandLibrary(const char* soname, std::string* error) {
    const Opened& library = opened(soname);
    if (!library.handle && error) *error = library.error;
    return library.handle != nullptr;
}

}  // namespace qv
