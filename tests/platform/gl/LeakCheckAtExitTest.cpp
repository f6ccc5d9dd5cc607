#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

namespace qv {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Where the sanitizer runtime misreads a thread-local block that the C
// library took from malloc: 16 bytes past a page boundary.
bool misreadPlace(uintptr_t address) { return address % 4096 == 16; }

// Leaves a running thread whose block of a library loaded at run time lies at
// the misread place. The thread steers its own allocations: the next one of
// the block's size follows the last two at their stride, so it allocates up
// to the one before the place and then lets the C library allocate the block.
// False (and why on stderr) when no thread's block landed there.
bool parkABlockWhereTheLeakCheckMisreadsIt() {
    const auto library =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libqv_test_thread_local_block.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), dlerror());
        return false;
    }
    const auto block = reinterpret_cast<void* (*)()>(dlsym(handle, "qvThreadLocalBlock"));
    const auto blockSize = reinterpret_cast<std::size_t (*)()>(dlsym(handle, "qvThreadLocalBlockSize"));
    if (!block || !blockSize) return false;
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::promise<bool> landed;
        auto result = landed.get_future();
        std::thread thread([&, landed = std::move(landed)]() mutable {
            std::vector<void*> held;
            uintptr_t last = 0;
            for (int i = 0; i < 4096; ++i) {
                void* p = std::malloc(blockSize());
                held.push_back(p);
                const auto at = reinterpret_cast<uintptr_t>(p);
                const uintptr_t stride = last && at > last ? at - last : 0;
                last = at;
                if (stride && stride < 4096 && misreadPlace(at + stride)) break;
            }
            const bool there = misreadPlace(reinterpret_cast<uintptr_t>(block()));
            for (void* p : held) std::free(p);
            landed.set_value(there);
            while (there) pause();  // runs on as the process ends
        });
        if (result.get()) {
            thread.detach();
            return true;
        }
        thread.join();
    }
    std::fprintf(stderr, "no thread's block landed 16 bytes past a page boundary\n");
    return false;
}
#endif

// Guards the leak check at the exit of a sanitizer build: the GL driver's
// compiler library keeps a thread-local block in every thread that compiles a
// shader, and now and then one lay where the sanitizer runtime takes the
// allocator's bookkeeping before it for the block's start and length. The
// check then walked a made-up range and its tracer crashed ("Tracer caught
// signal 11"): the program, which leaked nothing, ended with status 1. The
// child lays a block there on purpose and ends with its thread still running.
TEST(LeakCheckAtExitTest, AThreadLocalBlockWhereTheCheckCouldMisreadItEndsCleanly) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak check runs in the address sanitizer build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(parkABlockWhereTheLeakCheckMisreadsIt() ? 0 : 3), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace qv
