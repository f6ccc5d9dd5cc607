#pragma once
// One HTTP request in flight: sends the request on the network thread,
// hands the reply to its response serializer there, and delivers progress
// and the completion through its completion executor (the main run loop
// unless set otherwise), in that order.
//
// A download operation writes the body into a file instead of memory:
// into a temporary file beside the target (the target path plus
// ".download"), resuming from the bytes already there with a Range request.
// A 206 reply appends, a 200 reply starts the file again, an error reply
// never touches the file; the finished file is renamed onto the target.
// Cancelling, pausing or failing keeps the temporary file, so a later
// download to the same target continues where this one stopped; a body
// refused for its size is removed instead, since continuing it is no use.
//
// Configure an operation before it starts; start, cancel, pause and resume
// may be called from any thread. The completion runs exactly once, also
// for a cancelled operation (with NetErrorCode::Cancelled).
#include <functional>
#include <memory>
#include <string>

#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResult.h"

namespace qv {

class HttpResponseSerializer;

class HttpOperation : public std::enable_shared_from_this<HttpOperation> {
public:
    using Completion = std::function<void(const HttpResult&)>;
    using ProgressHandler = std::function<void(const TransferProgress&)>;
    // Runs a closure where completions and progress belong; must keep
    // the closures in order (a serial queue, the main loop).
    using Executor = std::function<void(std::function<void()>)>;

    static std::shared_ptr<HttpOperation> create(HttpRequest request);
    static std::shared_ptr<HttpOperation> download(HttpRequest request, std::string targetPath);
    ~HttpOperation();
    HttpOperation(const HttpOperation&) = delete;
    HttpOperation& operator=(const HttpOperation&) = delete;

    void setCompletion(Completion completion);
    // Bytes of the request body sent; reported only for a non-empty body.
    void setUploadProgress(ProgressHandler handler);
    // Bytes of the reply received (of the file, for a download).
    void setDownloadProgress(ProgressHandler handler);
    // Decoder of the reply; the plain HttpResponseSerializer by default.
    void setResponseSerializer(std::shared_ptr<const HttpResponseSerializer> serializer);
    // PEM file of the certificate authorities to trust for HTTPS instead of
    // the system's. Certificates and host names are always verified.
    void setCertificateAuthorityFile(std::string path);
    // The longest reply body accepted: a reply that announces more, or
    // that grows past it while it arrives, fails with
    // NetErrorCode::DataLengthExceedsMaximum. For a download it bounds the
    // whole file (bytes kept from an earlier run counted), by default
    // kMaxDownloadLength; for a reply kept in memory the serializer's own
    // bound also holds, and without either kMaxDownloadLength does.
    static constexpr int64_t kMaxDownloadLength = int64_t{100} << 20;
    void setMaximumBodyLength(int64_t bytes);
    int64_t maximumBodyLength() const;
    void setCompletionExecutor(Executor executor);

    const HttpRequest& request() const;
    // The target of a download; empty for other operations.
    const std::string& targetPath() const;
    // Where a download collects its bytes until it completes.
    std::string temporaryPath() const;
    static std::string temporaryPathFor(const std::string& targetPath);

    // Begins now; nothing happens if the operation already began.
    void start();
    void cancel();
    // Stops the transfer without finishing the operation (a download keeps
    // its bytes); resume() sends the request again (a download from where
    // it stopped).
    void pause();
    void resume();

    // Cancels every operation of the process that has not finished, queued
    // or running, and waits until the network thread has let go of them.
    // Their completions are handed to their executors with
    // NetErrorCode::Cancelled, to run or to be dropped there (the main loop
    // drops what it still holds when the process ends). For the end of the
    // process: a stalled request must not keep its caller alive past it.
    // Not on the network thread.
    static void cancelAllAndWait();

    bool isExecuting() const;
    bool isPaused() const;
    bool isCancelled() const;
    bool isFinished() const;

    struct Impl;

private:
    friend class HttpOperationQueue;
    HttpOperation(HttpRequest request, std::string targetPath, bool isDownload);
    // Called on the network thread once the operation finished.
    void setFinishHook(std::function<void()> hook);

    std::shared_ptr<Impl> impl_;
};

}  // namespace qv
