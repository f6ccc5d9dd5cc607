// A TCP proxy between the application and a server (the service stand-in),
// playing the network a person has: latency, a slow uplink or downlink, a
// connection reset after so many bytes of a request or of its reply, a
// stalled connection, a refused one. It runs on a thread of its own, in the
// test's process (or as build/bin/qvideo-netproxy for a run by hand), and
// its rules may change while it runs.
//
// A rule of reset or stall applies to the connections whose request bytes
// contain `match` (every connection when it is empty), from the match on,
// for the first `times` such connections (every one when negative). The
// rates pace each connection on its own; the proxy's socket buffers are
// kept small while a rate holds, so the sender feels the slow link as it
// would a real one instead of filling a large buffer at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace qv::test {

class NetProxy {
public:
    struct Rules {
        double latencySeconds = 0;            // added to every chunk, each way
        int64_t upBytesPerSecond = 0;         // client to server; 0: unlimited
        int64_t downBytesPerSecond = 0;       // server to client; 0: unlimited
        std::string match;                    // which connections the rules below take
        int64_t resetAfterRequestBytes = -1;  // after the match: reset once so many request bytes passed
        int64_t resetAfterReplyBytes = -1;    // after the match: reset once so many reply bytes passed
        bool stall = false;                   // a matched connection moves no byte more, and stays open
        bool refuse = false;                  // every new connection is reset as it comes
        int times = -1;                       // connections the match takes; negative: all

        // The reply of the first connection whose request holds `match` is
        // lost: the server did what was asked, the client sees a reset.
        static Rules replyLostOnce(std::string match) {
            Rules rules;
            rules.match = std::move(match);
            rules.resetAfterReplyBytes = 0;
            rules.times = 1;
            return rules;
        }
    };

    // Listens on the loopback interface (on a free port for 0) and forwards
    // each connection to the target. Throws std::runtime_error when it
    // cannot listen.
    NetProxy(std::string targetHost, int targetPort, int listenPort = 0);
    ~NetProxy();
    NetProxy(const NetProxy&) = delete;
    NetProxy& operator=(const NetProxy&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string origin() const;

    void setRules(Rules rules);
    Rules rules() const;

    // Connections reset by a rule (refused ones included), and those held
    // by a stall, so far.
    int resets() const { return resets_.load(); }
    int stalls() const { return stalls_.load(); }
    // Bytes of requests the proxy has read from the client so far: what the
    // network took, whether or not it reached the server yet.
    int64_t bytesTakenUp() const { return bytesTakenUp_.load(); }
    // Bytes handed on to the server and to the client so far.
    int64_t bytesUp() const { return bytesUp_.load(); }
    int64_t bytesDown() const { return bytesDown_.load(); }

    // A line on each reset and stall, for a run by hand.
    void setVerbose(bool on) { verbose_ = on; }

private:
    void run();
    void wake();
    // Whether a connection whose request bytes hold the match is taken by
    // the rules (counts it against `times`).
    bool takeMatch();

    std::string targetHost_;
    int targetPort_ = 0;
    int port_ = 0;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    mutable std::mutex mutex_;
    Rules rules_;
    int matchesLeft_ = -1;
    std::string targetAddress_;  // the resolved target, as a sockaddr
    std::atomic<bool> stopping_{false};
    std::atomic<int> resets_{0};
    std::atomic<int> stalls_{0};
    std::atomic<int64_t> bytesTakenUp_{0};
    std::atomic<int64_t> bytesUp_{0};
    std::atomic<int64_t> bytesDown_{0};
    std::atomic<bool> verbose_{false};
    std::thread thread_;
};

}  // namespace qv::test
