/*
 * Keeps the movie downloads in a list ordered by when each was first started, with one of them
 * marked as current. A request makes its job current, whether found in the list or newly made.
 * Jobs report back through undateDownloadProgress and downloadFinished, which compare the sender
 * with the current job before telling the delegate. A finished or cancelled job leaves the list
 * through drop.
 */
#include "app/publishing/QVDownloadManager.h"

#include <algorithm>

#include "platform/base/MainQueue.h"

namespace qv {

std::shared_ptr<QVDownloadManager> QVDownloadManager::shareInstance() {
    static const auto* instance =
        new std::shared_ptr<QVDownloadManager>(create());  // never destroyed: lives until the process ends
    return *instance;
}

std::shared_ptr<QVDownloadManager> QVDownloadManager::create() {
    return std::shared_ptr<QVDownloadManager>(new QVDownloadManager());
}

void QVDownloadManager::drop(const QVDownloadObject* job) {
    auto it = std::find_if(opeationArray_.begin(), opeationArray_.end(),
                           [job](const auto& held) { return held.get() == job; });
    if (it != opeationArray_.end()) opeationArray_.erase(it);
}

void QVDownloadManager::DownloadMovie(const std::string& url, std::weak_ptr<QVDownloadDelegate> delegate) {
    downloadDelegate_ = std::move(delegate);
    ++requests_;
    if (url.empty()) {
        failWithoutAddress();
        return;
    }
    for (const auto& held : opeationArray_) {
        if (held->MovieUrl() == url) {
            currentDownloadObject_ = held;
            if (held->isPaused()) held->ResumeDownload();
            return;
        }
    }
    // Paused jobs count too, and reuse does not move an entry: with clips A, B and C held, asking
    // for D drops A even if A was just resumed.
    if (opeationArray_.size() >= kMaximumDownloads) {
        auto oldest = opeationArray_.front();
        // Out of the list before the cancel, while the local pointer keeps the job alive for it.
        opeationArray_.erase(opeationArray_.begin());
        oldest->cancelDownload();
    }
    auto job = QVDownloadObject::initWithMovieUrl(url, weak_from_this());
    currentDownloadObject_ = job;
    job->startDownload();
    opeationArray_.push_back(job);
}

void QVDownloadManager::failWithoutAddress() {
    // Nothing can be fetched: the asker hears of the failure on the next
    // turn of the main loop, as of any other, unless it asked again or
    // another view took over meanwhile.
    currentDownloadObject_.reset();
    const auto request = requests_;
    std::weak_ptr<QVDownloadManager> weak = weak_from_this();
    dispatchMainAsync([weak, request] {
        auto self = weak.lock();
        // Each later request or empty-address cancel raises the count: a failure queued at 5 stays
        // silent once it is 6.
        if (!self || self->requests_ != request || self->currentDownloadObject_) return;
        if (auto d = self->downloadDelegate_.lock()) d->downloadFinished(false, std::string());
    });
}

void QVDownloadManager::CancelDownloadWithUrl(const std::string& url) {
    if (url.empty()) {
        // Withdraws the failure still to be told.
        ++requests_;
        return;
    }
    if (currentDownloadObject_ && currentDownloadObject_->MovieUrl() == url) {
        // With no current job left during the cancel, an end reported from it would not reach the
        // delegate.
        auto job = std::move(currentDownloadObject_);
        currentDownloadObject_.reset();
        job->cancelDownload();
        drop(job.get());
        return;
    }
    for (const auto& held : opeationArray_) {
        if (held->MovieUrl() == url) {
            // A copy, because drop erases the element that held refers to; the loop must not go on
            // after that.
            auto job = held;
            job->cancelDownload();
            drop(job.get());
            return;
        }
    }
}

void QVDownloadManager::PauseDownloadWithUrl(const std::string& url) {
    if (url.empty()) return;
    for (const auto& held : opeationArray_) {
        if (held->MovieUrl() == url) held->pauseDownload();
    }
}

void QVDownloadManager::undateDownloadProgress(double progress, QVDownloadObject& object) {
    // Downloads that are no longer current run on silently.
    if (currentDownloadObject_.get() != &object) return;
    if (auto d = downloadDelegate_.lock()) d->undateDownloadProgress(progress);
}

void QVDownloadManager::downloadFinished(bool success, QVDownloadObject& object) {
    if (currentDownloadObject_.get() == &object) {
        if (auto d = downloadDelegate_.lock()) d->downloadFinished(success, object.MovieUrl());
    }
    // Only the list entry goes: a finished current job stays current until replaced or cancelled,
    // but asking for its clip again starts a new job.
    drop(&object);
}

}  // namespace qv
