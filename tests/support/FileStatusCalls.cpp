#include "support/FileStatusCalls.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv::test {
namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

// Installs, on the calling thread only, a filter that hands each
// file-status call to a listener; answers the listener's descriptor, or -1.
int watchFileStatusCalls() {
    if (kArch == 0) return -1;
    const unsigned watched[] = {
#ifdef __NR_stat
        __NR_stat,
#endif
#ifdef __NR_lstat
        __NR_lstat,
#endif
#ifdef __NR_fstat
        __NR_fstat,
#endif
#ifdef __NR_newfstatat
        __NR_newfstatat,
#endif
#ifdef __NR_statx
        __NR_statx,
#endif
    };
    constexpr size_t kWatched = sizeof(watched) / sizeof(watched[0]);
    sock_filter program[kWatched + 6];
    size_t n = 0;
    program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0);
    program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    for (size_t i = 0; i < kWatched; ++i) {
        // A match jumps past the remaining tests and the allow, to the notify.
        program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, watched[i], static_cast<unsigned char>(kWatched - i), 0);
    }
    program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
    sock_fprog prog{static_cast<unsigned short>(n), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    const long fd = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

// Lets each watched call go on, counted, until no thread is watched any
// more (the listener hangs up); then closes the listener.
void answerCalls(int fd, std::shared_ptr<std::atomic<size_t>> count) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p.revents & POLLIN) {
            seccomp_notif request;
            std::memset(&request, 0, sizeof request);
            if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;  // the caller went meanwhile
            count->fetch_add(1);
            seccomp_notif_resp response;
            std::memset(&response, 0, sizeof response);
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
            continue;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
    }
    close(fd);
}

}  // namespace

std::optional<size_t> fileStatusCallsOf(const std::function<void()>& work) {
    auto count = std::make_shared<std::atomic<size_t>>(0);
    std::promise<int> listener;
    std::future<int> listening = listener.get_future();
    std::promise<void> begin;
    std::shared_future<void> begun = begin.get_future().share();
    std::optional<size_t> result;
    // The watched thread: the filter stays with it until it ends.
    std::thread watched([&] {
        const int fd = watchFileStatusCalls();
        listener.set_value(fd);
        if (fd < 0) return;
        begun.wait();
        work();
        result = count->load();
    });
    const int fd = listening.get();
    if (fd < 0) {
        watched.join();
        return std::nullopt;
    }
    // The answering thread outlives the count when the work left threads
    // behind: their calls go on being let through.
    std::thread(answerCalls, fd, count).detach();
    begin.set_value();
    watched.join();
    return result;
}

}  // namespace qv::test
