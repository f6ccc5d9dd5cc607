/*
 * Turns requests into operations that carry one client's shared settings, and queues them. GET,
 * POST, POSTJson and POSTMultipart build a request, put the client's time-out on it and pass it on
 * to operation(), which merges the default header fields, applies the settings and attaches the
 * completion. The settings are taken when an operation is made, so a later change reaches only
 * operations made after it.
 */
#include "platform/net/HttpClient.h"

#include "platform/base/Json.h"

#include "platform/net/HttpResponseSerializer.h"
#include "platform/net/MultipartFormData.h"

namespace qv {

HttpClient::HttpClient() : serializer_(std::make_shared<HttpResponseSerializer>()) {}
HttpClient::~HttpClient() = default;

void HttpClient::setResponseSerializer(std::shared_ptr<const HttpResponseSerializer> serializer) {
    // Null puts a default serializer back, so serializer_ is set at all times and configure can
    // hand it on unchecked.
    serializer_ = serializer ? std::move(serializer) : std::make_shared<HttpResponseSerializer>();
}

void HttpClient::applyDefaultHeaders(HttpRequest& request) const {
    for (const auto& [name, value] : defaultHeaders_.fields()) {
        // A field the request sets itself wins, whatever its case: a request's "accept" keeps out
        // a default "Accept".
        if (!request.headers.contains(name)) request.headers.set(name, value);
    }
}

void HttpClient::configure(HttpOperation& operation) const {
    operation.setResponseSerializer(serializer_);
    // An empty path or executor is left out, so the operation keeps its own default: curl's
    // certificate store, and the main queue for completions.
    if (!caFile_.empty()) operation.setCertificateAuthorityFile(caFile_);
    if (executor_) operation.setCompletionExecutor(executor_);
}

std::shared_ptr<HttpOperation> HttpClient::operation(HttpRequest request, HttpOperation::Completion completion) {
    // Must come before the request moves into the operation, which gives it out only as const.
    applyDefaultHeaders(request);
    auto op = HttpOperation::create(std::move(request));
    configure(*op);
    op->setCompletion(std::move(completion));
    return op;
}

std::shared_ptr<HttpOperation> HttpClient::downloadOperation(HttpRequest request, std::string targetPath,
                                                             HttpOperation::Completion completion) {
    applyDefaultHeaders(request);
    auto op = HttpOperation::download(std::move(request), std::move(targetPath));
    configure(*op);
    op->setCompletion(std::move(completion));
    return op;
}

std::shared_ptr<HttpOperation> HttpClient::enqueue(HttpRequest request, HttpOperation::Completion completion) {
    // The request's own timeoutInterval stands here; only the helpers below replace it with the
    // client's.
    auto op = operation(std::move(request), std::move(completion));
    queue_.addOperation(op);
    return op;
}

std::shared_ptr<HttpOperation> HttpClient::GET(std::string url, const HttpParams& params,
                                               HttpOperation::Completion completion) {
    auto request = HttpRequest::get(std::move(url), params);
    request.timeoutInterval = timeoutInterval_;
    return enqueue(std::move(request), std::move(completion));
}

std::shared_ptr<HttpOperation> HttpClient::POST(std::string url, const HttpParams& params,
                                                HttpOperation::Completion completion) {
    auto request = HttpRequest::form(std::move(url), params);
    request.timeoutInterval = timeoutInterval_;
    return enqueue(std::move(request), std::move(completion));
}

std::shared_ptr<HttpOperation> HttpClient::POSTJson(std::string url, const Json& body,
                                                    HttpOperation::Completion completion) {
    auto request = HttpRequest::json(std::move(url), body);
    request.timeoutInterval = timeoutInterval_;
    return enqueue(std::move(request), std::move(completion));
}

std::shared_ptr<HttpOperation> HttpClient::POSTMultipart(std::string url, const HttpParams& params,
                                                         const MultipartFormData& form,
                                                         HttpOperation::Completion completion,
                                                         HttpOperation::ProgressHandler uploadProgress) {
    auto request = HttpRequest::multipart(std::move(url), params, form);
    request.timeoutInterval = timeoutInterval_;
    auto op = operation(std::move(request), std::move(completion));
    // The handler goes on before the operation is queued, as it may start from then on; enqueue
    // would leave no room for that.
    op->setUploadProgress(std::move(uploadProgress));
    queue_.addOperation(op);
    return op;
}

}  // namespace qv
