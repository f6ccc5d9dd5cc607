/*
 * Loads libavfilter at run time and fills a table of function pointers from it. The first call to
 * filterLibrary runs load once and keeps the outcome, good or bad, in a static that later calls
 * read. Callers get a pointer to the table only when every symbol was found.
 */
#include "platform/media/FilterLibrary.h"

#include <dlfcn.h>

#include <type_traits>

namespace qv::media_detail {
namespace {

struct Loaded {
    FilterLibrary functions;
    std::string error;
    bool ok = false;
};

Loaded load() {
    Loaded loaded;
    // The major version of the headers goes into the name because dlsym checks no signatures: the
    // pointer types come from those headers and must match the library.
    const std::string name = "libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR);
    // Never closed: graphs and the frames they hand out may live until exit.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        loaded.error = "cannot load the filter library " + name + (why ? std::string(": ") + why : std::string());
        return loaded;
    }
    FilterLibrary& f = loaded.functions;
    bool complete = true;
    // Looks up one symbol and casts it to the slot's own pointer type. Only the first missing name
    // is reported; later lookups still run but leave the error as it is.
    auto bind = [&](auto& slot, const char* symbol) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, symbol));
        if (!slot && complete) {
            complete = false;
            loaded.error = "the filter library " + name + " has no " + symbol;
        }
    };
    bind(f.avfilter_graph_alloc, "avfilter_graph_alloc");
    bind(f.avfilter_graph_free, "avfilter_graph_free");
    bind(f.avfilter_get_by_name, "avfilter_get_by_name");
    bind(f.avfilter_graph_create_filter, "avfilter_graph_create_filter");
    bind(f.avfilter_graph_parse_ptr, "avfilter_graph_parse_ptr");
    bind(f.avfilter_graph_config, "avfilter_graph_config");
    bind(f.avfilter_inout_alloc, "avfilter_inout_alloc");
    bind(f.avfilter_inout_free, "avfilter_inout_free");
    bind(f.av_buffersink_get_frame, "av_buffersink_get_frame");
    bind(f.av_buffersink_get_time_base, "av_buffersink_get_time_base");
    bind(f.av_buffersink_set_frame_size, "av_buffersink_set_frame_size");
    bind(f.av_buffersrc_add_frame, "av_buffersrc_add_frame");
    loaded.ok = complete;
    return loaded;
}

}  // namespace

const FilterLibrary* filterLibrary(std::string* error) {
    // Initialisation of a local static is thread-safe, so callers arriving together wait for a
    // single load. A failure is kept too and is not retried.
    static const Loaded loaded = load();
    if (!loaded.ok) {
        if (error) *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace qv::media_detail
