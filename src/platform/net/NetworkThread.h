#pragma once
// The HTTP client's network thread: one thread for the process that runs
// every transfer on a libcurl multi handle. Used only inside platform/net.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

class NetworkTransfer {
public:
    virtual ~NetworkTransfer() = default;
    // The transfer ended with the given CURLcode; its handle is already
    // removed from the multi handle.
    virtual void transferDone(int curlCode) = 0;
    // When the transfer fails for lack of activity.
    virtual std::chrono::steady_clock::time_point idleDeadline() const = 0;
    // The idle deadline passed; the handle is already removed.
    virtual void transferTimedOut() = 0;
};

class NetworkThread {
public:
    static NetworkThread& shared();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    // Runs the work on the network thread, in posting order. Any thread.
    void post(std::function<void()> work);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // On the network thread only. easy is a CURL* easy handle.
    void add(void* easy, std::shared_ptr<NetworkTransfer> transfer);
    // Takes the handle out without any call to its transfer.
    void remove(void* easy);

private:
    NetworkThread();
    void run();
    void runPostedWork();

    void* multi_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::map<void*, std::shared_ptr<NetworkTransfer>> transfers_;  // network thread only
    std::thread thread_;
};

}  // namespace qv
