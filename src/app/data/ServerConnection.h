#pragma once
// The one client of the video service. A screen or service makes a request
// object with itself as delegate and a result action, sends requests on it
// (GET, form POST, JSON POST, multipart POST, JSON-data POST) and receives
// every reply on the main thread through the result action, with the request
// object (error flag, result code, message, the kept `data`) and the parsed
// reply (null pointer when there is none). The object also shows the error
// toasts of failed requests and starts the token-rejection path.
//
// Request objects are owned through std::shared_ptr (an outstanding request
// keeps its object alive). The delegate is held weakly; GET, form, JSON and
// JSON-data replies go to the delegate and action of the moment of sending
// (kept alive until the reply is delivered), multipart replies to the
// object's current delegate, if it still exists.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/core/AppNotifications.h"
#include "platform/base/JsonFwd.h"

namespace qv {

class HttpClient;
class HttpOperation;
class ServerConnection;

// The receiver of a request object's replies.
class ServerConnectionDelegate {
public:
    virtual ~ServerConnectionDelegate() = default;
    // Optional: called on the next pass of the main loop after the service
    // rejected the token of a logged-in user (result code 201).
    virtual void dismissVCWhenTokenInvalid() {}
};

// The service's base address (its path ends in "/snsvideo/"); request
// paths are appended to it as they are. It comes from the configuration of
// outside hosts unless set here (the empty text goes back to it).
std::string VideoServerBaseURL();
void setVideoServerBaseURL(const std::string& url);
// Time-out in seconds of the GET, form, JSON and multipart sends (the HTTP
// client's default unless set); the JSON-data POST always waits 20 seconds.
double VideoServerTimeout();
void setVideoServerTimeout(double seconds);

class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
public:
    using Params = std::map<std::string, std::string>;
    using Bytes = std::string;
    // Result action: (delegate, request object, parsed reply or nullptr).
    using Action = std::function<void(ServerConnectionDelegate&, ServerConnection&, const Json*)>;
    // Progress action: (delegate, request object, progress dictionary with
    // "bytesWritten", "totalBytesWritten", "totalBytesExpectedToWrite").
    using ProgressAction = std::function<void(ServerConnectionDelegate&, ServerConnection&, const Json&)>;

    template <class D>
    using ResultSelector = void (D::*)(ServerConnection&, const Json*);
    template <class D>
    using ProgressSelector = void (D::*)(ServerConnection&, const Json&);

    // Error codes of transport failures that the toasts tell apart.
    static constexpr int kErrorCancelled = -999;
    static constexpr int kErrorTimedOut = -1001;
    static constexpr const char* kServerErrorMessage = "服务器开小差了";
    static constexpr const char* kInvalidParameterMessage = "无效的参数";

    ServerConnection();
    virtual ~ServerConnection();

    template <class D>
    static std::shared_ptr<ServerConnection> initWithDelegate(const std::shared_ptr<D>& delegate,
                                                              ResultSelector<D> action,
                                                              ProgressSelector<D> progress = nullptr) {
        auto connection = std::make_shared<ServerConnection>();
        connection->setDelegate(delegate, action, progress);
        return connection;
    }

    // Replaces the delegate with its result and progress selectors (either may be null).
    template <class D>
    void setDelegate(const std::shared_ptr<D>& delegate, ResultSelector<D> action,
                     ProgressSelector<D> progress = nullptr) {
        static_assert(std::is_base_of_v<ServerConnectionDelegate, D>,
                      "a delegate derives from ServerConnectionDelegate");
        Action a;
        if (action) {
            a = [action](ServerConnectionDelegate& d, ServerConnection& c, const Json* reply) {
                (static_cast<D&>(d).*action)(c, reply);
            };
        }
        ProgressAction p;
        if (progress) {
            p = [progress](ServerConnectionDelegate& d, ServerConnection& c, const Json& info) {
                (static_cast<D&>(d).*progress)(c, info);
            };
        }
        setTarget(delegate, std::move(a), std::move(p));
    }
    void setTarget(const std::shared_ptr<ServerConnectionDelegate>& delegate, Action action,
                   ProgressAction progress = {});
    std::shared_ptr<ServerConnectionDelegate> delegate() const;

    // Sends. The path is appended to VideoServerBaseURL().
    void asyncGet(const std::string& path, const Params& params);
    void asyncPost(const std::string& path, const Params& params);
    // POST of the parameters as one JSON object.
    void asyncPost1(const std::string& path, const Params& params);
    // Multipart POST of at most one image and one video block.
    void asyncPostWithDataImage(const std::string& path, const std::optional<Bytes>& image,
                                const std::optional<Bytes>& video, const Params& params);
    // Multipart POST: the parameters as text fields, then each image as a
    // part "thumb" ("1_1" when isAPIRegister) with file name "<i>.jpg", then
    // each video as a part "video" with file name "<i>.mp4".
    void asyncPostWithDataImages(const std::string& path, const std::vector<Bytes>& images,
                                 const std::vector<Bytes>& videos, const Params& params);
    // POST of ready JSON bytes with only Content-Type and Content-Length, 20 s time-out.
    void asyncPostWithJsonData(const std::string& path, const Bytes& json, const Params& params);
    // Cancels the last request sent on this object.
    void cancel();
    // The key of the create action the next sends belong to, sent as their
    // "Idempotency-Key" header field: the service makes a repeat with the
    // same key into the first one, so a send again after a lost reply (or
    // a restart) creates nothing twice. Empty (the default) sends none.
    // Any thread.
    void setIdempotencyKey(std::string key);
    std::string idempotencyKey() const;
    // Posts NotificationTokenInvalidToLoginVC.
    void tokenInvalidToLoginDelay();

    // Reply state, read and changed on the main thread.
    int64_t statusCode() const { return statusCode_; }
    // The HTTP status of the last reply; 0 when none arrived.
    int httpStatusCode() const { return httpStatusCode_; }
    // The service refused the send because its Idempotency-Key went with
    // another request before (HTTP 422): the action of that key was done
    // already, by a send whose content differed.
    bool idempotencyKeyReused() const { return httpStatusCode_ == 422 && !idempotencyKey().empty(); }
    bool hasError() const { return hasError_; }
    const std::string& errorMessage() const { return errorMessage_; }
    bool needReLogin() const { return needReLogin_; }
    const Json& dict() const;
    const Json& arr() const;
    // The length of the list page a reply delivered (result 200 without
    // error flag; 0 when its data is no list); none when it delivered none.
    std::optional<size_t> deliveredPage() const;

    bool showNetErrToast() const { return showNetErrToast_; }
    void setShowNetErrToast(bool on) { showNetErrToast_ = on; }
    bool isAPIRegister() const { return isAPIRegister_; }
    void setIsAPIRegister(bool on) { isAPIRegister_ = on; }

protected:
    // A send that the request layer refused before anything went out (no
    // account, unreadable file): the result action receives the failure on
    // the next pass of the main loop.
    void failLocally();
    // The bytes at an address, fetched on the calling thread (never the
    // main thread); nothing when the fetch fails.
    static std::optional<Bytes> downloadSynchronously(const std::string& url, double timeoutSeconds = 20);

private:
    enum class SendKind { Get, Form, Json, Multipart, JsonData };
    struct Target {
        std::shared_ptr<ServerConnectionDelegate> delegate;
        Action action;
        ProgressAction progress;
    };
    struct Part {
        std::string name;
        std::string fileName;
        Bytes data;
    };

    void defaultInit();
    Target currentTarget() const;
    void send(SendKind kind, const std::string& path, const Params& params, std::vector<Part> parts, Bytes body);
    void completeJsonSend(SendKind kind, const Target& sendTarget, int errorCode, const Json* reply);
    void completeMultipart(int errorCode, const Json* reply);
    void completeJsonData(const Target& sendTarget, int errorCode, const Json* reply);
    void parseGetJsonSucess(const Json* reply);
    void parseSuccessJsonData(const Json& reply);
    void deliver(const Target& target, const Json* reply);

    // Reply state (main thread).
    int64_t statusCode_ = 0;
    int httpStatusCode_ = 0;
    bool hasError_ = false;
    std::string errorMessage_;
    bool needReLogin_ = false;
    std::unique_ptr<Json> dict_;
    std::unique_ptr<Json> arr_;

    std::atomic<bool> showNetErrToast_{true};
    std::atomic<bool> isAPIRegister_{false};

    mutable std::mutex mutex_;  // the delegate and the current operation
    std::weak_ptr<ServerConnectionDelegate> delegate_;
    Action action_;
    ProgressAction progress_;
    std::shared_ptr<HttpOperation> currentOperation_;
    std::unique_ptr<HttpClient> manager_;
    std::string idempotencyKey_;
};

}  // namespace qv
