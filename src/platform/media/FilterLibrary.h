#pragma once
// Internal to platform/media: libavfilter, loaded when a filter graph is
// first wanted rather than when the process starts. The library brings some
// thirty others with it (speech, sound-processing and GPU libraries), which
// only the capture test sources and the export of a video composition use;
// a process that never makes a filter graph never maps them. Only source
// files of this folder include it.
#include <cstdint>  // before FFmpeg's headers, which need its constant macros
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace qv::media_detail {

// The few libavfilter functions this folder calls, named as in the library.
struct FilterLibrary {
    decltype(&::avfilter_graph_alloc) avfilter_graph_alloc = nullptr;
    decltype(&::avfilter_graph_free) avfilter_graph_free = nullptr;
    decltype(&::avfilter_get_by_name) avfilter_get_by_name = nullptr;
    decltype(&::avfilter_graph_create_filter) avfilter_graph_create_filter = nullptr;
    decltype(&::avfilter_graph_parse_ptr) avfilter_graph_parse_ptr = nullptr;
    decltype(&::avfilter_graph_config) avfilter_graph_config = nullptr;
    decltype(&::avfilter_inout_alloc) avfilter_inout_alloc = nullptr;
    decltype(&::avfilter_inout_free) avfilter_inout_free = nullptr;
    decltype(&::av_buffersink_get_frame) av_buffersink_get_frame = nullptr;
    decltype(&::av_buffersink_get_time_base) av_buffersink_get_time_base = nullptr;
    decltype(&::av_buffersink_set_frame_size) av_buffersink_set_frame_size = nullptr;
    decltype(&::av_buffersrc_add_frame) av_buffersrc_add_frame = nullptr;
};

// The library (the major version the program was built against), loaded on
// the first call from any thread and kept until the process ends. nullptr,
// with the reason in *error (may be null), when it cannot be loaded or lacks
// one of the functions; every later call answers the same.
const FilterLibrary* filterLibrary(std::string* error = nullptr);

}  // namespace qv::media_detail
