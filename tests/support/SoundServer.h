#pragma once
// A PulseAudio server of a test's own, on a null sink, with its socket in a
// folder of the test's (no system-wide server is touched), and recordings of
// what reaches its sink: what the application played, as a listener at the
// desktop would hear it.
#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::test {

class SoundServer {
public:
    // Starts the server in `folder` (made when missing); error() says why
    // it could not.
    explicit SoundServer(const std::string& folder);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    const std::string& error() const { return error_; }
    // The address a client takes (PULSE_SERVER).
    const std::string& address() const { return address_; }
    // Points this process's sound at the server: SDL's PulseAudio driver,
    // through PULSE_SERVER. Left so after the object: sound still on its way
    // to the device then finds no server and plays into the null output,
    // rather than into whatever device the machine has.
    void useInThisProcess();

    // Kills the server (its clients see it gone), and starts it again on
    // the same socket; start() is false with error() set when it fails.
    void kill();
    bool start();
    // Stops (SIGSTOP) and continues (SIGCONT) the server: a server that
    // stalls, its socket open and never answering.
    void pause();
    void resume();

    // Records the sink's monitor (44.1 kHz mono) from now until
    // stopRecording, which returns the samples (-1 .. 1). A recording runs
    // while the server runs; it ends with it. With QV_KEEP_RECORDINGS set
    // to a folder, each recording is copied there as raw float32le mono
    // (TestSuite.Test-N.raw).
    bool startRecording();
    std::vector<float> stopRecording();
    // The seconds recorded so far (what parec has written).
    double recordedSeconds() const;

private:
    std::string folder_;
    std::string address_;
    std::string error_;
    pid_t server_ = -1;
    pid_t recorder_ = -1;
    std::string recording_;
    int recordings_ = 0;
};

// How fully a recording sounds over `seconds` from its first sound: the
// share of each `window` of seconds that is loud (the 2 ms blocks of it
// whose strongest sample is above `threshold`), and the least of them.
struct SoundCoverage {
    double firstSound = -1;  // seconds into the recording; -1: none
    double leastShare = 0;   // the least loud share of a window
    double leastAt = 0;      // where that window starts, in seconds into the recording
    double loudSeconds = 0;  // all loud blocks over the span, in seconds
};
SoundCoverage soundCoverage(const std::vector<float>& samples, double seconds, double window = 0.05,
                            float threshold = 0.02f);
// The seconds of loud blocks in samples [from, to) seconds of the recording.
double loudSeconds(const std::vector<float>& samples, double from, double to, float threshold = 0.02f);

}  // namespace qv::test
