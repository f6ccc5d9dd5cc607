// upload_bench [--mbit N] [--delay-ms N] [--mb N]
//
// The rate at which the application's HTTP client uploads a multipart body
// (a clip's upload) over a link of N Mbit/s whose round trip takes the
// delay (default 50 Mbit/s, 100 ms, a 32 MB body): the tests' proxy paces
// the uplink and delays every byte by half the round trip each way, in
// front of a sink on loopback that reads the body and answers. Prints the
// rate from the request's start to its answer, and from its first
// progress report to its last (the body's own transfer), in Mbit/s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/MultipartFormData.h"
#include "support/NetProxy.h"

namespace {

// A loopback server that reads each request's body and answers 200.
class Sink {
public:
    Sink() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0) std::abort();
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Sink() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void serve() {
        for (;;) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::thread([client] { answer(client); }).detach();
        }
    }
    static void answer(int client) {
        std::string head;
        char buffer[65536];
        for (;;) {
            size_t end;
            while ((end = head.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    close(client);
                    return;
                }
                head.append(buffer, static_cast<size_t>(n));
            }
            std::string lower = head.substr(0, end);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            long long length = 0;
            if (auto at = lower.find("content-length:"); at != std::string::npos)
                length = std::atoll(lower.c_str() + at + 15);
            if (lower.find("expect: 100-continue") != std::string::npos)
                send(client, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
            long long have = static_cast<long long>(head.size() - end - 4);
            while (have < length) {
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    close(client);
                    return;
                }
                have += n;
            }
            head = head.substr(0, 0);  // no pipelining
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
            send(client, reply, sizeof reply - 1, MSG_NOSIGNAL);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    double mbit = 50, delayMs = 100, mb = 32;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const double value = std::atof(argv[i + 1]);
        if (option == "--mbit") mbit = value;
        else if (option == "--delay-ms") delayMs = value;
        else if (option == "--mb") mb = value;
        else {
            std::fprintf(stderr, "usage: upload_bench [--mbit N] [--delay-ms N] [--mb N]\n");
            return 2;
        }
    }
    Sink sink;
    qv::test::NetProxy proxy("127.0.0.1", sink.port());
    qv::test::NetProxy::Rules rules;
    rules.upBytesPerSecond = static_cast<int64_t>(mbit * 1e6 / 8);
    rules.latencySeconds = delayMs / 2000.0;
    proxy.setRules(rules);

    qv::HttpClient client;
    client.setTimeoutInterval(600);
    qv::MultipartFormData form;
    const size_t bytes = static_cast<size_t>(mb * 1e6);
    form.appendFile("video", "0.mp4", "video/mp4", std::string(bytes, 'v'));
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> firstReport, lastReport;
    bool finished = false, ok = false;
    const auto start = Clock::now();
    client.POSTMultipart(
        proxy.origin() + "/sink", {}, form,
        [&](const qv::HttpResult& result) {
            ok = result.succeeded();
            finished = true;
        },
        [&](const qv::TransferProgress&) {
            if (!firstReport) firstReport = Clock::now();
            lastReport = Clock::now();
        });
    qv::RunLoop::main().runUntil([&] { return finished; }, 600);
    const double whole = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "the upload failed\n");
        return 1;
    }
    const double body =
        firstReport && lastReport ? std::chrono::duration<double>(*lastReport - *firstReport).count() : 0;
    std::printf("link %.0f Mbit/s, round trip %.0f ms, body %.1f MB\n", mbit, delayMs, bytes / 1e6);
    std::printf("upload_mbit_s %.1f (start to answer, %.2f s)\n", bytes * 8 / whole / 1e6, whole);
    if (body > 0) std::printf("body_mbit_s %.1f (first to last progress, %.2f s)\n", bytes * 8 / body / 1e6, body);
    std::printf("proxy_took_mb %.1f\n", proxy.bytesTakenUp() / 1e6);
    return 0;
}
