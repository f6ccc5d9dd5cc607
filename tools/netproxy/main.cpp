// qvideo-netproxy --to HOST:PORT [--listen PORT] [--latency-ms N] [--up BYTES/S]
//     [--down BYTES/S] [--match TEXT] [--reset-request N] [--reset-reply N]
//     [--stall] [--refuse] [--times K] [--quiet]
// Forwards every connection to HOST:PORT through the rules of
// tests/support/NetProxy.h, printing the port it listens on and a line for
// each reset or stall, until it is interrupted or terminated.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "support/NetProxy.h"

namespace {

// Returns 2 so that main can pass it straight on as the exit status; a proxy that throws ends with
// 1 instead, which lets a script tell bad arguments from a failed start.
int usage(const char* why) {
    std::fprintf(stderr,
                 "qvideo-netproxy: %s\n"
                 "usage: qvideo-netproxy --to HOST:PORT [--listen PORT] [--latency-ms N] [--up BYTES/S]\n"
                 "       [--down BYTES/S] [--match TEXT] [--reset-request N] [--reset-reply N] [--stall]\n"
                 "       [--refuse] [--times K] [--quiet]\n",
                 why);
    return 2;
}

// Succeeds only when strtoll consumed the whole text: "80" gives 80, "80x" fails because end stops
// at the x, and "" fails because end never moves. A minus sign is accepted, so callers check the
// range, and out is written even on failure.
bool number(const char* text, long long& out) {
    char* end = nullptr;
    out = std::strtoll(text, &end, 10);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host;
    long long targetPort = 0, listenPort = 0;
    qv::test::NetProxy::Rules rules;
    bool quiet = false;
    // The order of the branches matters. Options without a value come first, then the check that a
    // value follows, then the options that take text, because the number test after them would
    // refuse a host or a match text.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        long long value = 0;
        if (option == "--stall") {
            rules.stall = true;
        } else if (option == "--refuse") {
            rules.refuse = true;
        } else if (option == "--quiet") {
            quiet = true;
        } else if (!hasValue) {
            return usage(("a value is missing after " + option).c_str());
        } else if (option == "--to") {
            const std::string target = argv[++i];
            // The last colon splits the target, so a host may hold colons itself: "::1:8080" gives
            // host "::1" and port 8080.
            const auto colon = target.rfind(':');
            if (colon == std::string::npos || !number(target.c_str() + colon + 1, targetPort)) {
                return usage("--to takes HOST:PORT");
            }
            host = target.substr(0, colon);
        } else if (option == "--match") {
            rules.match = argv[++i];
        } else if (!number(argv[++i], value) || value < 0) {
            return usage((option + " takes a whole number of at least 0").c_str());
        } else if (option == "--listen") {
            listenPort = value;
        } else if (option == "--latency-ms") {
            rules.latencySeconds = static_cast<double>(value) / 1000.0;
        } else if (option == "--up") {
            rules.upBytesPerSecond = value;
        } else if (option == "--down") {
            rules.downBytesPerSecond = value;
        } else if (option == "--reset-request") {
            rules.resetAfterRequestBytes = value;
        } else if (option == "--reset-reply") {
            rules.resetAfterReplyBytes = value;
        } else if (option == "--times") {
            rules.times = static_cast<int>(value);
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    if (host.empty()) return usage("--to is needed");

    // The proxy's thread inherits the blocked signals; this thread waits for them.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    // Blocking comes before the proxy exists, and sigwait needs it too: a signal that arrives
    // during the start stays pending until sigwait takes it, instead of ending the process without
    // the summary.
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    try {
        qv::test::NetProxy proxy(host, static_cast<int>(targetPort), static_cast<int>(listenPort));
        proxy.setVerbose(!quiet);
        // The rules are set before the port is printed, so a client that waits for that line meets
        // them from its first connection.
        proxy.setRules(rules);
        std::printf("qvideo-netproxy: listening on 127.0.0.1:%d, forwarding to %s:%lld\n", proxy.port(), host.c_str(),
                    targetPort);
        // Into a pipe stdout is fully buffered, and without the flush a waiting script would not
        // see the port while sigwait blocks.
        std::fflush(stdout);
        int signal = 0;
        sigwait(&endSignals, &signal);
        std::fprintf(stderr, "qvideo-netproxy: %lld bytes up, %lld down, %d resets, %d stalls\n",
                     static_cast<long long>(proxy.bytesUp()), static_cast<long long>(proxy.bytesDown()), proxy.resets(),
                     proxy.stalls());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvideo-netproxy: %s\n", e.what());
        return 1;
    }
    return 0;
}
