#pragma once
// A multipart/form-data body (RFC 7578): text fields and file parts, in the
// order they were appended.
#include <optional>
#include <string>
#include <vector>

#include "platform/net/NetError.h"
#include "platform/net/UrlEncoding.h"

namespace qv {

class MultipartFormData {
public:
    struct Part {
        std::string name;
        std::optional<std::string> fileName;  // set for file parts
        std::string mimeType;                 // empty: no Content-Type line
        std::string data;
    };

    void appendText(std::string name, std::string value);
    // A file part from bytes in memory. An empty MIME type leaves the part
    // without a Content-Type line.
    void appendFile(std::string name, std::string fileName, std::string mimeType, std::string data);
    // A file part read from disk now; false (with the error) when it cannot be read.
    bool appendFileAtPath(const std::string& path, std::string name, std::string fileName, std::string mimeType,
                          NetError* error = nullptr);

    const std::vector<Part>& parts() const { return parts_; }
    bool empty() const { return parts_.empty(); }

    // The encoded body and its Content-Type ("multipart/form-data; boundary=..."),
    // with the given text fields before the appended parts. The boundary is
    // random and never occurs inside a part.
    struct Encoded {
        std::string contentType;
        std::string body;
    };
    Encoded encode(const HttpParams& leadingFields = {}) const;

private:
    std::vector<Part> parts_;
};

}  // namespace qv
