#pragma once
// The download manager of the feeds' inline players: at most three movie
// downloads at a time, a running download reused when the same clip is asked
// for again, and the progress and end of only the current download forwarded
// to only one delegate, the movie view that asked last. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/capture/QVDownloadObject.h"

namespace qv {

class QVDownloadDelegate {
public:
    virtual ~QVDownloadDelegate() = default;
    virtual void undateDownloadProgress(double /*progress*/) {}
    virtual void downloadFinished(bool /*success*/, const std::string& /*url*/) {}
};

class QVDownloadManager : public QVDownloadObjectDelegate, public std::enable_shared_from_this<QVDownloadManager> {
public:
    static constexpr size_t kMaximumDownloads = 3;

    static std::shared_ptr<QVDownloadManager> shareInstance();
    // A manager of its own (tests).
    static std::shared_ptr<QVDownloadManager> create();

    void DownloadMovie(const std::string& url, std::weak_ptr<QVDownloadDelegate> delegate);
    void CancelDownloadWithUrl(const std::string& url);
    // Stops the clip's transfer, keeping its bytes: asked for again, it
    // continues where it stopped.
    void PauseDownloadWithUrl(const std::string& url);

    void undateDownloadProgress(double progress, QVDownloadObject& object) override;
    void downloadFinished(bool success, QVDownloadObject& object) override;

    std::shared_ptr<QVDownloadDelegate> downloadDelegate() const { return downloadDelegate_.lock(); }
    void setDownloadDelegate(std::weak_ptr<QVDownloadDelegate> delegate) { downloadDelegate_ = std::move(delegate); }
    const std::vector<std::shared_ptr<QVDownloadObject>>& opeationArray() const { return opeationArray_; }
    const std::shared_ptr<QVDownloadObject>& currentDownloadObject() const { return currentDownloadObject_; }

private:
    QVDownloadManager() { opeationArray_.reserve(kMaximumDownloads); }
    void drop(const QVDownloadObject* job);
    // A clip without an address fails at once.
    void failWithoutAddress();

    std::vector<std::shared_ptr<QVDownloadObject>> opeationArray_;
    std::shared_ptr<QVDownloadObject> currentDownloadObject_;
    std::weak_ptr<QVDownloadDelegate> downloadDelegate_;
    std::uint64_t requests_ = 0;  // every DownloadMovie call counts
};

}  // namespace qv
