/*
 * Lets a repeated create request get the first one's reply instead of running again. once reads
 * the key from the header, takes a fingerprint of the call and looks for a kept row that has not
 * expired; it then replays that row, refuses the call, or runs the handler and stores a successful
 * reply. The lookup and the insert are separate steps with the handler between them, so two calls
 * with the same key must not overlap, or both could find nothing and run. The constructor creates
 * the table that once relies on.
 */
#include "IdempotencyKeys.h"

#include "RequestChecks.h"

#include <openssl/evp.h>

#include <chrono>
#include <fstream>

namespace qv::service {

namespace {

constexpr const char* kProblemType = "https://datatracker.ietf.org/doc/draft-ietf-httpapi-idempotency-key-header/";

// The wall clock is used, not a steady one, because the times are stored and compared again after
// a restart.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string hex(const unsigned char* bytes, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Feeds a text to the digest with its length first, so that no two lists
// of texts give the same stream.
void feed(EVP_MD_CTX* context, std::string_view text) {
    // With the lengths, "ab", "c" feeds "2:ab1:c" and "a", "bc" feeds "1:a2:bc"; without them both
    // would feed "abc".
    const std::string length = std::to_string(text.size()) + ":";
    EVP_DigestUpdate(context, length.data(), length.size());
    EVP_DigestUpdate(context, text.data(), text.size());
}

}  // namespace

std::string IdempotencyKeys::fileDigest(const std::filesystem::path& path) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::ifstream in(path, std::ios::binary);
    char buffer[1 << 16];
    // The last read usually comes up short and fails, yet gcount still tells what it got. A file
    // of 100000 bytes gives 65536, then 34464, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        EVP_DigestUpdate(context, buffer, static_cast<size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
    return hex(digest, size);
}

namespace {

// Whether a reply is a success worth keeping: an envelope with result code
// 200, or a 2xx reply that is no envelope (an XML document).
bool succeeded(const Reply& reply) {
    // A reply that names a file is not kept, since a row holds only the status, content type and
    // body.
    if (reply.status < 200 || reply.status > 299 || !reply.file.empty()) {
        return false;
    }
    Json body = parseRequestJson(reply.body);
    // The envelope's own code overrides the HTTP status: HTTP 200 with result code 500 counts as a
    // failure, so a retry runs again.
    if (body.is_object() && body.contains("resultcode")) {
        return body["resultcode"] == 200;
    }
    return true;
}

}  // namespace

IdempotencyKeys::IdempotencyKeys(ServiceDatabase& db) : db_(db) {
    // The primary key allows one row per scope and key, so two users may send the same key without
    // meeting. The index serves the deletion by age in once.
    db_.exec(R"SQL(
CREATE TABLE IF NOT EXISTS idempotency(scope TEXT NOT NULL, key TEXT NOT NULL, fingerprint TEXT NOT NULL,
  status INTEGER NOT NULL, contenttype TEXT NOT NULL, body BLOB NOT NULL, created INTEGER NOT NULL,
  PRIMARY KEY(scope, key));
CREATE INDEX IF NOT EXISTS idempotency_created ON idempotency(created);
)SQL");
}

std::optional<std::string> IdempotencyKeys::parseKey(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string key;
    if (!value.empty() && value.front() == '"') {
        // A structured-field string: printable ASCII between quotes, with
        // only \" and \\ escaped.
        size_t i = 1;
        for (; i < value.size() && value[i] != '"'; ++i) {
            char c = value[i];
            if (c == '\\') {
                // A backslash must be followed by a quote or another backslash, and the escaped
                // character alone goes into the key. A backslash at the very end is refused before
                // anything is read past it.
                if (++i == value.size() || (value[i] != '"' && value[i] != '\\')) return std::nullopt;
                c = value[i];
            } else if (c < 0x20 || c > 0x7e) {
                return std::nullopt;
            }
            key += c;
        }
        // For "abc" with its quotes the size is 5 and the closing quote sits at 4, so the sum
        // fits. Without that quote i ends at the size and the sum is one too many.
        if (i + 1 != value.size()) return std::nullopt;  // no closing quote, or something after it
    } else {
        for (char c : value) {
            // Bare text is held to a narrower set than quoted text: a space, comma, quote or
            // backslash inside it is refused. Where char is signed, bytes above 0x7f are negative
            // and fall to the first test.
            if (c <= 0x20 || c > 0x7e || c == '"' || c == ',' || c == '\\') return std::nullopt;
        }
        key = value;
    }
    // The length is that of the unescaped key, so quotes and escaping backslashes do not count
    // towards the limit.
    if (key.empty() || key.size() > kMaxKeyLength) return std::nullopt;
    return key;
}

std::string IdempotencyKeys::fingerprint(const Call& call) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    feed(context, call.method);
    feed(context, call.path);
    // The token is left out: a retry after signing in again carries another
    // one for the same user.
    for (const auto& [name, value] : call.params) {
        if (name == "token") continue;
        feed(context, name);
        feed(context, value);
    }
    // The raw body counts only when the call has no parameters at all; a lone token is enough to
    // leave it out.
    if (call.params.empty()) feed(context, call.body);
    for (const UploadedFile& file : call.files) {
        feed(context, file.field);
        feed(context, file.filename);
        // The content is hashed and the path on disk is not, so a repeat matches wherever its
        // upload was put.
        feed(context, IdempotencyKeys::fileDigest(file.path));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
    return hex(digest, size);
}

Reply IdempotencyKeys::problem(int status, const std::string& title, const std::string& detail) {
    Reply r(status, "application/problem+json",
            Json{{"type", kProblemType}, {"title", title}, {"status", status}, {"detail", detail}}.dump());
    return r;
}

Reply IdempotencyKeys::once(const Call& call, const std::string& scope, const std::function<Reply()>& create) {
    auto header = call.headers.find("idempotency-key");
    if (header == call.headers.end()) {
        return create();
    }
    std::optional<std::string> key = parseKey(header->second);
    if (!key) {
        return problem(400, "Idempotency-Key is malformed",
                       "The Idempotency-Key must be a string of 1 to " + std::to_string(kMaxKeyLength) +
                           " printable ASCII characters.");
    }
    const std::string print = fingerprint(call);
    // A row exactly kLifetimeMs old no longer counts here, and the deletion below uses the
    // opposite comparison, so a row is either usable or due for removal.
    if (auto kept = db_.one("SELECT fingerprint, status, contenttype, body FROM idempotency "
                            "WHERE scope = ? AND key = ? AND created > ?",
                            {scope, *key, nowMs() - kLifetimeMs})) {
        if ((*kept)["fingerprint"] != print) {
            return problem(422, "Idempotency-Key is already used",
                           "This operation is idempotent and it requires correct usage of Idempotency Key. "
                           "Idempotency Key MUST not be reused across different payloads of this operation.");
        }
        return Reply(static_cast<int>((*kept)["status"].get<int64_t>()), (*kept)["contenttype"].get<std::string>(),
                     (*kept)["body"].get<std::string>());
    }
    // A create that throws leaves this method before the insert, so nothing is kept and the key
    // remains free for a retry.
    Reply reply = create();
    if (succeeded(reply)) {
        const int64_t now = nowMs();
        // Expired rows are cleared only when a new reply is stored. The time is read again after
        // the create, so a kept reply's life starts when it was finished.
        db_.run("DELETE FROM idempotency WHERE created <= ?", {now - kLifetimeMs});
        db_.run(
            "INSERT OR REPLACE INTO idempotency(scope, key, fingerprint, status, contenttype, body, created) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {scope, *key, print, reply.status, reply.contentType, reply.body, now});
    }
    return reply;
}

}  // namespace qv::service
