// libcurl, opened when first called (platform/base/OnDemandLibrary.h): every
// function of it that the program calls. A process that never goes to the
// network (an export, a tool) never maps it nor the TLS, Kerberos, LDAP and
// SSH libraries it brings; the application opens it on the network thread.
//
// curl's two variadic functions take exactly one argument after the option,
// whose type the option's number says (curl.h's CURLOPTTYPE_* and
// CURLINFO_* ranges): they are forwarded with that argument read as its type.
#include <curl/curl.h>

#include "platform/base/OnDemandLibrary.h"

#include <cstdarg>

namespace {
constexpr const char* kCurl = "libcurl.so.4";
}  // namespace

QV_ON_DEMAND_FUNCTION(kCurl, CURLcode, curl_global_init, (long flags), (flags))
QV_ON_DEMAND_FUNCTION(kCurl, CURL*, curl_easy_init, (void), ())
QV_ON_DEMAND_FUNCTION(kCurl, void, curl_easy_cleanup, (CURL * handle), (handle))
QV_ON_DEMAND_FUNCTION(kCurl, const char*, curl_easy_strerror, (CURLcode code), (code))
QV_ON_DEMAND_FUNCTION(kCurl, CURLM*, curl_multi_init, (void), ())
QV_ON_DEMAND_FUNCTION(kCurl, CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
QV_ON_DEMAND_FUNCTION(kCurl, CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* handle), (multi, handle))
QV_ON_DEMAND_FUNCTION(kCurl, CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* handle), (multi, handle))
QV_ON_DEMAND_FUNCTION(kCurl, CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
QV_ON_DEMAND_FUNCTION(kCurl, CURLMcode, curl_multi_poll,
                      (CURLM * multi, struct curl_waitfd* extra, unsigned int extraCount, int timeoutMs, int* ready),
                      (multi, extra, extraCount, timeoutMs, ready))
QV_ON_DEMAND_FUNCTION(kCurl, CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi))
QV_ON_DEMAND_FUNCTION(kCurl, CURLMcode, curl_multi_timeout, (CURLM * multi, long* timeoutMs), (multi, timeoutMs))
QV_ON_DEMAND_FUNCTION(kCurl, CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left))
QV_ON_DEMAND_FUNCTION(kCurl, struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text),
                      (list, text))
QV_ON_DEMAND_FUNCTION(kCurl, void, curl_slist_free_all, (struct curl_slist * list), (list))

// curl declares the argument before the "..." as its enum, which clang warns
// is promoted when passed; every ABI passes these enums as int, as curl
// itself reads them.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    static const auto real =
        reinterpret_cast<decltype(&::curl_easy_setopt)>(qv::onDemandSymbol(kCurl, "curl_easy_setopt"));
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = real(handle, option, va_arg(arguments, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = real(handle, option, va_arg(arguments, void*));  // struct curl_blob*
    }
    va_end(arguments);
    return result;
}
static const qv::OnDemandName qv_on_demand_name_curl_easy_setopt(kCurl, "curl_easy_setopt");

// Every piece of information is written through a pointer, whatever its type.
extern "C" CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    static const auto real =
        reinterpret_cast<decltype(&::curl_easy_getinfo)>(qv::onDemandSymbol(kCurl, "curl_easy_getinfo"));
    va_list arguments;
    va_start(arguments, info);
    void* where = va_arg(arguments, void*);
    va_end(arguments);
    return real(handle, info, where);
}
static const qv::OnDemandName qv_on_demand_name_curl_easy_getinfo(kCurl, "curl_easy_getinfo");

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
