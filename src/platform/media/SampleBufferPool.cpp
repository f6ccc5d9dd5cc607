/*
 * Recycles sample buffers through a mutex-guarded shelf: take hands out a buffer whose shared_ptr
 * deleter puts it back on the shelf, and copy fills one from a sample. The deleter holds the shelf
 * weakly, so buffers still in use do not keep the shelf alive once the pool is gone.
 */
#include "platform/media/SampleBufferPool.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace qv {

struct SampleBufferPool::Shelf {
    explicit Shelf(size_t capacity) : capacity(capacity) {}
    const size_t capacity;
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<SampleBuffer>> free;
};

// Hands a buffer back to its shelf when the shelf is still there and has
// room; frees it otherwise.
struct SampleBufferPool::ReturnToShelf {
    std::weak_ptr<Shelf> shelf;
    void operator()(SampleBuffer* buffer) const {
        // Owned before the lock is taken, so a buffer the shelf has no room for is freed after the
        // mutex is released.
        std::unique_ptr<SampleBuffer> owned(buffer);
        if (auto s = shelf.lock()) {
            std::lock_guard lock(s->mutex);
            if (s->free.size() < s->capacity) s->free.push_back(std::move(owned));
        }
    }
};

SampleBufferPool::SampleBufferPool(size_t capacity) : shelf_(std::make_shared<Shelf>(capacity)) {}

SampleBufferPool::~SampleBufferPool() = default;

std::shared_ptr<SampleBuffer> SampleBufferPool::take(size_t bytes) {
    std::unique_ptr<SampleBuffer> buffer;
    {
        std::lock_guard lock(shelf_->mutex);
        auto& free = shelf_->free;
        // Prefer one of the right size, then one large enough.
        for (size_t i = free.size(); i-- > 0 && !buffer;)
            if (free[i]->data.size() == bytes)
                buffer = std::move(free[i]), free.erase(free.begin() + static_cast<std::ptrdiff_t>(i));
        // Capacity counts here, not size: a buffer shrunk from 200 bytes to 100 still serves a
        // request for 150 without allocating.
        for (size_t i = free.size(); i-- > 0 && !buffer;)
            if (free[i]->data.capacity() >= bytes)
                buffer = std::move(free[i]), free.erase(free.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (buffer) {
        // The bytes are set aside while the fields return to their defaults, so the allocation
        // survives the reset.
        std::vector<uint8_t> data = std::move(buffer->data);
        *buffer = SampleBuffer{};
        buffer->data = std::move(data);
    } else {
        buffer = std::make_unique<SampleBuffer>();
    }
    buffer->data.resize(bytes);
    return std::shared_ptr<SampleBuffer>(buffer.release(), ReturnToShelf{shelf_});
}

std::shared_ptr<SampleBuffer> SampleBufferPool::copy(const SampleBuffer& sample) {
    auto out = take(sample.data.size());
    out->assignFieldsFrom(sample);
    if (!sample.data.empty()) std::memcpy(out->data.data(), sample.data.data(), sample.data.size());
    return out;
}

size_t SampleBufferPool::freeCount() const {
    std::lock_guard lock(shelf_->mutex);
    return shelf_->free.size();
}

}  // namespace qv
