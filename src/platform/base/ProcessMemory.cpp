/*
 * Tunes glibc's malloc and returns its free pages; with another C library, or under the address or
 * thread sanitizer, the calls that do so are compiled out.
 */
#include "platform/base/ProcessMemory.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainQueue.h"

namespace qv {

void limitAllocatorArenas(int count) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    mallopt(M_ARENA_MAX, std::max(1, count));
#else
    (void)count;
#endif
}

void mapLargeBlocksApart(int bytes) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Setting the threshold by hand also stops glibc from adjusting it by itself.
    mallopt(M_MMAP_THRESHOLD, std::max(0, bytes));
#else
    (void)bytes;
#endif
}

void releaseFreeMemory() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    malloc_trim(0);
#endif
}

void releaseFreeMemoryLater(double delaySeconds) {
    // The delayed block only hands the trim to the global queue, so the heap walk does not run
    // where the delay fires.
    dispatchAfter(delaySeconds, [] { DispatchQueue::global()->async([] { releaseFreeMemory(); }); });
}

}  // namespace qv
