#pragma once
// A shared library the program calls only for some of its work, opened on
// the first call rather than by the loader when the process starts: a
// process (or a start) that never needs it never maps it, nor the libraries
// it brings. The library's functions are defined by forwarders of the same
// name and signature that look them up here (see platform/media and
// platform/audio), so that callers include the library's headers and call
// it as if it were linked.
#include <string>

namespace qv {

// The address of `symbol` in the library `soname`, which is opened on the
// first call for it from any thread and kept until the process ends. A
// library or function that cannot be had ends the process, saying why on
// stderr: the program was built against it and would not have started
// without it had it been linked.
void* onDemandSymbol(const char* soname, const char* symbol);

// Opens `soname` (and what it needs) now on the calling thread, so that the
// first call does not pay for it; false, with the reason in *error (may be
// null), when it cannot be opened. Every function forwarded to it (below) is
// looked up as it opens: looking one up later waits for the loader, which
// another thread loading a large library (a GL driver) holds for a good part
// of a second.
bool openOnDemandLibrary(const char* soname, std::string* error = nullptr);

// Names `symbol` of `soname` as one the program forwards to, to be looked up
// as the library opens. Made by QV_ON_DEMAND_FUNCTION before main runs.
struct OnDemandName {
    OnDemandName(const char* soname, const char* symbol);
};

}  // namespace qv

// Defines the library function `name` (declared by the library's header,
// which the compiler holds the definition to) as a forwarder: it looks the
// library's own function up once and calls it. For example
//   QV_ON_DEMAND_FUNCTION("libz.so.1", uLong, crc32, (uLong crc, const Bytef* buf, uInt len), (crc, buf, len))
#define QV_ON_DEMAND_FUNCTION(soname, result, name, parameters, arguments)                                 \
    extern "C" result name parameters {                                                                    \
        static const auto real = reinterpret_cast<decltype(&::name)>(::qv::onDemandSymbol(soname, #name)); \
        return real arguments;                                                                             \
    }                                                                                                      \
    static const ::qv::OnDemandName qv_on_demand_name_##name(soname, #name);
