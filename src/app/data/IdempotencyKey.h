#pragma once
// Keys of create actions. A create the service may have made although its
// reply was lost is sent again with the same key, and the service answers a
// repeated key with its first result instead of creating again.
#include <string>

namespace qv {

// The header field that carries the key.
inline constexpr const char* kIdempotencyKeyField = "Idempotency-Key";

// A new key: 128 random bits as a UUID text (version 4).
std::string makeIdempotencyKey();

// The key of one create action of a screen (a comment, a diary, a feedback):
// made on the first send of a content, kept while the sends of that same
// content go unanswered, given up once the service answered one (a new
// content, or a send after an answer, is a new action).
class CreateActionKey {
public:
    // The key to send the content with.
    const std::string& keyFor(const std::string& content);
    // The service answered the send (whatever it said).
    void answered();
    const std::string& key() const { return key_; }
    // The content the key was made for.
    const std::string& content() const { return content_; }
    // A key kept from an earlier run, for the content it was made for.
    static CreateActionKey restored(std::string content, std::string key);

private:
    std::string content_;
    std::string key_;
};

}  // namespace qv
