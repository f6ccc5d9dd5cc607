#include "app/publishing/QVDownloadManager.h"

#include <algorithm>

namespace qv {

std::shared_ptr<QVDownloadManager> QVDownloadManager::shareInstance() {
    static const auto* instance = new std::shared_ptr<QVDownloadManager>(create());  // never destroyed: lives until the process ends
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
    if (url.empty()) return;
    downloadDelegate_ = std::move(delegate);
    for (const auto& held : opeationArray_) {
        if (held->MovieUrl() == url) {
            currentDownloadObject_ = held;
            return;
        }
    }
    if (opeationArray_.size() >= kMaximumDownloads) {
        auto oldest = opeationArray_.front();
        opeationArray_.erase(opeationArray_.begin());
        oldest->cancelDownload();
    }
    auto job = QVDownloadObject::initWithMovieUrl(url, weak_from_this());
    currentDownloadObject_ = job;
    job->startDownload();
    opeationArray_.push_back(job);
}

void QVDownloadManager::CancelDownloadWithUrl(const std::string& url) {
    if (currentDownloadObject_ && currentDownloadObject_->MovieUrl() == url) {
        auto job = std::move(currentDownloadObject_);
        currentDownloadObject_.reset();
        job->cancelDownload();
        drop(job.get());
        return;
    }
    for (const auto& held : opeationArray_) {
        if (held->MovieUrl() == url) {
            auto job = held;
            job->cancelDownload();
            drop(job.get());
            return;
        }
    }
}

void QVDownloadManager::undateDownloadProgress(double progress, QVDownloadObject& object) {
    if (currentDownloadObject_.get() != &object) return;
    if (auto d = downloadDelegate_.lock()) d->undateDownloadProgress(progress);
}

void QVDownloadManager::downloadFinished(bool success, QVDownloadObject& object) {
    if (currentDownloadObject_.get() == &object) {
        if (auto d = downloadDelegate_.lock()) d->downloadFinished(success, object.MovieUrl());
    }
    drop(&object);
}

}  // namespace qv
