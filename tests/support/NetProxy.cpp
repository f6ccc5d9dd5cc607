/*
 * Relays TCP connections from a loopback port to one target address while rules slow, delay,
 * refuse, stall or reset them. A single background thread owns every connection and runs a poll
 * loop: it copies the rules, refills the byte budgets, polls, reads into per-direction queues,
 * writes what is due, accepts newcomers and last removes dead connections. Callers reach that
 * thread through the rules, which a mutex guards, the stop flag and a pipe that cuts its poll
 * short. Reading and writing are separate steps joined by the queues, which is where latency and
 * the drain before a reset take effect.
 */
#include "support/NetProxy.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <stdexcept>
#include <vector>

namespace qv::test {

namespace {

using ProxyClock = std::chrono::steady_clock;

// Bytes read from a socket at once, and kept waiting in one direction
// before the proxy stops reading that way.
constexpr size_t kProxyChunk = 16 * 1024;
constexpr size_t kProxyMaxQueued = 64 * 1024;
// The proxy's socket buffers on a paced side: a slow link holds few bytes.
constexpr int kPacedBuffer = 4 * 1024;
// The receive buffer of connections taken while no uplink rate holds.
constexpr int kUnpacedBuffer = 1 << 20;
// A paced direction reads at least this much at once (so it does not spin
// on single bytes), and saves up at most a tenth of a second of its rate.
constexpr double kMinPacedRead = 1024;
// The longest poll, so new rules and the end are seen soon.
constexpr double kProxyMaxWaitMs = 200;

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void setBuffer(int fd, int option, int size) { setsockopt(fd, SOL_SOCKET, option, &size, sizeof size); }

// Closes with a reset (RST) instead of an orderly end.
void resetAndClose(int fd) {
    if (fd < 0) return;
    // Lingering switched on with a time of zero makes close() drop unsent data and send the reset.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

// The bytes of one read. They may leave once `due` has come, and `offset` marks how many of them a
// partial send has already handed on.
struct ProxyChunk {
    ProxyClock::time_point due;
    std::string bytes;
    size_t offset = 0;
};

// One way through a connection: `up` runs from client to server, `down` back. A source's end is
// first noted in sourceEnded and passed on as shutDown only after the queue is empty, so no queued
// bytes are lost to it.
struct ProxyDirection {
    std::deque<ProxyChunk> queue;
    // Unsent bytes over all chunks; it must rise with each queued read and fall with each send,
    // since wantsRead stops reading by it.
    size_t queued = 0;
    // Bytes this direction may still read under its rate; without a rate it is not consulted.
    double tokens = 0;
    ProxyClock::time_point refilled = ProxyClock::now();
    bool sourceEnded = false;
    bool shutDown = false;
    int64_t sinceMatch = 0;  // bytes counted after the match
    bool resetWhenDrained = false;
};

// A client socket and its partner towards the target. `matched` belongs to the whole connection,
// so a match in the request also starts the count of reply bytes. `dead` only marks it for removal
// at the end of the pass.
struct ProxyConnection {
    int client = -1;
    int server = -1;
    bool connecting = true;
    ProxyDirection up, down;
    std::string tail;  // the request stream's last bytes, to match across reads
    bool matched = false;
    bool stalled = false;
    bool reset = false;
    bool dead = false;
};

// Adds the tokens earned since the last call. At 100000 bytes a second, 50 ms earn 5000 and the
// cap is 10000. At 5000 a tenth of a second would be 500, so the cap is 1024 instead; with less,
// wantsRead would never let a read through.
void refill(ProxyDirection& d, int64_t rate, ProxyClock::time_point now) {
    if (rate <= 0) {
        // The clock moves on even without a rate, so that a rate set later gives no credit for the
        // time before it.
        d.refilled = now;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - d.refilled).count();
    d.refilled = now;
    d.tokens = std::min(d.tokens + seconds * static_cast<double>(rate), std::max(kMinPacedRead, rate / 10.0));
}

// What one direction holds at most: a paced link with a latency has its
// rate times the latency in flight (its bandwidth-delay product) beside
// the reads waiting to go.
size_t maxQueued(int64_t rate, double latencySeconds) {
    if (rate <= 0 || latencySeconds <= 0) return kProxyMaxQueued;
    // With 1000000 bytes a second and 0.1 s of latency this is 65536 + 100000 = 165536 bytes; the
    // fixed limit alone would hold the link below its rate.
    return kProxyMaxQueued + static_cast<size_t>(static_cast<double>(rate) * latencySeconds);
}

// Whether to poll this direction's source for input. The limit is tested before the read, so the
// queue can pass it by up to one read. A full queue leaves the bytes in the socket, which in time
// slows the sender.
bool wantsRead(const ProxyDirection& d, int64_t rate, double latencySeconds, double& waitMs) {
    if (d.sourceEnded || d.resetWhenDrained || d.queued >= maxQueued(rate, latencySeconds)) return false;
    if (rate > 0 && d.tokens < kMinPacedRead) {
        // Shortens the poll to the moment enough tokens are there: with 24 tokens at 10000 bytes a
        // second, 1000 are lacking and the wait is 100 ms.
        waitMs = std::min(waitMs, (kMinPacedRead - d.tokens) * 1000.0 / static_cast<double>(rate));
        return false;
    }
    return true;
}

// Looks at the front chunk only. After the latency rule was lowered a later chunk can fall due
// sooner, but it has to wait its turn to keep the bytes in order.
bool writeDue(const ProxyDirection& d, ProxyClock::time_point now, double& waitMs) {
    if (d.queue.empty()) return false;
    if (d.queue.front().due <= now) return true;
    waitMs = std::min(waitMs, std::chrono::duration<double, std::milli>(d.queue.front().due - now).count());
    return false;
}

}  // namespace

// Resolves the target once, opens the listening socket and the wake pipe, and starts the thread.
// It throws when resolving, listening or making the pipe fails; the destructor does not run then,
// so each failure path closes what is already open.
NetProxy::NetProxy(std::string targetHost, int targetPort, int listenPort)
    : targetHost_(std::move(targetHost)), targetPort_(targetPort) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(targetHost_.c_str(), std::to_string(targetPort_).c_str(), &hints, &found) != 0 || !found) {
        throw std::runtime_error("the proxy cannot resolve " + targetHost_);
    }
    targetAddress_.assign(reinterpret_cast<const char*>(found->ai_addr), found->ai_addrlen);
    freeaddrinfo(found);

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(listenPort));
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 64) != 0) {
        // The error text is taken before close(), which may overwrite errno.
        const std::string why = std::strerror(errno);
        close(listenFd_);
        throw std::runtime_error("the proxy cannot listen: " + why);
    }
    // Asks for the port really bound, because with a listenPort of 0 the system picks one.
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // accept_ takes connections until none is waiting, and on a blocking socket that last call
    // would hang the thread.
    setNonBlocking(listenFd_);
    // Neither end blocks: run() reads the pipe until it is empty, and wake() must not hang on a
    // full one.
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(listenFd_);
        throw std::runtime_error("the proxy cannot make its wake pipe");
    }
    // Started last, since run() uses the sockets, the pipe and the target address from its first
    // pass.
    thread_ = std::thread([this] { run(); });
}

NetProxy::~NetProxy() {
    // The flag is set before the wake, or the thread could wake, see no stop and go back to sleep.
    // The join comes before the closes because the thread polls these descriptors.
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    close(listenFd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
}

std::string NetProxy::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void NetProxy::setRules(Rules rules) {
    // A connection takes its receive buffer, and the window it offers in
    // its first answer, from the listening socket: set there, a slow uplink
    // is slow from the first byte, not after a large window filled at once.
    setBuffer(listenFd_, SO_RCVBUF, rules.upBytesPerSecond > 0 ? kPacedBuffer : kUnpacedBuffer);
    {
        std::lock_guard lock(mutex_);
        // Each call starts the count of matches afresh. It is read before the move that empties
        // `rules`.
        matchesLeft_ = rules.times;
        rules_ = std::move(rules);
    }
    wake();
}

// Returns a copy, so that the thread keeps one consistent set for a whole pass while a test may
// already be setting the next.
NetProxy::Rules NetProxy::rules() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

// Uses up one of the allowed matches. With `times` 2, two connections match and a third is relayed
// without its reset or stall; a negative number is never counted down and so sets no limit.
bool NetProxy::takeMatch() {
    std::lock_guard lock(mutex_);
    if (matchesLeft_ == 0) return false;
    if (matchesLeft_ > 0) --matchesLeft_;
    return true;
}

// The byte only has to make the pipe readable. When the pipe is full the write fails, which does
// no harm as the poll then returns anyway.
void NetProxy::wake() {
    char byte = 1;
    [[maybe_unused]] auto written = write(wakePipe_[1], &byte, 1);
}

void NetProxy::run() {
    std::list<ProxyConnection> connections;
    std::vector<pollfd> fds;
    // owners[i] belongs to fds[i + 2], after the listening socket and the wake pipe. The pointers
    // hold for one pass: connections are erased only after their last use, and the list is rebuilt
    // next time.
    std::vector<std::pair<ProxyConnection*, bool>> owners;  // (connection, is the server side)
    char buffer[kProxyChunk];

    auto say = [this](const char* what, const ProxyConnection& c) {
        if (verbose_) std::fprintf(stderr, "qvideo-netproxy: %s (connection %d)\n", what, c.client);
    };
    auto resetConnection = [&](ProxyConnection& c) {
        // Logged first, because the message names the connection by its client descriptor, which
        // is -1 further down.
        say("reset", c);
        // Counted before the peers can see it: a test that saw its request
        // fail reads the count at once.
        ++resets_;
        resetAndClose(c.client);
        resetAndClose(c.server);
        c.client = c.server = -1;
        c.reset = c.dead = true;
    };

    // Reads what the pace allows from one side into the other's queue,
    // applying the match and the rules of reset and stall.
    auto readSide = [&](ProxyConnection& c, bool isUp, const Rules& rules, ProxyClock::time_point now) {
        ProxyDirection& d = isUp ? c.up : c.down;
        const int64_t rate = isUp ? rules.upBytesPerSecond : rules.downBytesPerSecond;
        size_t want = kProxyChunk;
        if (rate > 0) want = std::min(want, static_cast<size_t>(d.tokens));
        // A read of zero bytes returns 0, which would be taken for the end of the stream below.
        if (want == 0) return;
        const ssize_t n = read(isUp ? c.client : c.server, buffer, want);
        if (n == 0) {
            d.sourceEnded = true;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
            return;
        }
        if (rate > 0) d.tokens -= static_cast<double>(n);
        // Counted when taken from the client, while bytesUp_ counts when sent to the server; the
        // two differ by what is queued or was dropped.
        if (isUp) bytesTakenUp_ += n;
        std::string data(buffer, static_cast<size_t>(n));
        size_t counted = data.size();  // of these bytes, those after the match
        if (isUp && !c.matched) {
            // The tail of earlier reads goes in front, so a match split over two reads is found.
            // An empty match fits the first bytes the client sends.
            const std::string seen = c.tail + data;
            const size_t at = rules.match.empty() ? 0 : seen.find(rules.match);
            // The search comes first, so that takeMatch uses up a match only when there is one.
            if (at != std::string::npos && takeMatch()) {
                c.matched = true;
                // Counts from the match's first byte, or from the start of this read if the match
                // began earlier. With match "/b", tail "T " and data "/a/b HTTP", `at` is 4, so 2
                // of the 9 bytes lie before it and 7 count.
                counted = data.size() - std::min(data.size(), at > c.tail.size() ? at - c.tail.size() : 0);
                // A stall drops the bytes just read, and what is already queued stays unsent,
                // since the write step skips stalled connections.
                if (rules.stall) {
                    // The client waits on; the server, which would end the
                    // quiet connection after its own idle time, is let go.
                    c.stalled = true;
                    ++stalls_;
                    say("stalled", c);
                    close(c.server);
                    c.server = -1;
                    return;
                }
            } else {
                counted = 0;
            }
            const size_t keep = std::max<size_t>(rules.match.size(), 1);
            c.tail = seen.size() > keep ? seen.substr(seen.size() - keep) : seen;
        } else if (!c.matched) {
            counted = 0;
        }
        if (c.matched) {
            const int64_t limit = isUp ? rules.resetAfterRequestBytes : rules.resetAfterReplyBytes;
            // A negative limit means no reset. With limit 1000, 900 bytes counted before and 300
            // of this read's 500 counted, the first 200 + 100 bytes stay and the rest is cut.
            // Exactly 1000 bytes still pass; the next one brings the reset.
            if (limit >= 0 && d.sinceMatch + static_cast<int64_t>(counted) > limit) {
                const size_t before = data.size() - counted;
                data.resize(before + static_cast<size_t>(std::max<int64_t>(0, limit - d.sinceMatch)));
                d.resetWhenDrained = true;
            }
            d.sinceMatch += static_cast<int64_t>(counted);
        }
        // The cut may leave nothing to queue; the pending reset is still carried out by writeSide.
        if (data.empty()) return;
        d.queued += data.size();
        d.queue.push_back({now + std::chrono::duration_cast<ProxyClock::duration>(
                                     std::chrono::duration<double>(rules.latencySeconds)),
                           std::move(data)});
    };

    // Hands on what is due; ends or resets the direction once it drained.
    auto writeSide = [&](ProxyConnection& c, bool isUp, ProxyClock::time_point now) {
        ProxyDirection& d = isUp ? c.up : c.down;
        const int to = isUp ? c.server : c.client;
        while (!d.queue.empty() && d.queue.front().due <= now) {
            ProxyChunk& chunk = d.queue.front();
            // MSG_NOSIGNAL turns a write to a closed peer into an error here; without it SIGPIPE
            // could end the whole test process.
            const ssize_t n =
                send(to, chunk.bytes.data() + chunk.offset, chunk.bytes.size() - chunk.offset, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
                return;
            }
            chunk.offset += static_cast<size_t>(n);
            d.queued -= static_cast<size_t>(n);
            (isUp ? bytesUp_ : bytesDown_) += n;
            // A partial send means the socket's buffer is full; the rest waits for a later pass.
            if (chunk.offset < chunk.bytes.size()) return;
            d.queue.pop_front();
        }
        if (!d.queue.empty()) return;
        // A planned reset goes before an orderly end, so a source that has also ended does not
        // turn it into a normal close.
        if (d.resetWhenDrained) {
            resetConnection(c);
        } else if (d.sourceEnded && !d.shutDown) {
            // Closes only this way of the connection: a client that has finished its request can
            // still receive the reply.
            shutdown(to, SHUT_WR);
            d.shutDown = true;
        }
    };

    auto accept_ = [&](const Rules& rules) {
        for (;;) {
            const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) return;
            // The system has already completed the handshake, so the client sees its connection
            // made and then reset.
            if (rules.refuse) {
                ++resets_;
                resetAndClose(client);
                if (verbose_) std::fprintf(stderr, "qvideo-netproxy: refused a connection\n");
                continue;
            }
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // The buffers are set before connect(), because the receive window is agreed while the
            // connection is set up. They follow the rules at this moment; later rules leave them
            // as they are.
            if (rules.upBytesPerSecond > 0) setBuffer(server, SO_SNDBUF, kPacedBuffer);
            if (rules.downBytesPerSecond > 0) {
                setBuffer(server, SO_RCVBUF, kPacedBuffer);
                setBuffer(client, SO_SNDBUF, kPacedBuffer);
            }
            const auto* target = reinterpret_cast<const sockaddr*>(targetAddress_.data());
            // A non-blocking connect normally reports EINPROGRESS; its outcome is read in the main
            // loop once the socket becomes writable.
            if (connect(server, target, static_cast<socklen_t>(targetAddress_.size())) != 0 && errno != EINPROGRESS) {
                resetAndClose(client);
                close(server);
                continue;
            }
            ProxyConnection& c = connections.emplace_back();
            c.client = client;
            c.server = server;
        }
    };

    while (!stopping_) {
        const Rules rules = this->rules();
        auto now = ProxyClock::now();
        double waitMs = kProxyMaxWaitMs;
        fds.clear();
        owners.clear();
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({wakePipe_[0], POLLIN, 0});
        for (auto& c : connections) {
            refill(c.up, rules.upBytesPerSecond, now);
            refill(c.down, rules.downBytesPerSecond, now);
            short clientEvents = 0, serverEvents = 0;
            if (c.stalled) {
                // Nothing moves; only the client's end is noticed.
                clientEvents = POLLRDHUP;
            } else if (c.connecting) {
                serverEvents = POLLOUT;
            } else {
                if (wantsRead(c.up, rules.upBytesPerSecond, rules.latencySeconds, waitMs)) clientEvents |= POLLIN;
                if (wantsRead(c.down, rules.downBytesPerSecond, rules.latencySeconds, waitMs)) serverEvents |= POLLIN;
                if (writeDue(c.up, now, waitMs)) serverEvents |= POLLOUT;
                if (writeDue(c.down, now, waitMs)) clientEvents |= POLLOUT;
            }
            // poll reports hang-ups and errors even when no events are asked for, so a side with
            // nothing to wait for could make the loop spin. A descriptor of -1 is skipped by poll
            // and still keeps the index in step with `owners`.
            fds.push_back({clientEvents ? c.client : -1, clientEvents, 0});
            owners.emplace_back(&c, false);
            fds.push_back({serverEvents ? c.server : -1, serverEvents, 0});
            owners.emplace_back(&c, true);
        }
        // Rounded up, as a wait of 0.4 ms cut to 0 would make the loop spin until the time is
        // reached.
        poll(fds.data(), fds.size(), static_cast<int>(std::ceil(std::max(0.0, waitMs))));
        if (stopping_) break;
        // Taken again after the sleep, so that chunks which fell due meanwhile leave in this pass.
        now = ProxyClock::now();
        if (fds[1].revents & POLLIN) {
            char drain[64];
            // Emptied completely; a byte left behind would make every following poll return at
            // once.
            while (read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        for (size_t i = 0; i < owners.size(); ++i) {
            auto [c, isServer] = owners[i];
            const short revents = fds[i + 2].revents;
            if (c->dead || fds[i + 2].fd < 0) continue;
            if (c->stalled) {
                if (revents & (POLLRDHUP | POLLHUP | POLLERR)) c->dead = true;
                continue;
            }
            if (isServer && c->connecting) {
                if (!(revents & (POLLOUT | POLLERR | POLLHUP))) continue;
                int error = 0;
                socklen_t length = sizeof error;
                // Becoming writable only says that the attempt is over; SO_ERROR tells whether it
                // succeeded.
                getsockopt(c->server, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    // The client gets a reset when the target cannot be reached. `reset` stays
                    // false, so the clean-up below still closes the server socket.
                    resetAndClose(c->client);
                    c->client = -1;
                    c->dead = true;
                } else {
                    c->connecting = false;
                }
                continue;
            }
            if (revents & POLLIN) readSide(*c, !isServer, rules, now);
            if (c->dead || c->stalled) continue;
            if (revents & (POLLERR | POLLNVAL)) {
                c->dead = true;
                continue;
            }
            if ((revents & POLLHUP) && !(revents & POLLIN)) {
                (isServer ? c->down : c->up).sourceEnded = true;
            }
        }
        for (auto& c : connections) {
            if (c.dead || c.stalled || c.connecting) continue;
            // Tried without looking at POLLOUT, as the sockets do not block: bytes read just now
            // without latency go out in the same pass.
            writeSide(c, true, now);
            // The first call may have reset the connection and closed both sockets.
            if (!c.dead) writeSide(c, false, now);
            if (!c.dead && c.up.shutDown && c.down.shutDown) c.dead = true;
        }
        // Comes after the loops over existing connections, so a new one is first polled in the
        // next pass, with its connect still pending.
        if (fds[0].revents & POLLIN) accept_(rules);
        for (auto it = connections.begin(); it != connections.end();) {
            if (!it->dead) {
                ++it;
                continue;
            }
            // resetConnection has already closed both sockets of a reset connection.
            if (!it->reset) {
                if (it->client >= 0) close(it->client);
                if (it->server >= 0) close(it->server);
            }
            it = connections.erase(it);
        }
    }
    // On stopping, open connections are closed at once and whatever they still had queued is
    // dropped.
    for (auto& c : connections) {
        if (c.client >= 0) close(c.client);
        if (c.server >= 0) close(c.server);
    }
}

}  // namespace qv::test
