// Creates done once, as the HTTP Idempotency-Key header field
// (draft-ietf-httpapi-idempotency-key-header) has a resource server do it.
//
// A create request may carry "Idempotency-Key: <key>", a structured-field
// string ("...", of printable ASCII) or, from clients that leave the quotes
// out, the bare text. The first request with a key in a scope (the user the
// request's token belongs to, or the anonymous scope) runs; when it succeeds
// (HTTP 200 with result code 200, or a plain HTTP 2xx for a reply that is no
// result envelope), its status, content type and body are kept in the
// database with a fingerprint of the request (method, path, every
// parameter but the token, and the name and SHA-256 of each uploaded file).
// A later request with the same key in the same scope runs nothing: with the
// same fingerprint it gets the kept reply again, byte for byte; with another
// it is refused 422 ("Idempotency-Key is already used"). A key that is empty,
// longer than kMaxKeyLength or not such a string is refused 400. Refusals
// are problem documents (application/problem+json). A create that did not
// succeed is not kept, so its retry runs again.
//
// Handlers run one at a time under the server's lock, so a repeat sent
// while the first is still at work waits for it and then gets its reply.
// Kept replies live kLifetimeMs, across restarts of the stand-in.
#pragma once

#include "ServiceDatabase.h"
#include "ServiceServer.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::service {

class IdempotencyKeys {
public:
    static constexpr size_t kMaxKeyLength = 255;
    static constexpr int64_t kLifetimeMs = int64_t{30} * 24 * 3600 * 1000;

    explicit IdempotencyKeys(ServiceDatabase& db);

    // Runs `create` for the call unless a kept reply answers it (above).
    Reply once(const Call& call, const std::string& scope, const std::function<Reply()>& create);

    // The key of a header field value: the text of a structured-field
    // string, or the bare text; nothing when it is neither, empty or too long.
    static std::optional<std::string> parseKey(std::string_view fieldValue);
    // The fingerprint of a request: what a repeat must send again.
    static std::string fingerprint(const Call& call);
    // The SHA-256 of a file's bytes, in lowercase hex.
    static std::string fileDigest(const std::filesystem::path& path);

private:
    static Reply problem(int status, const std::string& title, const std::string& detail);

    ServiceDatabase& db_;
};

}  // namespace qv::service
