/*
 * Makes random keys and holds one for as long as a create action keeps the same content, so that a
 * repeated request can carry the same key. Changed content gets a new key, and answered() drops
 * the pair, so equal content then starts afresh.
 */
#include "app/data/IdempotencyKey.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

namespace qv {

std::string makeIdempotencyKey() {
    static std::mutex mutex;
    static std::mt19937_64 random{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    uint64_t high = 0, low = 0;
    {
        // The generator is shared by all callers and its state needs the lock.
        std::lock_guard lock(mutex);
        high = random();
        low = random();
    }
    // The masks replace only the fixed bits: a high word ending in 7ABC ends in 4ABC, and low's
    // top two bits become 10.
    high = (high & ~uint64_t{0xF000}) | 0x4000;                    // version 4
    low = (low & ~(uint64_t{0xC} << 60)) | (uint64_t{0x8} << 60);  // variant 1
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

const std::string& CreateActionKey::keyFor(const std::string& content) {
    if (key_.empty() || content != content_) {
        content_ = content;
        key_ = makeIdempotencyKey();
    }
    return key_;
}

CreateActionKey CreateActionKey::restored(std::string content, std::string key) {
    CreateActionKey kept;
    if (!key.empty()) {
        kept.content_ = std::move(content);
        kept.key_ = std::move(key);
    }
    return kept;
}

void CreateActionKey::answered() {
    key_.clear();
    content_.clear();
}

}  // namespace qv
