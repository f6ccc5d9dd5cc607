#pragma once
// A download job: fetches one file over HTTP into a path on the device,
// resumably, and tells its delegate the progress as a fraction and the end
// as a success flag, both on the main thread.
//
// Two kinds: a movie job fetches a clip of the service into the movie cache
// under the address's last path component; a resource job fetches an
// address with query parameters into an explicit target path. The transfer
// collects its bytes beside the target and is moved into place only when
// complete, so an interrupted job leaves the target as it was and a new job
// for the same target continues from the bytes already received.
//
// A running job keeps itself alive until it ends; it never keeps its
// delegate alive. A cancelled job reports nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class HttpOperation;
class QVDownloadObject;

class QVDownloadObjectDelegate {
public:
    virtual ~QVDownloadObjectDelegate() = default;
    virtual void undateDownloadProgress(double progress, QVDownloadObject& object) = 0;
    virtual void downloadFinished(bool success, QVDownloadObject& object) = 0;
};

class QVDownloadObject : public std::enable_shared_from_this<QVDownloadObject> {
public:
    // A transfer that receives nothing for this long fails; so does one
    // still running after HttpRequest::DefaultDeadlineInterval, however it
    // moves (a reply trickling a byte at a time). The kept bytes stay for
    // the next job, which continues from them. Tests set a shorter one; 0
    // restores this.
    static constexpr double kTimeoutInterval = 30.0;
    static double stallTimeout();
    static void setStallTimeout(double seconds);
    // The largest file a job accepts (a clip, an effect or music package):
    // a reply announcing more, or growing past it, fails the job and leaves
    // no bytes behind.
    static constexpr int64_t kMaximumLength = int64_t{100} << 20;
    // A clip of the service is at most ten seconds of 480x480: a few MB at
    // the recorder's rate, tens at the most for an export of noise. A
    // movie job takes no more than this, so that a service sending endless
    // clips to a feed being scrolled costs this much a row, not 100 MB.
    static constexpr int64_t kMaximumMovieLength = int64_t{32} << 20;
    // The movie cache is trimmed to this many bytes after each clip it
    // gains, the least recently played clips first (a clip played from it
    // is marked used; the one just added and transfers under way stay).
    static constexpr uint64_t kMovieCacheBytes = uint64_t{100} << 20;
    // Trims the movie cache on a queue of its own; `keep` stays.
    static void trimMovieCache(const std::string& keep);

    // A movie job for the clip address (not started).
    static std::shared_ptr<QVDownloadObject> initWithMovieUrl(const std::string& movieUrl,
                                                              std::weak_ptr<QVDownloadObjectDelegate> delegate);
    // A resource job for the address with the parameters as its query (not started).
    static std::shared_ptr<QVDownloadObject> initDownloadPath(const std::string& url,
                                                              std::weak_ptr<QVDownloadObjectDelegate> delegate,
                                                              const std::map<std::string, std::string>& param,
                                                              const std::string& targetPath);
    // The address of a resource job: the parameters percent-encoded and
    // joined by "&" after "?"; the bare address without parameters.
    static std::string resourceAddress(const std::string& url, const std::map<std::string, std::string>& param);

    ~QVDownloadObject();
    QVDownloadObject(const QVDownloadObject&) = delete;
    QVDownloadObject& operator=(const QVDownloadObject&) = delete;

    void startDownload();
    // Clears the delegate, then cancels the transfer: nothing is reported.
    void cancelDownload();
    void pauseDownload();
    void ResumeDownload();
    bool isPaused() const;

    std::shared_ptr<QVDownloadObjectDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QVDownloadObjectDelegate> delegate) { delegate_ = std::move(delegate); }
    // The clip address of a movie job; empty for a resource job.
    const std::string& MovieUrl() const { return movieUrl_; }
    const std::string& requestUrl() const { return requestUrl_; }
    const std::string& targetPath() const { return targetPath_; }
    bool isFinished() const { return finished_; }

private:
    QVDownloadObject() = default;
    void makeOperation();
    void finish(bool success);

    std::shared_ptr<HttpOperation> operation_;
    std::weak_ptr<QVDownloadObjectDelegate> delegate_;
    std::string movieUrl_;
    std::string requestUrl_;
    std::string targetPath_;
    // A movie address whose last component cannot name a file fails at start.
    bool unusable_ = false;
    bool started_ = false;
    bool finished_ = false;
    // Holds the job while its transfer runs.
    std::shared_ptr<QVDownloadObject> keepAlive_;
};

}  // namespace qv
