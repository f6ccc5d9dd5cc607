// libswresample, opened when first called (platform/media/MediaLibraries.h):
// every function of it that the program calls.
#include <cstdint>  // before FFmpeg's headers, which need its constant macros

extern "C" {
#include <libavutil/macros.h>
#include <libswresample/swresample.h>
}

#include "platform/base/OnDemandLibrary.h"

namespace {
// The major version comes from the headers this is compiled against, so the library opened has the
// matching binary interface; a major of 4 would give "libswresample.so.4".
constexpr const char* kResample = "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);
}  // namespace

// Each use names the library, the return type, the function, its parameters and the arguments
// passed on. The parentheses keep each list a single macro argument despite its commas. The last
// list must repeat the parameter names in order, and the types must agree with the prototype in
// swresample.h.
QV_ON_DEMAND_FUNCTION(kResample, int, swr_alloc_set_opts2,
                      (struct SwrContext * *context, AVChannelLayout* outLayout, enum AVSampleFormat outFormat,
                       int outRate, AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate, int logOffset,
                       void* logContext),
                      (context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext))
QV_ON_DEMAND_FUNCTION(kResample, int, swr_convert,
                      (struct SwrContext * context, uint8_t** out, int outCount, const uint8_t** in, int inCount),
                      (context, out, outCount, in, inCount))
QV_ON_DEMAND_FUNCTION(kResample, void, swr_free, (struct SwrContext * *context), (context))
QV_ON_DEMAND_FUNCTION(kResample, int, swr_get_out_samples, (struct SwrContext * context, int inSamples),
                      (context, inSamples))
QV_ON_DEMAND_FUNCTION(kResample, int, swr_init, (struct SwrContext * context), (context))
