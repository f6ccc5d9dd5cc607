#include "platform/base/SignalWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

namespace qv {
namespace {

// The write end of the pipe of the watch of the moment (-1: none), and how
// many handlers are between announcing themselves and being done with it. A
// handler announces itself before it reads the descriptor; the watch's end
// takes the descriptor away first and then waits until none is announced
// before it closes the pipe. Both are sequentially consistent, so a handler
// that still read the descriptor was seen announced: no handler writes to a
// descriptor closed (and perhaps opened again for something else) since.
// Lock-free atomics are safe to use in a handler.
std::atomic<int> signalPipe{-1};
std::atomic<int> handlersAtThePipe{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignalArrived(int signal) {
    const int saved = errno;
    handlersAtThePipe.fetch_add(1);
    const int fd = signalPipe.load();
    const unsigned char number = static_cast<unsigned char>(signal);
    if (fd >= 0) (void)!write(fd, &number, 1);
    handlersAtThePipe.fetch_sub(1);
    errno = saved;
}

// Written by the watch's end: no signal has number 0.
constexpr unsigned char kEnd = 0;

}  // namespace

struct SignalWatch::Impl {
    int fds[2] = {-1, -1};
    std::thread thread;
    std::vector<std::pair<int, struct sigaction>> replaced;
};

SignalWatch::SignalWatch(std::initializer_list<int> signals, std::function<void(int)> onSignal)
    : impl_(std::make_unique<Impl>()) {
    if (pipe2(impl_->fds, O_CLOEXEC) != 0) {
        logMessage(LogLevel::Warning, "signal watch: cannot make a pipe");
        return;
    }
    // A handler never waits on a full pipe; the thread reads it whole.
    fcntl(impl_->fds[1], F_SETFL, O_NONBLOCK);
    const int readEnd = impl_->fds[0];
    try {
        impl_->thread = std::thread([readEnd, onSignal = std::move(onSignal)] {
            while (true) {
                unsigned char number = kEnd;
                const ssize_t n = read(readEnd, &number, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || number == kEnd) return;
                RunLoop::main().post([onSignal, number] { onSignal(number); });
            }
        });
    } catch (const std::system_error&) {
        logMessage(LogLevel::Warning, "signal watch: cannot start its thread");
        close(impl_->fds[0]);
        close(impl_->fds[1]);
        impl_->fds[0] = impl_->fds[1] = -1;
        return;
    }
    signalPipe = impl_->fds[1];
    for (int signal : signals) {
        struct sigaction action = {};
        action.sa_handler = onSignalArrived;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction before = {};
        if (sigaction(signal, &action, &before) == 0) impl_->replaced.emplace_back(signal, before);
    }
}

SignalWatch::~SignalWatch() {
    if (!impl_->thread.joinable()) return;
    for (auto it = impl_->replaced.rbegin(); it != impl_->replaced.rend(); ++it)
        sigaction(it->first, &it->second, nullptr);
    signalPipe = -1;
    // A handler that read the descriptor before it went finishes its write
    // (it never blocks: the pipe does not wait while full) before the end is
    // written and the pipe closed. One that runs on this thread has finished
    // before this goes on.
    while (handlersAtThePipe.load() != 0) std::this_thread::yield();
    // Blocking now: the end must reach the thread.
    fcntl(impl_->fds[1], F_SETFL, 0);
    (void)!write(impl_->fds[1], &kEnd, 1);
    impl_->thread.join();
    close(impl_->fds[0]);
    close(impl_->fds[1]);
}

bool SignalWatch::isWatching() const { return impl_->thread.joinable(); }

}  // namespace qv
