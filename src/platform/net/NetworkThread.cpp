/*
 * Drives all transfers from one loop on one thread. Each pass runs the posted work, lets libcurl
 * move data, reports finished transfers, expires idle ones and sleeps until something is due.
 * Other threads share only the work queue and the stop flag, both under the mutex, and reach the
 * transfers by posting work.
 */
#include "platform/net/NetworkThread.h"

#include <curl/curl.h>

#include <algorithm>
#include <vector>

namespace qv {

NetworkThread& NetworkThread::shared() {
    static auto* instance = new NetworkThread();  // never destroyed: lives until the process ends
    return *instance;
}

NetworkThread::NetworkThread() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
}

NetworkThread::~NetworkThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The flag is set before this wake-up so that the loop sees it, and the multi handle is freed
    // only after join, when the loop no longer uses it.
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    thread_.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void NetworkThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        work_.push_back(std::move(work));
    }
    // A wake-up sent while the loop is not polling makes its next poll return at once, so it is
    // not lost.
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void NetworkThread::add(void* easy, std::shared_ptr<NetworkTransfer> transfer) {
    curl_multi_add_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy));
    transfers_[easy] = std::move(transfer);
}

void NetworkThread::remove(void* easy) {
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) return;
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy));
    // The transfer may own the last reference to itself here; release it
    // after the map no longer points at it.
    auto keep = std::move(it->second);
    transfers_.erase(it);
}

void NetworkThread::runPostedWork() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(mutex_);
        work.swap(work_);
    }
    // Runs outside the lock, so an item may call post itself; what it posts runs in the next pass.
    for (auto& item : work) item();
}

void NetworkThread::run() {
    auto* multi = static_cast<CURLM*>(multi_);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        runPostedWork();

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // Copied out now because removing the handle invalidates the message.
            CURL* easy = message->easy_handle;
            CURLcode result = message->data.result;
            auto it = transfers_.find(easy);
            if (it == transfers_.end()) continue;
            // This reference keeps the transfer alive through its callback once remove has dropped
            // the map's.
            auto transfer = it->second;
            remove(easy);
            transfer->transferDone(result);
        }

        auto now = std::chrono::steady_clock::now();
        // Gathered first because remove erases from the map, which must not happen while the loop
        // below walks it.
        std::vector<std::pair<void*, std::shared_ptr<NetworkTransfer>>> expired;
        auto nearest = now + std::chrono::seconds(1);
        for (auto& [easy, transfer] : transfers_) {
            auto deadline = transfer->idleDeadline();
            if (deadline <= now) {
                expired.emplace_back(easy, transfer);
            } else {
                nearest = std::min(nearest, deadline);
            }
        }
        for (auto& [easy, transfer] : expired) {
            remove(easy);
            transfer->transferTimedOut();
        }

        long curlTimeout = -1;
        curl_multi_timeout(multi, &curlTimeout);
        // The cast rounds down, so 250.7 ms becomes 250; the added 1 keeps the poll from ending
        // just before the deadline.
        auto untilDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - now).count() + 1;
        long wait = std::clamp<long>(untilDeadline, 0, 1000);
        if (curlTimeout >= 0) wait = std::min(wait, curlTimeout);
        {
            std::lock_guard lock(mutex_);
            if (!work_.empty() || stopping_) wait = 0;
        }
        // The nearest deadline was worked out before the time-out callbacks, which may have
        // changed the transfers, so the next pass starts at once.
        if (!expired.empty()) wait = 0;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    // Shutting down: drop the transfers without calling them back.
    while (!transfers_.empty()) remove(transfers_.begin()->first);
    // Declared before the lock, so the dropped items are destroyed after the mutex is released and
    // their destructors may call post.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(work_);
}

}  // namespace qv
