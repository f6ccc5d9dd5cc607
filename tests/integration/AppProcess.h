// Starts the application binary as a person would, against a service
// stand-in, and waits for it to end.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestPaths.h"

namespace qv::test {

struct AppExit {
    int status = -1;  // the exit status, or 128 plus the signal that ended it
    std::string err;  // what it wrote to stderr
};

// Starts the application with the arguments, QVIDEO_SERVICE set to the
// service, its stderr kept in errPath, and returns its process id. Without
// a display it runs with none in its environment; with one, in a window
// there (no other window system or SDL choice inherited). `env` is set last.
inline pid_t startQvideo(const std::vector<std::string>& args, const std::string& service,
                         const std::filesystem::path& errPath, const std::string& display = "",
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QVIDEO_SERVICE", service.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
        if (display.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", display.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (!freopen(errPath.c_str(), "w", stderr)) _exit(127);
        std::vector<char*> argv;
        std::string binary = qv::test::buildDir() + "/bin/qvideo";
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the application started by startQvideo to end, at most
// `seconds`: one still running then is killed, and its exit says so. The
// bound only stops a hang: a tour takes four minutes on two busy cores.
inline AppExit waitQvideo(pid_t pid, const std::filesystem::path& errPath, double seconds = 600) {
    AppExit exit;
    int status = 0;
    bool ended = false;
    for (double waited = 0; waited < seconds; waited += 0.05) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            ended = true;
            break;
        }
        usleep(50 * 1000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    exit.err = text.str();
    if (!ended) exit.err += "\n[the application had not ended after " + std::to_string(seconds) + " s and was killed]";
    return exit;
}

// Runs the application as startQvideo starts it and waits for it to end.
inline AppExit runQvideo(const std::vector<std::string>& args, const std::string& service,
                         const std::filesystem::path& errPath, const std::string& display = "",
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return waitQvideo(startQvideo(args, service, errPath, display, env), errPath);
}

}  // namespace qv::test
