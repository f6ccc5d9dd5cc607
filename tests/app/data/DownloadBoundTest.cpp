// The synchronous download of an avatar gives up when the whole transfer
// takes longer than its bound, even while bytes keep trickling in (a silence
// bound alone would wait for ever on such a server).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/data/ServerConnection.h"

namespace qv {
namespace {

struct Downloader : ServerConnection {
    using ServerConnection::downloadSynchronously;
};

// A loopback server that answers one request with a body of `bytes` bytes,
// one byte every `gapMs` milliseconds.
class TricklingServer {
public:
    TricklingServer(int bytes, int gapMs) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 1);
        thread_ = std::thread([this, bytes, gapMs] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(bytes) +
                "\r\nConnection: close\r\n\r\n";
            (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
            for (int i = 0; i < bytes && !stop_; ++i) {
                if (::send(client, "x", 1, MSG_NOSIGNAL) != 1) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            }
            ::close(client);
        });
    }
    ~TricklingServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/avatar.png"; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Guards against a download bounded only by silence: a server that keeps
// sending a byte every 0.1 s for 4 s must be given up after the 1 s bound
// (the registration then sends the default head).
TEST(DownloadBound, WholeTransferIsBounded) {
    TricklingServer server(40, 100);
    std::optional<std::string> bytes = std::string("not run");
    std::thread queue([&] { bytes = Downloader::downloadSynchronously(server.url(), 1.0); });
    queue.join();
    EXPECT_FALSE(bytes);
}

// Guards against the bound cutting a transfer that finishes in time.
TEST(DownloadBound, QuickTransferArrivesWhole) {
    TricklingServer server(5, 1);
    std::optional<std::string> bytes;
    std::thread queue([&] { bytes = Downloader::downloadSynchronously(server.url(), 10.0); });
    queue.join();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "xxxxx");
}

}  // namespace
}  // namespace qv
