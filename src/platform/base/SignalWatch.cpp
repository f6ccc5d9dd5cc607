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

// The write end of the pipe of the watch of the moment (-1: none).
std::atomic<int> signalPipe{-1};

void onSignalArrived(int signal) {
    const int saved = errno;
    const int fd = signalPipe.load();
    const unsigned char number = static_cast<unsigned char>(signal);
    if (fd >= 0) (void)!write(fd, &number, 1);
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
    // Blocking now: the end must reach the thread.
    fcntl(impl_->fds[1], F_SETFL, 0);
    (void)!write(impl_->fds[1], &kEnd, 1);
    impl_->thread.join();
    close(impl_->fds[0]);
    close(impl_->fds[1]);
}

bool SignalWatch::isWatching() const { return impl_->thread.joinable(); }

}  // namespace qv
