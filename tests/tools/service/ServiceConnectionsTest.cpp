// The stand-in's listener under many clients at once: connections that send
// nothing, or half a request, and parallel downloads of a large file.
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

using qv::test::ServiceProcess;

namespace {

// Sockets connected to the stand-in that are closed when the holder goes.
struct OpenSockets {
    std::vector<int> fds;
    ~OpenSockets() {
        for (int fd : fds) ::close(fd);
    }
    // Connects to the port and sends the text; false when either fails.
    bool open(int port, const std::string& text) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        fds.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
        return text.empty() || ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
};

}  // namespace

// Clients that connect and send nothing, or only the start of a request
// (which the stand-in waits for, as long as an upload may pause), must not
// hold every worker: a normal request is still answered. The client's bound
// is well below the time one such connection may hold its worker.
TEST(StandInConnections, IdleConnectionsLeaveOthersServed) {
    ServiceProcess service;
    OpenSockets idle;
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(idle.open(service.port(), "")) << i;
    }
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(idle.open(service.port(), "GET /snsvideo/api/label/get HTTP/1.1\r\nHost: 127.0.0.1\r\n")) << i;
    }
    httplib::Client client("127.0.0.1", service.port());
    client.set_connection_timeout(20);
    client.set_read_timeout(20);
    auto res = client.Get("/snsvideo/api/label/get");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(service.isRunning());
}

// Several downloads of a large file at once: each gets the whole file,
// intact, while all are under way together, and the stand-in reads the file
// in pieces instead of holding a copy of it per download.
TEST(StandInConnections, LargeFilesStreamToParallelDownloads) {
    ServiceProcess service;
    const size_t kSize = 64u << 20;
    // Not periodic at any power of two, so a piece out of place shows.
    auto byteAt = [](size_t i) { return static_cast<char>((i * 31 + 7 + i / 65521) & 0xff); };
    {
        std::ofstream out(service.dataDir() / "files" / "large.mp4", std::ios::binary);
        std::string piece(1u << 20, '\0');
        for (size_t at = 0; at < kSize; at += piece.size()) {
            for (size_t i = 0; i < piece.size(); ++i) piece[i] = byteAt(at + i);
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        ASSERT_TRUE(out.good());
    }
    const long before = service.peakResidentKiB();
    ASSERT_GT(before, 0);

    constexpr int kDownloads = 4;
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    struct Download {
        int status = -1;
        size_t received = 0;
        bool intact = true;
        bool together = false;  // every download had begun before this one went on
    };
    std::vector<Download> downloads(kDownloads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kDownloads; ++k) {
        threads.emplace_back([&, k] {
            Download& d = downloads[static_cast<size_t>(k)];
            httplib::Client client("127.0.0.1", service.port());
            client.set_read_timeout(30);
            auto res = client.Get("/snsvideo/files/large.mp4", [&](const char* data, size_t length) {
                if (d.received == 0) {
                    std::unique_lock<std::mutex> lock(mutex);
                    ++started;
                    allStarted.notify_all();
                    d.together =
                        allStarted.wait_for(lock, std::chrono::seconds(30), [&] { return started == kDownloads; });
                }
                for (size_t i = 0; i < length && d.intact; ++i) {
                    d.intact = data[i] == byteAt(d.received + i);
                }
                d.received += length;
                return true;
            });
            d.status = res ? res->status : -1;
        });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < kDownloads; ++k) {
        SCOPED_TRACE(k);
        const Download& d = downloads[static_cast<size_t>(k)];
        EXPECT_EQ(d.status, 200);
        EXPECT_EQ(d.received, kSize);
        EXPECT_TRUE(d.intact);
        EXPECT_TRUE(d.together);
    }
    // Far less than one copy of the file.
    EXPECT_LT(service.peakResidentKiB() - before, 32 * 1024);

    // Ranges are cut from the file as well: one that ends past the file
    // ends with it, one that begins past it is refused.
    httplib::Client client("127.0.0.1", service.port());
    client.set_read_timeout(30);
    const size_t tail = kSize - 100000;
    struct RangeCase {
        std::string range;
        int status;
        size_t from;  // of the bytes answered
        size_t size;
    };
    const RangeCase ranges[] = {
        {"bytes=" + std::to_string(tail) + "-", 206, tail, 100000},
        {"bytes=" + std::to_string(tail) + "-" + std::to_string(kSize + 5000), 206, tail, 100000},
        {"bytes=-100000", 206, tail, 100000},
        {"bytes=1000-1999", 206, 1000, 1000},
        {"bytes=" + std::to_string(kSize) + "-", 416, 0, 0},
        {"bytes=" + std::to_string(kSize + 10) + "-" + std::to_string(kSize + 20), 416, 0, 0},
    };
    for (const auto& c : ranges) {
        SCOPED_TRACE(c.range);
        auto part = client.Get("/snsvideo/files/large.mp4", {{"Range", c.range}});
        ASSERT_TRUE(part) << httplib::to_string(part.error());
        EXPECT_EQ(part->status, c.status);
        ASSERT_EQ(part->body.size(), c.size);
        for (size_t i = 0; i < part->body.size(); ++i) {
            ASSERT_EQ(part->body[i], byteAt(c.from + i)) << i;
        }
    }
    EXPECT_TRUE(service.isRunning());
}
