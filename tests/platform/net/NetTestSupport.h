#pragma once
// Helpers of the network tests: a local HTTP(S) server on a free loopback
// port, a gate that holds server handlers until the test opens it, and a
// fixture that waits for completions on the main loop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpOperation.h"

namespace qv::test {

inline std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// A folder of its own under the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-net-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// A server handler waits at the gate until the test opens it (or the
// fixture does on tear-down, so no handler outlives its server).
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns false when the gate stayed shut for the whole bound.
    bool wait(std::chrono::seconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        bool opened = changed_.wait_for(lock, bound, [&] { return open_; });
        --waiting_;
        return opened;
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

template <typename Server>
class BasicLocalServer {
public:
    template <typename... Args>
    explicit BasicLocalServer(Args&&... args) : server_(std::forward<Args>(args)...) {}
    ~BasicLocalServer() { stop(); }

    Server& server() { return server_; }
    // One request per connection, so stopping never waits for an idle
    // kept-alive connection to time out.
    void closeAfterEachRequest() { server_.set_keep_alive_max_count(1); }
    // Binds a free loopback port and serves on a thread of its own; the
    // socket listens before this returns, so requests may be sent at once.
    // Connections serve one request each, unless they are to be kept (for
    // a test of a request on a kept connection; a stop then waits for an
    // idle one at most a second).
    void start(bool keepConnections = false) {
        if (keepConnections) {
            server_.set_keep_alive_timeout(1);
        } else {
            closeAfterEachRequest();
        }
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The server only takes a stop once its loop runs; a stop before that
        // is lost and the join would wait on accept for ever.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server_.is_running() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!server_.is_running()) ADD_FAILURE() << "the local server did not start serving within 30 s";
    }
    void stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    Server server_;
    int port_ = 0;
    std::thread thread_;
};

using LocalServer = BasicLocalServer<httplib::Server>;

// Completions arrive on the main loop, which the test runs while it waits.
class NetTestFixture : public ::testing::Test {
protected:
    void TearDown() override {
        gate.open();
        server.stop();
        RunLoop::main().cancelAll();
    }

    std::unique_ptr<HttpClient> makeClient() { return std::make_unique<HttpClient>(); }

    // Runs the main loop until the condition holds; false when it did not
    // within the bound.
    bool waitFor(const std::function<bool()>& condition, double boundSeconds = 20) {
        return RunLoop::main().runUntil(condition, boundSeconds);
    }

    // Starts the operation and waits for its completion.
    HttpResult run(const std::shared_ptr<HttpOperation>& operation, double boundSeconds = 20) {
        HttpResult result;
        bool done = false;
        operation->setCompletion([&](const HttpResult& r) {
            EXPECT_TRUE(RunLoop::isMainThread());
            result = r;
            done = true;
        });
        operation->start();
        EXPECT_TRUE(waitFor([&] { return done; }, boundSeconds)) << "no completion";
        return result;
    }

    // A loopback port that nothing listens on.
    static int closedPort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    LocalServer server;
    Gate gate;
};

}  // namespace qv::test
