#include "ServiceServer.h"

#include "RequestChecks.h"

#include <httplib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <list>
#include <system_error>
#include <thread>

namespace qv::service {

namespace {

const char* kControlPrefix = "/__control/";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string fullPath(const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    return "/snsvideo/" + path;
}

// A 200 is left to the listener, which answers a Range request with 206.
void setStatus(httplib::Response& res, int status) {
    if (status != 200) {
        res.status = status;
    }
}

void jsonError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// An open file whose bytes a reply streams.
struct OpenFile {
    explicit OpenFile(int fd) : fd(fd), buffer(64 * 1024) {}
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
    std::vector<char> buffer;  // one piece at a time: a reply is sent by one worker
};

// Streams the reply's file: the listener asks for the bytes of the whole
// file or of the ranges requested, a piece at a time.
void sendFile(const httplib::Request& req, httplib::Response& res, const Reply& reply) {
    const int fd = ::open(reply.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        jsonError(res, 404, "no such file");
        return;
    }
    auto file = std::make_shared<OpenFile>(fd);
    const auto size = static_cast<ssize_t>(info.st_size);
    // The listener cuts the ranges out of what the provider gives, but
    // checks them against the length only for a body in memory. A range
    // that ends past the file ends with it; one that begins past it cannot
    // be answered. (The ranges are the listener's own request object, which
    // only a handler's signature makes constant.)
    auto& ranges = const_cast<httplib::Ranges&>(req.ranges);
    for (auto& [first, last] : ranges) {
        if (first >= size || (first < 0 && last <= 0)) {
            ranges.clear();
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        if (first >= 0 && (last < 0 || last >= size)) {
            last = size - 1;
        }
    }
    res.set_content_provider(
        static_cast<size_t>(size), reply.contentType,
        [file, size](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset >= static_cast<size_t>(size)) {
                return false;
            }
            const size_t want = std::min({length, static_cast<size_t>(size) - offset, file->buffer.size()});
            const ssize_t got = ::pread(file->fd, file->buffer.data(), want, static_cast<off_t>(offset));
            // A file cut short since it was opened ends the reply short.
            return got > 0 && sink.write(file->buffer.data(), static_cast<size_t>(got));
        });
}

// The request is needed for a reply from a file (its ranges).
void sendReply(httplib::Response& res, const Reply& reply, const httplib::Request* req = nullptr) {
    setStatus(res, reply.status);
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.file.empty() && req) {
        sendFile(*req, res, reply);
        return;
    }
    res.set_content(reply.body, reply.contentType);
}

// The reply's time as HTTP dates it (IMF-fixdate, always in English and
// GMT), so a client can tell the service's clock from its own.
std::string httpDate(std::time_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    gmtime_r(&when, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday,
                  kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

Reply errorReply(int status, const std::string& message) {
    Reply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
}

// Whether a Host names this machine's loopback (127.0.0.1, localhost or
// [::1]), with a port or without.
bool isLoopbackHost(const std::string& host) {
    std::string name = lower(host);
    if (auto colon = name.rfind(':'); colon != std::string::npos && name.find(']', colon) == std::string::npos) {
        const std::string port = name.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
            return false;
        }
        name.erase(colon);
    }
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

// The control route scripts what the next login receives: only a client on
// this machine that names it by its loopback address may use it. A browser
// sends an Origin with every cross-site POST, and a page that rebinds its own
// name to 127.0.0.1 still sends its own name as Host.
std::optional<std::string> controlRefusal(const httplib::Request& req) {
    if (req.get_header_value_count("Host") != 1 || !isLoopbackHost(req.get_header_value("Host"))) {
        return "the control route answers only to a loopback Host";
    }
    if (req.has_header("Origin")) {
        return "the control route answers no request with an Origin";
    }
    return std::nullopt;
}

// Whether the body announced is larger than the listener reads at all: the
// listener then skips it and the reader fails without a byte read.
bool exceedsUploadLimit(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) {
        return false;
    }
    const std::string text = req.get_header_value("Content-Length");
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    // A length too long for 64 bits is past the limit as well.
    auto length = parseDecimal(text);
    return !length || static_cast<uint64_t>(*length) > kMaxUploadBytes;
}

Reply uploadTooLarge() {
    return errorReply(413, "the body is larger than " + std::to_string(kMaxUploadBytes) + " bytes");
}

// Serves each connection on a worker of its own: an idle worker takes it, or
// a new one is started, up to kMaxConnectionWorkers; past that, connections
// wait their turn. A fixed handful of workers would let a few clients that
// connect and then send nothing (or half a request) hold every one of them.
// Workers stay once started, for the next connections.
class ConnectionWorkers : public httplib::TaskQueue {
public:
    ~ConnectionWorkers() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(fn));
        if (jobs_.size() > idle_ && workers_.size() < kMaxConnectionWorkers) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error& e) {
                // The system has no thread to spare: the connection waits
                // for a worker there is.
                std::cerr << "qvideo-service: no new worker: " << e.what() << std::endl;
            }
        }
        wake_.notify_one();
    }

    // Serves what was accepted, then ends every worker.
    void shutdown() override {
        std::list<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            workers.swap(workers_);
        }
        wake_.notify_all();
        for (auto& worker : workers) worker.join();
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (jobs_.empty()) {
                return;  // stopping, and nothing left to serve
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::list<std::thread> workers_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

// A fresh name for an upload's file part.
std::filesystem::path uploadPath(const std::filesystem::path& directory) {
    static std::atomic<uint64_t> counter{0};
    return directory / ("qvideo-service-upload-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// Removes the upload files that no handler moved away.
struct UploadCleanup {
    const Call& call;
    ~UploadCleanup() {
        for (const auto& f : call.files) {
            std::error_code ec;
            std::filesystem::remove(f.path, ec);
        }
    }
};

}  // namespace

const std::string* Call::param(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? nullptr : &it->second;
}

std::string Call::paramOr(const std::string& key, const std::string& fallback) const {
    const std::string* v = param(key);
    return v ? *v : fallback;
}

ServiceServer::ServiceServer(const std::string& logFile) : server_(std::make_unique<httplib::Server>()) {
    if (!logFile.empty()) {
        log_.open(logFile, std::ios::app);
        if (!log_) {
            throw std::runtime_error("cannot open the request log " + logFile);
        }
    }
    server_->new_task_queue = [] { return new ConnectionWorkers; };
    // A connection that sends nothing is closed after this wait for its
    // first byte (the library's wait between requests on a connection).
    server_->set_keep_alive_timeout(kHeaderWaitSeconds);
    server_->set_payload_max_length(kMaxUploadBytes);
    // One request per connection: a client's idle pooled connection would
    // otherwise hold a worker, and with it the shutdown, for the keep-alive time.
    server_->set_keep_alive_max_count(1);
    // Uploads of a hundred megabytes from a loaded test machine can pause for
    // longer than the library's five seconds between reads.
    server_->set_read_timeout(60);
    server_->set_write_timeout(60);
    // A client that asks before sending (curl does for large bodies) learns
    // at once that a body past the limit is refused; any other client's body
    // is skipped by the listener and then refused the same way (readBody).
    server_->set_expect_100_continue_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!exceedsUploadLimit(req)) {
            return 100;
        }
        sendReply(res, uploadTooLarge());
        return 413;
    });
    server_->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.has_header("Date")) res.set_header("Date", httpDate(std::time(nullptr)));
    });
    uploadDirectory_ = std::filesystem::temp_directory_path();
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); });
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) { handle(req, res, &reader); });
    server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::cerr << "qvideo-service: " << what << std::endl;
        res.status = 200;
        res.set_content(Json{{"resultcode", 500}, {"data", Json::object()}, {"message", what}}.dump(),
                        "application/json; charset=utf-8");
    });
}

ServiceServer::~ServiceServer() = default;

int ServiceServer::bind(int port) {
    int listening = -1;
    server_->set_socket_options([&listening](int sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    int bound =
        port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    server_->set_socket_options(httplib::default_socket_options);
    if (bound > 0) {
        // The library listens with a queue of five: a burst of connections
        // (a client opening several at once) would otherwise find it full
        // and each wait a second for its connection to be retried.
        if (listening >= 0) ::listen(listening, SOMAXCONN);
        origin_ = "http://127.0.0.1:" + std::to_string(bound);
    }
    return bound;
}

bool ServiceServer::run() { return server_->listen_after_bind(); }

void ServiceServer::stop() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    server_->stop();
}

void ServiceServer::route(const std::string& method, const std::string& path, Handler handler) {
    routes_[method + " " + path] = std::move(handler);
}

void ServiceServer::routePrefix(const std::string& method, const std::string& prefix, Handler handler) {
    prefixRoutes_[method + " " + prefix] = std::move(handler);
}

void ServiceServer::setUploadDirectory(std::filesystem::path directory) { uploadDirectory_ = std::move(directory); }

void ServiceServer::setUploadGate(UploadGate gate) { uploadGate_ = std::move(gate); }

Call ServiceServer::makeCall(const httplib::Request& req) const {
    Call call;
    call.method = req.method;
    call.path = req.path;
    for (const auto& [key, value] : req.params) {
        call.params[key] = value;
    }
    for (const auto& [key, value] : req.headers) {
        std::string name = lower(key);
        // The listener adds the peer's addresses as pseudo headers.
        if (name == "remote_addr" || name == "remote_port" || name == "local_addr" || name == "local_port") {
            continue;
        }
        call.headers[name] = value;
    }
    call.range = req.get_header_value("Range");
    if (auto mark = req.target.find('?'); mark != std::string::npos) {
        call.rawQuery = req.target.substr(mark + 1);
    }
    return call;
}

bool ServiceServer::readBody(const httplib::Request& req, const httplib::ContentReader& reader, Call& call,
                             Reply& refusal) {
    bool tooLarge = false;
    // A POST without a body (no length, not chunked) has nothing to read.
    if (!req.has_header("Content-Length") &&
        req.get_header_value("Transfer-Encoding").find("chunked") == std::string::npos) {
        return true;
    }
    if (!req.is_multipart_form_data()) {
        std::string body;
        bool read = reader([&](const char* data, size_t length) {
            if (body.size() + length > kMaxRequestBodyBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (!read) {
            refusal =
                tooLarge ? errorReply(413, "the body is larger than " + std::to_string(kMaxRequestBodyBytes) + " bytes")
                : exceedsUploadLimit(req) ? uploadTooLarge()
                                          : errorReply(400, "the body could not be read");
            return false;
        }
        call.rawBody = body;
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
            httplib::Params form;
            httplib::detail::parse_query_text(body, form);
            for (const auto& [key, value] : form) {
                call.params[key] = value;
            }
        } else {
            call.body = std::move(body);
        }
        return true;
    }

    std::string* field = nullptr;  // the text field being read, if any
    std::ofstream file;            // the file part being read, if any
    bool gateAsked = false;
    bool refused = false;
    size_t fieldBytes = 0;
    bool read = reader(
        [&](const httplib::MultipartFormData& header) {
            file.close();
            field = nullptr;
            if (header.filename.empty() && header.content_type.empty()) {
                field = &call.params[header.name];
                field->clear();
                return true;
            }
            if (!gateAsked) {
                gateAsked = true;
                if (uploadGate_) {
                    std::optional<Reply> reply;
                    {
                        // The gate reads the same state as the handlers.
                        std::lock_guard<std::mutex> lock(handlerMutex_);
                        reply = uploadGate_(call);
                    }
                    if (reply) {
                        refusal = std::move(*reply);
                        refused = true;
                        return false;
                    }
                }
            }
            UploadedFile part{header.name, header.filename, header.content_type, uploadPath(uploadDirectory_), 0};
            file.open(part.path, std::ios::binary | std::ios::trunc);
            call.files.push_back(std::move(part));
            return static_cast<bool>(file);
        },
        [&](const char* data, size_t length) {
            if (field) {
                fieldBytes += length;
                if (fieldBytes > kMaxRequestBodyBytes) {
                    tooLarge = true;
                    return false;
                }
                field->append(data, length);
                return true;
            }
            if (!file.is_open() || call.files.empty()) {
                return true;
            }
            file.write(data, static_cast<std::streamsize>(length));
            call.files.back().size += length;
            return static_cast<bool>(file);
        });
    file.close();
    if (!read && !refused) {
        refusal = tooLarge                  ? errorReply(413, "the form's fields are larger than " +
                                                                  std::to_string(kMaxRequestBodyBytes) + " bytes")
                  : exceedsUploadLimit(req) ? uploadTooLarge()
                                            : errorReply(400, "the upload could not be read or stored");
    }
    return read;
}

void ServiceServer::writeLog(const Call& call) {
    if (!log_.is_open()) {
        return;
    }
    // When it came, as wall-clock seconds: a measurement from outside lines
    // requests up with the application's own stamps.
    const double time = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Json line = {{"method", call.method},
                 {"path", call.path},
                 {"params", call.params},
                 {"headers", call.headers},
                 {"time", std::round(time * 1000) / 1000}};
    if (!call.files.empty()) {
        Json files = Json::array();
        for (const auto& f : call.files) {
            files.push_back(
                {{"name", f.field}, {"filename", f.filename}, {"contentType", f.contentType}, {"size", f.size}});
        }
        line["files"] = std::move(files);
    }
    if (!call.body.empty()) {
        line["body"] = call.body;
    }
    if (!call.rawQuery.empty()) {
        line["query"] = call.rawQuery;
    }
    if (!call.rawBody.empty()) {
        line["rawBody"] = call.rawBody;
    }
    std::lock_guard<std::mutex> lock(logMutex_);
    log_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    log_.flush();
}

std::optional<ServiceServer::Script> ServiceServer::takeScript(const std::string& path) {
    std::lock_guard<std::mutex> lock(scriptMutex_);
    auto it = scripts_.find(path);
    if (it == scripts_.end() || it->second.empty()) {
        return std::nullopt;
    }
    Script s = it->second.front();
    if (--it->second.front().times <= 0) {
        it->second.pop_front();
    }
    return s;
}

bool ServiceServer::waitDelay(double seconds) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    return !stopCv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

bool ServiceServer::waitHold(const std::shared_ptr<bool>& hold) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopCv_.wait_for(lock, std::chrono::duration<double>(kMaxScriptDelaySeconds), [&] { return stopping_ || *hold; });
    return !stopping_;
}

void ServiceServer::handleControl(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    const bool reset = req.path == "/__control/reset";
    const bool release = req.path == "/__control/release";
    if (req.method != "POST" || (!reset && !release && req.path != "/__control/script")) {
        jsonError(res, 404, "unknown control endpoint " + req.path);
        return;
    }
    Json j = parseRequestJson(body);
    if (!j.is_object()) {
        jsonError(res, 400, "the control route takes a JSON object");
        return;
    }
    if (reset) {
        {
            std::lock_guard<std::mutex> lock(scriptMutex_);
            scripts_.clear();
        }
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            for (auto& [path, holds] : holds_) {
                for (auto& hold : holds) *hold = true;
            }
            holds_.clear();
        }
        stopCv_.notify_all();
        res.set_content("{}", "application/json");
        return;
    }
    if (!j.contains("path") || !j["path"].is_string()) {
        jsonError(res, 400, "a script is a JSON object with a \"path\" text");
        return;
    }
    if (release) {
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            auto it = holds_.find(fullPath(j["path"].get<std::string>()));
            if (it != holds_.end()) {
                for (auto& hold : it->second) *hold = true;
                holds_.erase(it);
            }
        }
        stopCv_.notify_all();
        res.set_content("{}", "application/json");
        return;
    }
    Script s;
    try {
        if (j.contains("resultcode")) {
            s.body = Json{{"resultcode", j["resultcode"]}, {"data", j.value("data", Json::object())}}.dump();
        }
        if (j.contains("body")) {
            s.body = j["body"].get<std::string>();
        }
        if (j.contains("status")) {
            const Json& status = j["status"];
            if (!status.is_number_integer() || status.get<int64_t>() < 100 || status.get<int64_t>() > 599) {
                jsonError(res, 400, "\"status\" must be an HTTP status from 100 to 599");
                return;
            }
            s.status = status.get<int>();
            if (!s.body) {
                s.body = "";
            }
        }
        s.contentType = j.value("contentType", s.contentType);
        s.delay = j.value("delay", 0.0);
        s.drop = j.value("drop", false);
        if (j.contains("hold") && !j["hold"].is_boolean()) {
            jsonError(res, 400, "\"hold\" must be true or false");
            return;
        }
        const bool hold = j.value("hold", false);
        if (hold) {
            s.hold = std::make_shared<bool>(false);
        }
        if (j.contains("times") && !j["times"].is_number_integer()) {
            jsonError(res, 400, "\"times\" must be a whole number");
            return;
        }
        s.times = static_cast<int>(std::clamp<int64_t>(j.value("times", int64_t{1}), 0, INT32_MAX));
    } catch (const Json::exception& e) {
        jsonError(res, 400, std::string("bad script: ") + e.what());
        return;
    }
    if (s.times < 1 || !(s.delay >= 0 && s.delay <= kMaxScriptDelaySeconds)) {
        jsonError(res, 400,
                  "\"times\" must be at least 1 and \"delay\" from 0 to " +
                      std::to_string(static_cast<int>(kMaxScriptDelaySeconds)) + " seconds");
        return;
    }
    const std::string path = fullPath(j["path"].get<std::string>());
    if (s.hold) {
        std::lock_guard<std::mutex> lock(stopMutex_);
        holds_[path].push_back(s.hold);
    }
    std::lock_guard<std::mutex> lock(scriptMutex_);
    scripts_[path].push_back(std::move(s));
    res.set_content("{}", "application/json");
}

void ServiceServer::handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    // No route has such a path; it is not even worth a log line.
    if (!isCleanText(req.path)) {
        jsonError(res, 404, "no such path");
        return;
    }
    const bool control = req.path.rfind(kControlPrefix, 0) == 0;
    if (control) {
        if (auto refusal = controlRefusal(req)) {
            jsonError(res, 403, *refusal);
            return;
        }
    }
    Call call = makeCall(req);
    UploadCleanup cleanup{call};
    Reply refusal;
    if (reader && !readBody(req, *reader, call, refusal)) {
        if (!control) {
            writeLog(call);
        }
        sendReply(res, refusal);
        return;
    }
    if (control) {
        // A script is JSON whatever content type it came with: `curl -d`
        // sends it as a form.
        handleControl(req, call.rawBody, res);
        return;
    }
    writeLog(call);

    if (auto script = takeScript(req.path)) {
        if (script->hold && !waitHold(script->hold)) {
            return;
        }
        if (script->delay > 0 && !waitDelay(script->delay)) {
            return;
        }
        if (script->drop) {
            // Headers go out, then the connection closes before the body.
            res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (script->body) {
            setStatus(res, script->status.value_or(200));
            res.set_content(*script->body, script->contentType);
            return;
        }
    }

    const Handler* handler = nullptr;
    auto exact = routes_.find(call.method + " " + call.path);
    if (exact != routes_.end()) {
        handler = &exact->second;
    } else {
        size_t best = 0;
        for (const auto& [key, h] : prefixRoutes_) {
            auto space = key.find(' ');
            if (key.compare(0, space, call.method) != 0) {
                continue;
            }
            std::string prefix = key.substr(space + 1);
            if (call.path.rfind(prefix, 0) == 0 && prefix.size() > best) {
                best = prefix.size();
                handler = &h;
            }
        }
    }
    if (!handler) {
        jsonError(res, 404, "no such path: " + call.method + " " + call.path);
        return;
    }
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        reply = (*handler)(call);
    }
    sendReply(res, reply, &req);
}

}  // namespace qv::service
