#include "platform/base/OnDemandLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace qv {
namespace {

struct Opened {
    void* handle = nullptr;
    std::string error;
};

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
    }
    return libraries->emplace(soname, std::move(entry)).first->second;
}

}  // namespace

void* onDemandSymbol(const char* soname, const char* symbol) {
    const Opened& library = opened(soname);
    if (!library.handle) {
        std::fprintf(stderr, "qvideo: %s\n", library.error.c_str());
        std::abort();
    }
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
