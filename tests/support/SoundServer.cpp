/*
 * Runs a private PulseAudio server with a null sink, records what is played into it, and measures
 * where the recording holds sound. Server, probe and recorder are child processes started by
 * spawn() and collected by reap(), with their files and logs in one folder. start() returns once
 * the server answers, and startRecording() needs that running server. stopRecording() ends the
 * recorder and gives the samples, which soundCoverage() and loudSeconds() then judge in blocks of
 * about 2 ms.
 */
#include "support/SoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace qv::test {

namespace {

// The sink's and parec's arguments below spell out the same 44100. All must agree, or the times
// computed from samples and file sizes are off.
constexpr int kRate = 44100;

// Runs `argv` with `env` added, its output into `log`; the child's id, or -1.
// Everything the child needs is made before the fork: the child of a process
// with threads only opens files and starts the program.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name is compared together with its "=", so an added HOME replaces the inherited HOME
        // but not a variable whose name merely starts that way.
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(env.begin(), env.end(),
                                          [&](const std::string& mine) { return mine.rfind(name + "=", 0) == 0; });
        if (!replaced) environment.push_back(entry);
    }
    // Filled only after `environment` is complete, since a later push_back could move the strings
    // these pointers lead to.
    std::vector<char*> envp, args;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Opened for appending, so the many pactl probes of one start add to their log instead of
    // wiping each other's output.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, STDIN_FILENO);
    execvpe(args[0], args.data(), envp.data());
    // Reached only when the program could not be started. _exit skips the exit handlers and stream
    // buffers copied from the parent, and start() reads 127 as a missing program.
    _exit(127);
}

// Waits for a child, at most `seconds`; its exit status, or -1 while it runs.
int reap(pid_t pid, double seconds) {
    // The child is looked at before the deadline, so 0 seconds makes a single check without
    // waiting. A clean exit gives 0, which callers must tell apart from -1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether each 2 ms block of the samples holds a sample above the threshold.
std::vector<bool> loudBlocks(const std::vector<float>& samples, float threshold, size_t block) {
    // Whole blocks only: the division drops the samples left over at the end.
    std::vector<bool> loud(samples.size() / block);
    for (size_t b = 0; b < loud.size(); ++b) {
        float peak = 0;
        for (size_t i = b * block; i < (b + 1) * block; ++i) peak = std::max(peak, std::fabs(samples[i]));
        loud[b] = peak > threshold;
    }
    return loud;
}

}  // namespace

// A failed start does not throw; it leaves its reason in error_. The folders and the address must
// be in place before start(), which hands them to the server and its probe.
SoundServer::SoundServer(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_ + "/home");
    std::filesystem::create_directories(folder_ + "/run");
    std::filesystem::create_directories(folder_ + "/state");
    address_ = "unix:" + folder_ + "/native";
    start();
}

SoundServer::~SoundServer() {
    // The recorder is a client of the server, so it is ended while the server still exists.
    if (recorder_ > 0) stopRecording();
    kill();
}

// Both variables are read when audio is opened, so this has to be called before the application
// under test does that.
void SoundServer::useInThisProcess() {
    setenv("PULSE_SERVER", address_.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
}

// Can be called again after kill(): the new server listens at the same address, so the environment
// set by useInThisProcess() stays valid. With a server already there, even a paused one, it
// returns true at once.
bool SoundServer::start() {
    if (server_ > 0) return true;
    error_.clear();
    const std::string socket = folder_ + "/native";
    // A killed server leaves its socket file behind; it is cleared before the next one binds the
    // same path.
    unlink(socket.c_str());
    const std::vector<std::string> env = {"HOME=" + folder_ + "/home", "XDG_RUNTIME_DIR=" + folder_ + "/run",
                                          "PULSE_RUNTIME_PATH=" + folder_ + "/run",
                                          "PULSE_STATE_PATH=" + folder_ + "/state"};
    // As root, PulseAudio runs for the one user only when told so; -n: no
    // configured modules, only the null sink and the socket of its own.
    server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                     "--use-pid-file=false", "--realtime=false", "--high-priority=false", "--log-target=stderr",
                     "--load=module-null-sink sink_name=qvtest rate=44100 channels=2",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                    env, folder_ + "/pulseaudio.log");
    if (server_ < 0) {
        error_ = "cannot start pulseaudio";
        return false;
    }
    // It answers once `pactl info` reaches it (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The server ended by itself and is reaped by this very call, so its id is forgotten at
        // once and never signalled later.
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            const bool missing = WIFEXITED(status) && WEXITSTATUS(status) == 127;
            error_ = missing ? "pulseaudio did not start (is the pulseaudio package installed? "
                               "scripts/install-deps installs it)"
                             : "pulseaudio did not start: " + readAll(folder_ + "/pulseaudio.log");
            return false;
        }
        const pid_t probe = spawn({"pactl", "--server=" + address_, "info"}, {}, folder_ + "/pactl.log");
        const int status2 = probe > 0 ? reap(probe, 10) : -1;
        // A probe that hangs is killed and then reaped, so it neither lingers nor stays behind as
        // a zombie.
        if (probe > 0 && status2 == -1) {
            ::kill(probe, SIGKILL);
            reap(probe, 10);
        }
        if (status2 != -1 && WIFEXITED(status2)) {
            // 0 means the server answered and 127 that pactl could not be run. Other exit codes
            // mean not ready yet, and the loop tries again after a short sleep.
            if (WEXITSTATUS(status2) == 0) return true;
            if (WEXITSTATUS(status2) == 127) {
                error_ =
                    "pactl is missing (is the pulseaudio-utils package installed? scripts/install-deps "
                    "installs it)";
                kill();
                return false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "pulseaudio did not answer within 30 s: " + readAll(folder_ + "/pulseaudio.log");
    kill();
    return false;
}

// The signals are sent with ::kill because this method hides the system call of the same name.
// Waiting for the end before forgetting the id lets a following start() begin with the old server
// gone.
void SoundServer::kill() {
    if (server_ <= 0) return;
    ::kill(server_, SIGCONT);
    ::kill(server_, SIGKILL);
    reap(server_, 30);
    server_ = -1;
}

// SIGSTOP freezes the server without closing its connections: clients see one that has stopped
// answering, not one that has gone.
void SoundServer::pause() {
    if (server_ > 0) ::kill(server_, SIGSTOP);
}

void SoundServer::resume() {
    if (server_ > 0) ::kill(server_, SIGCONT);
}

bool SoundServer::startRecording() {
    if (recorder_ > 0 || server_ <= 0) return false;
    // Each recording gets a file of its own, so the size check below sees only new samples and
    // older recordings stay in the folder.
    recording_ = folder_ + "/recording-" + std::to_string(++recordings_) + ".raw";
    recorder_ = spawn({"parec", "--server=" + address_, "--device=qvtest.monitor", "--rate=44100", "--channels=1",
                       "--format=float32le", "--raw", "--latency-msec=10", recording_},
                      {}, folder_ + "/parec.log");
    if (recorder_ < 0) return false;
    // It records once samples reach its file (the null sink's monitor gives
    // silence while nothing plays), bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (recordedSeconds() > 0) return true;
        // Waiting 0 seconds only asks whether parec has already ended, in which case no samples
        // will come.
        if (reap(recorder_, 0) != -1) {
            recorder_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

double SoundServer::recordedSeconds() const {
    struct stat st {};
    if (recording_.empty() || stat(recording_.c_str(), &st) != 0) return 0;
    // One channel of four-byte floats: 176400 bytes are 44100 samples, or 1 second.
    return static_cast<double>(st.st_size) / sizeof(float) / kRate;
}

// Without a running recorder it skips the signals and reads the latest file again.
std::vector<float> SoundServer::stopRecording() {
    if (recorder_ > 0) {
        ::kill(recorder_, SIGINT);
        // The file is read only after parec has gone, so it no longer grows while being copied and
        // loaded. SIGINT gives it up to ten seconds to end by itself.
        if (reap(recorder_, 10) == -1) {
            ::kill(recorder_, SIGKILL);
            reap(recorder_, 10);
        }
        recorder_ = -1;
    }
    // QV_KEEP_RECORDINGS names a folder the recordings are copied into, to
    // be listened to or analysed after the test.
    if (const char* keep = std::getenv("QV_KEEP_RECORDINGS"); keep && *keep) {
        // Outside a running test there is no test info, and the copy is called "recording". Inside
        // one it is named like "Suite.Name-2.raw" for the second recording.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "recording";
        std::error_code ignored;
        std::filesystem::create_directories(keep, ignored);
        // Errors go into `ignored`: a copy that fails must not fail the test.
        std::filesystem::copy_file(recording_,
                                   std::string(keep) + "/" + name + "-" + std::to_string(recordings_) + ".raw",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    std::ifstream in(recording_, std::ios::binary);
    std::vector<float> samples;
    // The raw bytes are taken as floats directly, which fits parec's float32le on a little-endian
    // machine. An incomplete sample at the end fails the read and is dropped.
    float sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    return samples;
}

// Starts at the first loud block, looks at most `seconds` further, and slides a window over that
// stretch to find where the smallest share of blocks is loud. A gap in playback shows as a low
// leastShare, with leastAt telling where its window begins, counted from the start of the
// recording. Silence throughout returns the result with its defaults.
SoundCoverage soundCoverage(const std::vector<float>& samples, double seconds, double window, float threshold) {
    // Integer division makes this 88 samples, slightly less than 2 ms, so block 100 starts at 8800
    // / 44100, about 0.1995 s.
    const size_t block = kRate / 500;  // 2 ms
    const std::vector<bool> loud = loudBlocks(samples, threshold, block);
    SoundCoverage coverage;
    const auto first = std::find(loud.begin(), loud.end(), true);
    if (first == loud.end()) return coverage;
    const size_t start = static_cast<size_t>(first - loud.begin());
    coverage.firstSound = static_cast<double>(start * block) / kRate;
    // Rounded, so that 0.1 s is 50 blocks despite floating-point error, and at least 1, as the
    // share is divided by it.
    const size_t perWindow = std::max<size_t>(1, static_cast<size_t>(std::lround(window * 500)));
    // Cut to the recording's length. With the first sound in block 100 and 1 second asked for, the
    // stretch is blocks 100 to 599.
    const size_t end = std::min(loud.size(), start + static_cast<size_t>(std::lround(seconds * 500)));
    // The search below only lowers this value, so it starts at 1. A stretch too short for a single
    // window gets 0 instead, so that it cannot pass for unbroken sound.
    coverage.leastShare = end >= start + perWindow ? 1.0 : 0.0;
    coverage.leastAt = coverage.firstSound;
    size_t loudCount = 0;
    for (size_t b = start; b < end; ++b) loudCount += loud[b];
    coverage.loudSeconds = loudCount * 0.002;
    // Moves one block at a time and takes only windows that fit whole: for blocks 100 to 599 and a
    // window of 50, the last begins at 550. With 40 of its 50 blocks loud, a window's share is
    // 0.8.
    for (size_t w = start; w + perWindow <= end; ++w) {
        const auto count = std::count(loud.begin() + w, loud.begin() + w + perWindow, true);
        const double share = static_cast<double>(count) / perWindow;
        // Strictly less, so the earliest of equally poor windows is the one reported.
        if (share < coverage.leastShare) {
            coverage.leastShare = share;
            coverage.leastAt = static_cast<double>(w * block) / kRate;
        }
    }
    return coverage;
}

double loudSeconds(const std::vector<float>& samples, double from, double to, float threshold) {
    const size_t block = kRate / 500;
    const std::vector<bool> loud = loudBlocks(samples, threshold, block);
    const size_t a = std::min(loud.size(), static_cast<size_t>(std::max(0.0, from) * 500));
    const size_t b = std::min(loud.size(), static_cast<size_t>(std::max(0.0, to) * 500));
    return a < b ? std::count(loud.begin() + a, loud.begin() + b, true) * 0.002 : 0.0;
}

}  // namespace qv::test
