#pragma once
// Memory made once and written again and again (a video's pictures, its
// decoded frames) is written again only while nobody else can see it change.
#include <atomic>
#include <memory>

namespace qv {

// True when `held` is the only holder left of what it points to, which the
// caller may then write again: where every other holder got it from the
// caller's own list, nobody else can take it meanwhile. A holder that let go
// on another thread has done all it did with it before the caller writes.
template <class T>
bool isSoleHolder(const std::shared_ptr<T>& held) {
    if (!held || held.use_count() != 1) return false;
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer does not model fences. A step of the count itself
    // acquires (the standard library steps it acquiring and releasing),
    // which it does see: the same order, told to it.
    { [[maybe_unused]] const std::shared_ptr<T> step = held; }
#else
    // use_count() reads the count without ordering; the holder that let go
    // last did so with a releasing step on it, which the fence pairs with.
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
    return true;
}

}  // namespace qv
