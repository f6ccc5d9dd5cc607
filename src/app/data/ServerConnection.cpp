/*
 * Sends requests to the video service and turns the replies into state that a delegate's action
 * can read. The asyncGet and asyncPost methods funnel into send, which builds the request,
 * captures the target and starts or queues an operation. Its completion picks one of three
 * finishers by the kind of send; they record the code and errors, merge the data where that kind
 * does so, and end in deliver. The mutex guards the target, the idempotency key and the setup of
 * operations, while the result fields are written without it. The blocking download uses an
 * operation of its own and touches none of this state.
 */
#include "app/data/ServerConnection.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>

#include "app/core/AppSetting.h"
#include "app/core/DateFormatting.h"
#include "app/core/ServiceClock.h"
#include "app/data/IdempotencyKey.h"
#include "app/data/ResultEnvelope.h"
#include "platform/base/Bundle.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpDate.h"
#include "platform/net/HttpResponseSerializer.h"
#include "platform/net/MultipartFormData.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Toast.h"

namespace qv {

namespace {

// Seconds for a JSON-data post, which does not follow setVideoServerTimeout.
constexpr double kJsonDataTimeout = 20.0;

// Guards gBaseURL and gTimeout, which sends read and the setters change.
std::mutex gConfigMutex;
std::optional<std::string> gBaseURL;  // set by tests; else the configuration of outside hosts
double gTimeout = HttpRequest::DefaultTimeoutInterval;

std::string connectionText(const char* key) { return Bundle::main().localizedString(key); }

// The toasts of the request layer, in one place.
void showNetworkErrorToast(const std::string& text) { toast::showNetworkError(text); }
void showTextToast(const std::string& text) { toast::showText(text); }
void closeOverlayIfVisible() {
    if (toast::isVisible()) {
        toast::dismiss();
    }
}

// Gives the size in pixels with the height first: 800 by 400 at scale 2 becomes "1600X800".
std::string screenHeader() {
    DeviceProfile device = DeviceProfile::current();
    char text[48];
    std::snprintf(text, sizeof text, "%dX%d", static_cast<int>(device.screenHeight * device.scale),
                  static_cast<int>(device.screenWidth * device.scale));
    return text;
}

void addCommonHeaders(HttpRequest& request) {
    request.headers.set("screen", screenHeader());
    request.headers.set("clienttype", "16");
    request.headers.set("version", AppSetting::getAppVersionCurrent());
}

// Runs work on the main loop's thread: at once when already there.
void onMain(std::function<void()> work) {
    if (RunLoop::isMainThread()) {
        work();
    } else {
        dispatchMainAsync(std::move(work));
    }
}

}  // namespace

std::string VideoServerBaseURL() {
    {
        // The lock covers only the copy of the override; ServiceHosts is asked without it.
        std::lock_guard<std::mutex> lock(gConfigMutex);
        if (gBaseURL) {
            return *gBaseURL;
        }
    }
    return ServiceHosts::current().videoServiceBase();
}

void setVideoServerBaseURL(const std::string& url) {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    // An empty text removes the override, so the base comes from ServiceHosts again.
    if (url.empty()) {
        gBaseURL.reset();
    } else {
        gBaseURL = url;
    }
}

double VideoServerTimeout() {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    return gTimeout;
}

void setVideoServerTimeout(double seconds) {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    // Zero or a negative number brings back the default instead of a request that could not wait.
    gTimeout = seconds > 0 ? seconds : HttpRequest::DefaultTimeoutInterval;
}

ServerConnection::ServerConnection() = default;

ServerConnection::~ServerConnection() = default;

// The delegate is held weakly, so a connection does not keep its receiver alive. All three values
// change under one lock, so currentTarget cannot mix an old delegate with a new action.
void ServerConnection::setTarget(const std::shared_ptr<ServerConnectionDelegate>& delegate, Action action,
                                 ProgressAction progress) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
    action_ = std::move(action);
    progress_ = std::move(progress);
}

std::shared_ptr<ServerConnectionDelegate> ServerConnection::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

// The copy holds the delegate strongly, or null once it is gone, so whoever keeps the copy keeps
// the delegate alive.
ServerConnection::Target ServerConnection::currentTarget() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {delegate_.lock(), action_, progress_};
}

// Gives a shared empty object until a reply has brought one, so callers need no null test.
const Json& ServerConnection::dict() const {
    static const Json empty = Json::object();
    return dict_ ? *dict_ : empty;
}

const Json& ServerConnection::arr() const {
    static const Json empty = Json::array();
    return arr_ ? *arr_ : empty;
}

// Tells an empty page from a failed one: a 200 without a list gives 0, while an error or another
// code gives no value.
std::optional<size_t> ServerConnection::deliveredPage() const {
    if (hasError_ || statusCode_ != 200) return std::nullopt;
    const Json& list = arr();
    return list.is_array() ? list.size() : 0;
}

// The two containers are emptied in place rather than freed, so references handed out by dict()
// and arr() stay valid but lose their content.
void ServerConnection::defaultInit() {
    if (arr_) {
        *arr_ = Json::array();
    }
    if (dict_) {
        *dict_ = Json::object();
    }
    needReLogin_ = false;
    errorMessage_.clear();
    hasError_ = false;
    httpStatusCode_ = 0;
}

// Does nothing when the delegate was already gone as the target was taken, or when no action is
// set. A null reply tells the action that there is nothing to read.
void ServerConnection::deliver(const Target& target, const Json* reply) {
    if (target.delegate && target.action) {
        target.action(*target.delegate, *this, reply);
    }
}

// Reports a failure without sending anything. The work goes through the main queue, and its
// captures keep the connection and the delegate alive until it has run.
void ServerConnection::failLocally() {
    auto self = shared_from_this();
    Target target = currentTarget();
    dispatchMainAsync([self, target] {
        self->hasError_ = true;
        self->deliver(target, nullptr);
    });
}

// --- sends ---

void ServerConnection::asyncGet(const std::string& path, const Params& params) {
    send(SendKind::Get, path, params, {}, {});
}

void ServerConnection::asyncPost(const std::string& path, const Params& params) {
    send(SendKind::Form, path, params, {}, {});
}

// Differs from asyncPost only in the body, which is a JSON object instead of a form.
void ServerConnection::asyncPost1(const std::string& path, const Params& params) {
    send(SendKind::Json, path, params, {}, {});
}

// Turns each optional into a list of none or one, so a single image is sent as 0.jpg and a single
// video as 0.mp4.
void ServerConnection::asyncPostWithDataImage(const std::string& path, const std::optional<Bytes>& image,
                                              const std::optional<Bytes>& video, const Params& params) {
    std::vector<Bytes> images;
    std::vector<Bytes> videos;
    if (image) {
        images.push_back(*image);
    }
    if (video) {
        videos.push_back(*video);
    }
    asyncPostWithDataImages(path, images, videos, params);
}

void ServerConnection::asyncPostWithDataImages(const std::string& path, const std::vector<Bytes>& images,
                                               const std::vector<Bytes>& videos, const Params& params) {
    std::vector<Part> parts;
    const std::string imageName = isAPIRegister_ ? "1_1" : "thumb";
    for (size_t i = 0; i < images.size(); ++i) {
        // All images share one field name and differ by file name: 0.jpg, 1.jpg and so on. The
        // videos start again at 0.
        parts.push_back({imageName, std::to_string(i) + ".jpg", images[i]});
    }
    for (size_t i = 0; i < videos.size(); ++i) {
        parts.push_back({"video", std::to_string(i) + ".mp4", videos[i]});
    }
    send(SendKind::Multipart, path, params, std::move(parts), {});
}

// The given bytes are the whole body; the params are not sent.
void ServerConnection::asyncPostWithJsonData(const std::string& path, const Bytes& json, const Params&) {
    send(SendKind::JsonData, path, {}, {}, json);
}

void ServerConnection::send(SendKind kind, const std::string& path, const Params& params, std::vector<Part> parts,
                            Bytes body) {
    // Needs a connection owned by a shared_ptr. The completion captures self, so the caller may
    // drop its own pointer while the request runs.
    auto self = shared_from_this();
    // On the main thread the reset happens at once, elsewhere it is queued there; either way it is
    // asked for before the request starts. JSON-data posts leave the earlier results standing.
    if (kind != SendKind::JsonData) {
        onMain([self] { self->defaultInit(); });
    }
    const std::string url = VideoServerBaseURL() + path;
    HttpRequest request;
    switch (kind) {
        case SendKind::Get: request = HttpRequest::get(url, params); break;
        case SendKind::Form: request = HttpRequest::form(url, params); break;
        case SendKind::Json: {
            Json object = Json::object();
            for (const auto& [key, value] : params) {
                object[key] = value;
            }
            request = HttpRequest::json(url, object);
            break;
        }
        case SendKind::Multipart: {
            MultipartFormData form;
            for (auto& part : parts) {
                form.appendFile(part.name, part.fileName, "", std::move(part.data));
            }
            request = HttpRequest::multipart(url, params, form);
            break;
        }
        case SendKind::JsonData:
            request = HttpRequest::raw("POST", url, body, "");
            request.headers.set("Content-Type", "application/json; encoding=utf-8");
            request.headers.set("Content-Length", std::to_string(body.size()));
            break;
    }
    // JSON-data posts carry neither the shared time-out nor the common headers.
    if (kind == SendKind::JsonData) {
        request.timeoutInterval = kJsonDataTimeout;
    } else {
        request.timeoutInterval = VideoServerTimeout();
        addCommonHeaders(request);
    }

    // Must come before the lock below, because currentTarget takes the same non-recursive mutex.
    Target sendTarget = currentTarget();
    std::shared_ptr<HttpOperation> operation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The key stays until setIdempotencyKey changes it, so a repeated send carries the same
        // one; an empty key adds no header.
        if (!idempotencyKey_.empty()) request.headers.set(kIdempotencyKeyField, idempotencyKey_);
        if (!manager_) {
            manager_ = std::make_unique<HttpClient>();
        }
        // The serializer belongs to the client that all sends of this connection share. Setting it
        // and creating the operation under one lock keeps a send on another thread from switching
        // it in between.
        if (kind == SendKind::JsonData) {
            manager_->setResponseSerializer(HttpResponseSerializer::bounded());
        } else {
            manager_->setResponseSerializer(std::make_shared<JsonResponseSerializer>());
        }
        // The captured target holds the delegate strongly while the completion exists, and the
        // JSON finishers report to it even if setTarget has been called since.
        auto completion = [self, kind, sendTarget](const HttpResult& result) {
            // The service's clock, for the ages of what it dates.
            if (auto date = result.response.headers.get("Date")) {
                if (auto serviceTime = parseHttpDate(*date)) {
                    ServiceClock::noteServiceTime(*serviceTime, currentTimeSince1970());
                }
            }
            self->httpStatusCode_ = result.response.statusCode;
            // Will point into parsed or into the result, both of which end with this completion,
            // so an action must copy what it wants to keep.
            const Json* reply = nullptr;
            Json parsed;
            if (kind == SendKind::JsonData) {
                // Any 2xx reply is accepted; what parses of the body is read.
                if (!result.error && !result.response.body.empty()) {
                    parsed = parseJson(result.response.body);
                    // A body that is not JSON leaves the reply null, and completeJsonData then
                    // delivers it without setting an error.
                    if (!parsed.is_discarded()) {
                        reply = &parsed;
                    }
                }
            } else if (!result.error && result.responseObject.has_value()) {
                if (const Json* object = std::any_cast<Json>(&result.responseObject)) {
                    reply = object;
                }
            }
            const int code = result.error.code;
            if (kind == SendKind::Multipart) {
                self->completeMultipart(code, reply);
            } else if (kind == SendKind::JsonData) {
                self->completeJsonData(sendTarget, code, reply);
            } else {
                self->completeJsonSend(kind, sendTarget, code, reply);
            }
        };
        operation = manager_->operation(std::move(request), std::move(completion));
        if (kind == SendKind::Multipart) {
            // The progress callback adds no strong hold of its own and drops its reports once the
            // delegate is gone.
            std::weak_ptr<ServerConnectionDelegate> progressDelegate = sendTarget.delegate;
            ProgressAction progressAction = sendTarget.progress;
            operation->setUploadProgress([self, progressDelegate, progressAction](const TransferProgress& p) {
                // A report without a known, non-zero size says nothing a
                // receiver could divide by.
                if (p.expectedTotalBytes <= 0 || !progressAction) {
                    return;
                }
                auto delegate = progressDelegate.lock();
                if (!delegate) {
                    return;
                }
                Json info = {{"bytesWritten", p.bytes},
                             {"totalBytesWritten", p.totalBytes},
                             {"totalBytesExpectedToWrite", p.expectedTotalBytes}};
                progressAction(*delegate, *self, info);
            });
        }
        // Replaces the operation of an earlier send, so cancel reaches only the latest one.
        currentOperation_ = operation;
    }
    // Multipart and JSON-data posts start at once; the others go through the queue.
    if (kind == SendKind::Multipart || kind == SendKind::JsonData) {
        operation->start();
    } else {
        manager_->operationQueue().addOperation(operation);
    }
}

void ServerConnection::setIdempotencyKey(std::string key) {
    std::lock_guard<std::mutex> lock(mutex_);
    idempotencyKey_ = std::move(key);
}

std::string ServerConnection::idempotencyKey() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return idempotencyKey_;
}

// The operation is copied out and cancelled without the lock, so a completion that ran inside the
// call could still take the mutex, as currentTarget does.
void ServerConnection::cancel() {
    std::shared_ptr<HttpOperation> operation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        operation = currentOperation_;
    }
    if (operation) {
        operation->cancel();
    }
}

void ServerConnection::tokenInvalidToLoginDelay() {
    NotificationCenter::defaultCenter().post(NotificationTokenInvalidToLoginVC);
}

// --- replies ---

void ServerConnection::parseSuccessJsonData(const Json& reply) {
    const Json* data = nullptr;
    if (reply.is_object()) {
        auto it = reply.find("data");
        if (it != reply.end()) {
            data = &*it;
        }
    }
    if (!data) {
        return;
    }
    // Lists are appended and objects merged key by key, a new value replacing the old one: {"a":1}
    // followed by {"a":2,"b":3} leaves a as 2 and b as 3. Any other kind of data is ignored.
    if (data->is_array()) {
        if (!arr_) {
            arr_ = std::make_unique<Json>(Json::array());
        }
        for (const Json& element : *data) {
            arr_->push_back(element);
        }
    } else if (data->is_object()) {
        if (!dict_) {
            dict_ = std::make_unique<Json>(Json::object());
        }
        for (auto it = data->begin(); it != data->end(); ++it) {
            (*dict_)[it.key()] = it.value();
        }
    }
}

void ServerConnection::parseGetJsonSucess(const Json* reply) {
    if (!reply) {
        hasError_ = true;
        errorMessage_ = connectionText("NetErrorTryLater");
        return;
    }
    // The data is merged before the code is judged, so dict() and arr() may be filled for a failed
    // reply too; check the error flag first.
    parseSuccessJsonData(*reply);
    statusCode_ = ResultEnvelope::resultCode(*reply);
    switch (statusCode_) {
        case 200: hasError_ = false; break;
        case 201:
            hasError_ = true;
            // No message is set for this code, so completeJsonSend has to test needReLogin_ before
            // it looks at errorMessage_.
            needReLogin_ = true;
            break;
        case 203:
            hasError_ = true;
            errorMessage_ = kInvalidParameterMessage;
            break;
        case 208:
            hasError_ = true;
            errorMessage_ = connectionText("SensitiveWords");
            break;
        case 500:
        case 501:
        case 502:
        case 503:
        case 504:
            hasError_ = true;
            errorMessage_ = kServerErrorMessage;
            break;
        // Other codes, 0 for a missing one included, leave the flags as they were; deliveredPage
        // still gives no value for them.
        default: break;
    }
}

void ServerConnection::completeJsonSend(SendKind, const Target& sendTarget, int errorCode, const Json* reply) {
    if (errorCode != 0) {
        hasError_ = true;
        // A reused key is no network trouble: its caller finds what the key made.
        if (showNetErrToast_ && errorCode != kErrorCancelled && !idempotencyKeyReused()) {
            showNetworkErrorToast(connectionText("NetErrorTryLater"));
        }
        // A cancelled send is delivered like any other failure, only without the toast.
        deliver(sendTarget, nullptr);
        return;
    }
    // A reply without a body is a failure for every kind of send, a GET
    // included, so the caller always hears back.
    parseGetJsonSucess(reply);
    if (showNetErrToast_ && hasError_) {
        if (needReLogin_) {
            closeOverlayIfVisible();
            // Without a login there is no session to end, so only the overlay is closed and the
            // action still hears of the error.
            if (AppSetting::isLogin()) {
                auto self = shared_from_this();
                if (auto delegate = sendTarget.delegate) {
                    // The dismissal is scheduled first and the login notification half a second
                    // later, so the old screen starts to go before the login is asked for.
                    dispatchAfter(0, [delegate] { delegate->dismissVCWhenTokenInvalid(); });
                }
                dispatchAfter(0.5, [self] { self->tokenInvalidToLoginDelay(); });
            }
        } else if (errorMessage_ == kServerErrorMessage) {
            // A server error shows no toast here; its text stays in errorMessage_.
            closeOverlayIfVisible();
        } else {
            showNetworkErrorToast(errorMessage_);
        }
    }
    deliver(sendTarget, reply);
}

void ServerConnection::completeMultipart(int errorCode, const Json* reply) {
    if (errorCode != 0) {
        hasError_ = true;
        if (showNetErrToast_ && errorCode != kErrorCancelled) {
            showNetworkErrorToast(connectionText(errorCode == kErrorTimedOut ? "NetLinkTimeout" : "NetErrorTryLater"));
        }
        // The target is looked up now, so a setTarget during the upload redirects the result,
        // while progress reports still go to the target taken at the send.
        deliver(currentTarget(), nullptr);
        return;
    }
    if (reply) {
        statusCode_ = ResultEnvelope::resultCode(*reply);
        parseSuccessJsonData(*reply);
        // Of the codes only 208 sets the error flag here; the action has to judge the others by
        // statusCode_.
        if (statusCode_ == 208) {
            hasError_ = true;
            showTextToast(connectionText("SensitiveWords"));
        }
    }
    deliver(currentTarget(), reply);
}

// Records just the error flag and the code. The data is not merged into dict() or arr(), so the
// action must read it from the reply it is given.
void ServerConnection::completeJsonData(const Target& sendTarget, int errorCode, const Json* reply) {
    if (errorCode != 0) {
        hasError_ = true;
        deliver(sendTarget, nullptr);
        return;
    }
    if (reply) {
        statusCode_ = ResultEnvelope::resultCode(*reply);
    }
    deliver(sendTarget, reply);
}

std::optional<ServerConnection::Bytes> ServerConnection::downloadSynchronously(const std::string& url,
                                                                               double timeoutSeconds) {
    // The call blocks its thread until the transfer ends, which on the main thread would freeze
    // the run loop.
    if (url.empty() || RunLoop::isMainThread()) {
        return std::nullopt;
    }
    HttpRequest request = HttpRequest::get(url);
    request.timeoutInterval = timeoutSeconds;
    // This operation is not stored in the connection, so cancel() does not reach it; only the
    // deadline below ends it early.
    auto operation = HttpOperation::create(std::move(request));
    // The state outlives this call when the transfer is given up.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<Bytes> bytes;
    };
    auto state = std::make_shared<State>();
    // The completion runs directly where the operation calls it, so waking the waiting thread does
    // not depend on a run loop.
    operation->setCompletionExecutor([](std::function<void()> work) { work(); });
    operation->setCompletion([state](const HttpResult& result) {
        std::lock_guard<std::mutex> lock(state->mutex);
        // After an error bytes stays unset, while an empty body gives an empty vector, so the
        // caller can tell the two apart.
        if (!result.error) {
            state->bytes = result.response.body;
        }
        state->finished = true;
        state->done.notify_all();
    });
    operation->start();
    // The time-out bounds the whole transfer, not only a silence in it: a
    // server that trickles bytes is given up as well.
    std::unique_lock<std::mutex> lock(state->mutex);
    // A zero or negative time-out is raised to one millisecond, and the steady clock keeps changes
    // of the system time out of the wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::max(0.001, timeoutSeconds)));
    // The predicate covers a completion that ran before the wait began as well as a wake-up
    // without cause.
    if (!state->done.wait_until(lock, deadline, [&] { return state->finished; })) {
        // The completion takes this same mutex, so holding it during cancel could block both sides
        // for good.
        lock.unlock();
        operation->cancel();
        return std::nullopt;
    }
    return state->bytes;
}

}  // namespace qv
