/*
 * Collects text and file parts in memory and writes them out as one multipart/form-data body. The
 * append methods only store parts; encode picks a boundary, then writes the leading fields, the
 * parts and the closing delimiter. It leaves the object unchanged, so it can be called again and
 * then uses a fresh boundary.
 */
#include "platform/net/MultipartFormData.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace qv {

namespace {

// Names and file names sit inside a quoted header parameter: a quote or a
// line break there would end the parameter or the header, so they are
// percent-encoded the way browsers write them.
std::string quotedParameter(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"': out += "%22"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// Dropping line breaks keeps the value on its one header line: "text/plain\r\nX: 1" becomes
// "text/plainX: 1".
std::string sanitizedHeaderValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n') out.push_back(c);
    }
    return out;
}

std::string randomBoundary() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::ostringstream out;
    // Two 64-bit values in unpadded hex give at most 32 digits, so the boundary has at most 41
    // characters, within the 70 that the format allows.
    out << "Boundary+" << std::hex << engine() << engine();
    return out.str();
}

}  // namespace

void MultipartFormData::appendText(std::string name, std::string value) {
    parts_.push_back({std::move(name), std::nullopt, {}, std::move(value)});
}

void MultipartFormData::appendFile(std::string name, std::string fileName, std::string mimeType, std::string data) {
    parts_.push_back({std::move(name), std::move(fileName), std::move(mimeType), std::move(data)});
}

// Reads the whole file at once, so later changes on disk do not reach the body. When it returns
// false no part was added.
bool MultipartFormData::appendFileAtPath(const std::string& path, std::string name, std::string fileName,
                                         std::string mimeType, NetError* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = {NetErrorCode::CannotCreateFile, "cannot read the file " + path};
        return false;
    }
    // The extra parentheses around the first iterator are needed; without them this would declare
    // a function named data.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = {NetErrorCode::CannotCreateFile, "cannot read the file " + path};
        return false;
    }
    appendFile(std::move(name), std::move(fileName), std::move(mimeType), std::move(data));
    return true;
}

MultipartFormData::Encoded MultipartFormData::encode(const HttpParams& leadingFields) const {
    std::string boundary;
    for (;;) {
        boundary = randomBoundary();
        bool clash = false;
        for (const auto& part : parts_) {
            // A boundary inside a value would end that value early for the receiver, so a new one
            // is drawn until no part or field contains it.
            if (part.data.find(boundary) != std::string::npos) clash = true;
        }
        for (const auto& field : leadingFields) {
            if (field.second.find(boundary) != std::string::npos) clash = true;
        }
        if (!clash) break;
    }
    std::string body;
    for (const auto& [name, value] : leadingFields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quotedParameter(name) + "\"\r\n\r\n";
        body += value;
        body += "\r\n";
    }
    for (const auto& part : parts_) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quotedParameter(part.name) + "\"";
        if (part.fileName) body += "; filename=\"" + quotedParameter(*part.fileName) + "\"";
        body += "\r\n";
        if (!part.mimeType.empty()) body += "Content-Type: " + sanitizedHeaderValue(part.mimeType) + "\r\n";
        // This blank line ends the part's headers and is needed even without a Content-Type.
        body += "\r\n";
        body += part.data;
        // This line break belongs to the delimiter that follows, so receivers do not count it as
        // data.
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return {"multipart/form-data; boundary=" + boundary, std::move(body)};
}

}  // namespace qv
