#pragma once
// What an HTTP operation hands to its completion, and the progress of its
// transfer.
#include <algorithm>
#include <any>
#include <cstdint>

#include "platform/net/HttpResponse.h"
#include "platform/net/NetError.h"

namespace qv {

struct HttpResult {
    // The reply as far as one arrived (statusCode 0 when none did). A refused
    // status keeps its status and body here beside the error.
    HttpResponse response;
    // What the operation's response serializer decoded (a nlohmann::json for
    // JsonResponseSerializer); empty when there was nothing to decode.
    std::any responseObject;
    NetError error;

    bool succeeded() const { return !error; }
};

struct TransferProgress {
    int64_t bytes = 0;                // bytes moved since the previous report
    int64_t totalBytes = 0;           // bytes moved so far (for a resumed download,
                                      // counting the bytes of earlier runs)
    int64_t expectedTotalBytes = -1;  // the whole size; -1 when unknown

    // totalBytes / expectedTotalBytes in [0, 1]; 0 while the size is unknown or 0.
    double fraction() const {
        if (expectedTotalBytes <= 0) return 0.0;
        return std::clamp(static_cast<double>(totalBytes) / static_cast<double>(expectedTotalBytes), 0.0, 1.0);
    }
};

}  // namespace qv
