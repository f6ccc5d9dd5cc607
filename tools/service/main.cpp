// qvideo-service --port PORT --data DIR [--demo [--scale N]] [--log FILE]
//
// The local stand-in of the video service (paths under /snsvideo/), the store
// lookup (/lookup) and the statistics collector (/dap/recvdata.da), on
// 127.0.0.1. Port 0 takes a free port. The first line printed is
// "listening on http://127.0.0.1:PORT", the second the SMS code that signs
// in every phone number. With --log every request is appended
// to FILE as one JSON line; --demo seeds users, projects and clips once, and
// --scale N adds N users with a diary each, N comments on one clip, N
// messages and N follows each way for the demo user (see seedScale).
#include "MessengerPlatform.h"
#include "Neighbours.h"
#include "OutsideSharing.h"
#include "ServiceDatabase.h"
#include "ServiceServer.h"
#include "VideoService.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <csignal>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

void usage(std::ostream& out = std::cerr) {
    out << "usage: qvideo-service --port PORT --data DIR [--demo [--scale N]] [--log FILE] | --version\n"
           "  --demo     seeds users, projects and clips for every screen, once per data folder\n"
           "  --scale N  with --demo, also N users with a public diary of one clip each, N comments\n"
           "             on the demo's much-commented clip, N comment messages to the demo user\n"
           "             13800000001 and N users it follows and N who follow it (once per folder)\n";
}

}  // namespace

int main(int argc, char** argv) {
    // A test that starts the stand-in names itself here: the stand-in ends
    // with it, also when the test dies, instead of holding the test runner's
    // output open.
    if (const char* parent = std::getenv("QVIDEO_SERVICE_PARENT")) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != std::atoi(parent)) return 1;  // already gone
    }
    int port = -1;
    std::string data;
    std::string log;
    bool demo = false;
    long scale = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--port") {
            const char* v = value();
            char* end = nullptr;
            long p = v ? std::strtol(v, &end, 10) : -1;
            if (!v || *end != '\0' || p < 0 || p > 65535) {
                std::cerr << "qvideo-service: --port needs a number from 0 to 65535\n";
                return 2;
            }
            port = static_cast<int>(p);
        } else if (arg == "--data") {
            const char* v = value();
            if (!v || !*v) {
                std::cerr << "qvideo-service: --data needs a folder\n";
                return 2;
            }
            data = v;
        } else if (arg == "--log") {
            const char* v = value();
            if (!v || !*v) {
                std::cerr << "qvideo-service: --log needs a file\n";
                return 2;
            }
            log = v;
        } else if (arg == "--demo") {
            demo = true;
        } else if (arg == "--scale") {
            const char* v = value();
            char* end = nullptr;
            scale = v ? std::strtol(v, &end, 10) : -1;
            if (!v || *end != '\0' || scale < 1 || scale > 1000000) {
                std::cerr << "qvideo-service: --scale needs a number from 1 to 1000000\n";
                return 2;
            }
        } else if (arg == "--help") {
            usage(std::cout);
            return 0;
        } else if (arg == "--version") {
            std::cout << "qvideo-service " << QV_VERSION << "\n";
            return 0;
        } else {
            std::cerr << "qvideo-service: unknown argument " << arg << "\n";
            usage();
            return 2;
        }
    }
    if (port < 0 || data.empty()) {
        usage();
        return 2;
    }
    if (scale > 0 && !demo) {
        std::cerr << "qvideo-service: --scale grows the demo content: give --demo too\n";
        return 2;
    }
    try {
        std::filesystem::create_directories(data);
        qv::service::ServiceDatabase db((std::filesystem::path(data) / "service.sqlite").string());
        qv::service::ServiceServer server(log);
        int bound = server.bind(port);
        if (bound <= 0) {
            std::cerr << "qvideo-service: cannot listen on 127.0.0.1:" << port << "\n";
            return 1;
        }
        qv::service::VideoService service(db, data, server.origin());
        if (demo) {
            std::string error;
            if (!service.seedDemo(error)) {
                std::cerr << "qvideo-service: demo content: " << error << "\n";
                return 1;
            }
            if (scale > 0 && !service.seedScale(scale, error)) {
                std::cerr << "qvideo-service: grown content: " << error << "\n";
                return 1;
            }
        }
        service.install(server);
        qv::service::installStoreLookup(server);
        qv::service::installStatisticsCollector(server, data);
        qv::service::installTokenRevocation(server);
        qv::service::installMessengerPlatform(server, db, data);
        qv::service::installOutsideSharing(server, db, data);

        // SIGINT and SIGTERM go to one waiting thread, which stops the
        // listener; it keeps asking until the listener has really ended, as
        // a signal may come before the listener has started.
        // A client that goes away mid-reply must not end the stand-in: the
        // HTTP library writes with plain send(), so a closed socket would
        // otherwise raise SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::atomic<bool> finished{false};
        std::thread waiter([&] {
            int signal = 0;
            sigwait(&signals, &signal);
            while (!finished) {
                server.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::printf("listening on %s\n", server.origin().c_str());
        // Said where a person signing in with a phone number looks (the
        // terminal, or the output file of the demo run).
        std::printf("SMS code for every phone number: %s (短信验证码：%s)\n", qv::service::VideoService::kSmsCode,
                    qv::service::VideoService::kSmsCode);
        std::fflush(stdout);
        bool ok = server.run();
        finished = true;
        kill(getpid(), SIGTERM);
        waiter.join();
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "qvideo-service: " << e.what() << "\n";
        return 1;
    }
}
