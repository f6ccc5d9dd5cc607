#pragma once
// How the process's allocator holds memory it no longer uses.
//
// The C library gives every thread that meets contention a heap (an arena)
// of its own, up to eight a core, and keeps each one's free pages. Threads
// that come and go with a screen (the camera, the encoder, the decoders of
// the making road) leave their arenas behind, full of free memory nobody
// will reuse, so the process grows with every trip through that road.
namespace qv {

// The allocator keeps at most `count` arenas (at least 1); the threads share
// them. Called first thing in main, before the other threads start. Nothing
// where the allocator is not the C library's (a sanitizer build).
void limitAllocatorArenas(int count);

// The arenas this process keeps by default.
inline constexpr int kAllocatorArenas = 2;

// Blocks of `bytes` or more get mappings of their own, handed back to the
// system as soon as they are freed. By default the C library raises that
// threshold each time such a block is freed, after which picture-sized
// blocks (decoded frames, drawings) come from the heaps, whose free pages
// stay mapped and fragment: a process that runs for an hour then holds
// tens of megabytes more after a busy moment. The cost is a mapping and
// its page faults for each such block. Called first thing in main, as
// limitAllocatorArenas; nothing where the allocator is not the C library's.
void mapLargeBlocksApart(int bytes);

// The threshold the application uses.
inline constexpr int kLargeBlockBytes = 128 * 1024;

// Hands the free pages of every arena back to the system. It walks the whole
// heap under the allocator's locks: call it off the main thread, once
// something large has ended (a screen and its threads gone).
void releaseFreeMemory();

// releaseFreeMemory() on a worker, `delaySeconds` from now, so the threads a
// closing screen stops have finished first.
void releaseFreeMemoryLater(double delaySeconds);

}  // namespace qv
