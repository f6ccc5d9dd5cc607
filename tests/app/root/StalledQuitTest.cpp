// The application process against a service that accepts connections and
// never answers: quitting with requests still in flight.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestPaths.h"

extern char** environ;

namespace qv {
namespace {

// A loopback socket that takes connections and never answers: the request
// goes out and no reply ever comes.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 64);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (int c : taken_) ::close(c);
        ::close(fd_);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Takes connections, each held open unanswered, until `count` have come
    // (true) or `seconds` have passed.
    bool waitForConnections(size_t count, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (taken_.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) taken_.push_back(c);
            }
        }
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> taken_;
};

// Guards against requests still in flight at the end keeping their request
// objects and the screens that asked alive past it: the sanitizer build
// reported them as leaks and the process ended with a failure status.
TEST(StalledQuitTest, QuitWithStalledRequestsExitsCleanly) {
    SilentServer server;
    char pattern[] = "/tmp/qv-stalled-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::string sandbox = pattern;
    const std::string binary = std::string(qv::test::buildDir()) + "/bin/qvideo";
    ASSERT_TRUE(std::filesystem::exists(binary));

    // Stopped, as a person would stop it, once start-up has two requests
    // under way (the store's version and the run counter); the bound only
    // ends a run that never gets that far.
    std::vector<std::string> args = {binary, "--headless", "--sandbox", sandbox, "--run-for", "600"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("QVIDEO_", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("QVIDEO_SERVICE=" + server.origin());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    const bool inFlight = server.waitForConnections(2, 60);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::error_code ec;
    std::filesystem::remove_all(sandbox, ec);
    EXPECT_TRUE(inFlight) << "start-up asked nothing within 60 s";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qv
