#pragma once
// An HTTP client: an operation queue plus the settings its operations share
// (header fields added to every request, time-out, reply decoder, trusted
// certificate authorities, where completions run).
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/HttpOperation.h"
#include "platform/net/HttpOperationQueue.h"
#include "platform/net/UrlEncoding.h"

namespace qv {

class MultipartFormData;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpOperationQueue& operationQueue() { return queue_; }

    // Header fields every request gets unless it sets the field itself.
    HttpHeaders& defaultHeaders() { return defaultHeaders_; }
    // Time-out of the requests that the GET/POST helpers build.
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    double timeoutInterval() const { return timeoutInterval_; }
    void setResponseSerializer(std::shared_ptr<const HttpResponseSerializer> serializer);
    const std::shared_ptr<const HttpResponseSerializer>& responseSerializer() const { return serializer_; }
    void setCertificateAuthorityFile(std::string path) { caFile_ = std::move(path); }
    void setCompletionExecutor(HttpOperation::Executor executor) { executor_ = std::move(executor); }

    // An operation with this client's settings, not started: start it, or
    // add it to a queue.
    std::shared_ptr<HttpOperation> operation(HttpRequest request, HttpOperation::Completion completion);
    // A resumable download to targetPath with this client's settings, not started.
    std::shared_ptr<HttpOperation> downloadOperation(HttpRequest request, std::string targetPath,
                                                     HttpOperation::Completion completion);

    // Each builds the request, adds the operation to the operation queue and returns it.
    std::shared_ptr<HttpOperation> enqueue(HttpRequest request, HttpOperation::Completion completion);
    std::shared_ptr<HttpOperation> GET(std::string url, const HttpParams& params, HttpOperation::Completion completion);
    std::shared_ptr<HttpOperation> POST(std::string url, const HttpParams& params,
                                        HttpOperation::Completion completion);
    std::shared_ptr<HttpOperation> POSTJson(std::string url, const Json& body, HttpOperation::Completion completion);
    std::shared_ptr<HttpOperation> POSTMultipart(std::string url, const HttpParams& params,
                                                 const MultipartFormData& form, HttpOperation::Completion completion,
                                                 HttpOperation::ProgressHandler uploadProgress = {});

private:
    void applyDefaultHeaders(HttpRequest& request) const;
    void configure(HttpOperation& operation) const;

    HttpOperationQueue queue_;
    HttpHeaders defaultHeaders_;
    double timeoutInterval_ = HttpRequest::DefaultTimeoutInterval;
    std::shared_ptr<const HttpResponseSerializer> serializer_;
    std::string caFile_;
    HttpOperation::Executor executor_;
};

}  // namespace qv
