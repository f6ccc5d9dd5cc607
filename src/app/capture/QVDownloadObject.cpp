/*
 * Wraps one HTTP download as a job with a single reported end. A factory sets the addresses and
 * target and then calls makeOperation(), startDownload() makes the job hold itself, and the
 * operation's completion leads to finish(), which lets go of that hold and tells the delegate. A
 * cancelled transfer ends in the completion itself and skips finish(). A non-empty movieUrl_ marks
 * a movie job throughout: it selects the size limit, the cache trimming and the clearing of a
 * failed target.
 */
#include "app/capture/QVDownloadObject.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "app/capture/CommonCameraTool.h"
#include "app/core/FileUtil.h"
#include "app/engine/ResourcePackage.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainQueue.h"
#include "platform/net/HttpOperation.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/UrlEncoding.h"

namespace qv {

namespace {

// The last path component of an address, without its query or fragment.
std::string lastPathComponent(const std::string& url) {
    // For "a/b/clip.mp4?x=1" this leaves "a/b/clip.mp4", and the name is "clip.mp4". A path ending
    // in "/" gives an empty name.
    std::string path = url.substr(0, url.find_first_of("?#"));
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Atomic because trimMovieCache reads it on a background queue.
std::atomic<double> gStallTimeout{QVDownloadObject::kTimeoutInterval};

}  // namespace

double QVDownloadObject::stallTimeout() { return gStallTimeout.load(); }

// Affects jobs made afterwards: makeOperation copies the value into its request.
void QVDownloadObject::setStallTimeout(double seconds) { gStallTimeout = seconds > 0 ? seconds : kTimeoutInterval; }

std::string QVDownloadObject::resourceAddress(const std::string& url, const std::map<std::string, std::string>& param) {
    return param.empty() ? url : url + "?" + queryString(param);
}

std::shared_ptr<QVDownloadObject> QVDownloadObject::initWithMovieUrl(const std::string& movieUrl,
                                                                     std::weak_ptr<QVDownloadObjectDelegate> delegate) {
    // The shared_ptr must exist before makeOperation runs, since weak_from_this yields an empty
    // pointer until then.
    std::shared_ptr<QVDownloadObject> job(new QVDownloadObject());
    job->delegate_ = std::move(delegate);
    job->movieUrl_ = movieUrl;
    job->requestUrl_ = movieUrl;
    std::string name = lastPathComponent(movieUrl);
    // The name comes from outside: it must name one file in the movie cache.
    if (ResourcePackage::isSafePathComponent(name)) {
        job->targetPath_ = CommonCameraTool::videoPathWithName(name);
    } else {
        job->unusable_ = true;
    }
    job->makeOperation();
    return job;
}

std::shared_ptr<QVDownloadObject> QVDownloadObject::initDownloadPath(const std::string& url,
                                                                     std::weak_ptr<QVDownloadObjectDelegate> delegate,
                                                                     const std::map<std::string, std::string>& param,
                                                                     const std::string& targetPath) {
    std::shared_ptr<QVDownloadObject> job(new QVDownloadObject());
    job->delegate_ = std::move(delegate);
    job->requestUrl_ = resourceAddress(url, param);
    job->targetPath_ = targetPath;
    job->unusable_ = targetPath.empty();
    job->makeOperation();
    return job;
}

void QVDownloadObject::makeOperation() {
    // Without an operation, pause, resume and cancel have nothing to act on, and startDownload
    // reports the failure.
    if (unusable_) return;
    HttpRequest request = HttpRequest::get(requestUrl_);
    request.timeoutInterval = stallTimeout();
    operation_ = HttpOperation::download(std::move(request), targetPath_);
    operation_->setMaximumBodyLength(movieUrl_.empty() ? kMaximumLength : kMaximumMovieLength);
    // The job owns the operation, so a strong pointer in its callbacks would form a cycle and
    // neither would be freed.
    std::weak_ptr<QVDownloadObject> weak = weak_from_this();
    operation_->setDownloadProgress([weak](const TransferProgress& progress) {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        if (auto d = self->delegate_.lock()) d->undateDownloadProgress(progress.fraction(), *self);
    });
    operation_->setCompletion([weak](const HttpResult& result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.error.code == NetErrorCode::Cancelled) {
            // What it kept counts against the cache from now on.
            if (!self->movieUrl_.empty()) trimMovieCache({});
            self->finished_ = true;
            self->keepAlive_.reset();
            return;
        }
        self->finish(result.succeeded());
    });
}

QVDownloadObject::~QVDownloadObject() {
    delegate_.reset();
    if (operation_) operation_->cancel();
}

void QVDownloadObject::startDownload() {
    if (started_) return;
    started_ = true;
    // A deliberate cycle, broken by finish(), by the cancelled completion or by cancelDownload().
    keepAlive_ = shared_from_this();
    if (unusable_) {
        // Reported as a failed transfer, on the main loop as always.
        std::weak_ptr<QVDownloadObject> weak = weak_from_this();
        dispatchMainAsync([weak] {
            if (auto self = weak.lock()) self->finish(false);
        });
        return;
    }
    // The target's folder (an item's index folder, the movie cache) may not
    // be there yet.
    std::error_code ec;
    // A failure lands in ec instead of being thrown, and the transfer is started either way.
    std::filesystem::create_directories(std::filesystem::path(targetPath_).parent_path(), ec);
    operation_->start();
}

void QVDownloadObject::trimMovieCache(const std::string& keep) {
    // Static and working on a copy of `keep`, so the trim can outlive the job that asked for it.
    // The age limit is at least 60 s: a stall time of 0.5 s still gives 2 * 30, one of 45 s gives
    // 90.
    DispatchQueue::global()->async([keep] {
        // A transfer under way writes at least once in its stall time, or
        // ends: bytes older than that were left by one given up.
        FileManager::trimFolder(FileUtil::getMoviePath(), kMovieCacheBytes, keep, {HttpOperation::temporaryPathFor("")},
                                2 * std::max(stallTimeout(), kTimeoutInterval));
    });
}

void QVDownloadObject::finish(bool success) {
    if (finished_) return;
    finished_ = true;
    if (!movieUrl_.empty()) trimMovieCache(success ? targetPath_ : std::string());
    // Moved into a local so that the job lives until this method returns, even if the delegate
    // drops the last other reference during the call below.
    auto self = std::move(keepAlive_);
    if (!success && !movieUrl_.empty() && !targetPath_.empty()) FileUtil::clearFile(targetPath_);
    if (auto d = delegate_.lock()) d->downloadFinished(success, *this);
}

void QVDownloadObject::cancelDownload() {
    delegate_.reset();
    if (operation_) operation_->cancel();
    // A running transfer keeps its hold until the cancelled completion arrives; without one there
    // is no completion to release it.
    if (!operation_ || !started_) keepAlive_.reset();
}

void QVDownloadObject::pauseDownload() {
    // keepAlive_ is left in place, so a started job survives the pause even if its owner lets go.
    if (operation_) operation_->pause();
}

void QVDownloadObject::ResumeDownload() {
    if (operation_) operation_->resume();
}

bool QVDownloadObject::isPaused() const { return operation_ && operation_->isPaused(); }

}  // namespace qv
