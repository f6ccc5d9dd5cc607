#include "ServiceServer.h"

#include "RequestChecks.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <iostream>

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

void sendReply(httplib::Response& res, const Reply& reply) {
    setStatus(res, reply.status);
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.contentType);
}

Reply errorReply(int status, const std::string& message) {
    Reply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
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

} // namespace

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
    int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0) {
        origin_ = "http://127.0.0.1:" + std::to_string(bound);
    }
    return bound;
}

bool ServiceServer::run() {
    return server_->listen_after_bind();
}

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

void ServiceServer::setUploadDirectory(std::filesystem::path directory) {
    uploadDirectory_ = std::move(directory);
}

void ServiceServer::setUploadGate(UploadGate gate) {
    uploadGate_ = std::move(gate);
}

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
            refusal = tooLarge                 ? errorReply(413, "the body is larger than " +
                                                                     std::to_string(kMaxRequestBodyBytes) + " bytes")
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
        refusal = tooLarge                 ? errorReply(413, "the form's fields are larger than " +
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
    Json line = {{"method", call.method}, {"path", call.path}, {"params", call.params}, {"headers", call.headers}};
    if (!call.files.empty()) {
        Json files = Json::array();
        for (const auto& f : call.files) {
            files.push_back({{"name", f.field}, {"filename", f.filename}, {"contentType", f.contentType},
                             {"size", f.size}});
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

void ServiceServer::handleControl(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    if (req.method == "POST" && req.path == "/__control/reset") {
        std::lock_guard<std::mutex> lock(scriptMutex_);
        scripts_.clear();
        res.set_content("{}", "application/json");
        return;
    }
    if (req.method == "POST" && req.path == "/__control/script") {
        Json j = parseRequestJson(body);
        if (!j.is_object() || !j.contains("path") || !j["path"].is_string()) {
            jsonError(res, 400, "a script is a JSON object with a \"path\" text");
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
                s.status = j["status"].get<int>();
                if (!s.body) {
                    s.body = "";
                }
            }
            s.contentType = j.value("contentType", s.contentType);
            s.delay = j.value("delay", 0.0);
            s.drop = j.value("drop", false);
            s.times = j.value("times", 1);
        } catch (const Json::exception& e) {
            jsonError(res, 400, std::string("bad script: ") + e.what());
            return;
        }
        if (s.times < 1 || s.delay < 0) {
            jsonError(res, 400, "\"times\" must be at least 1 and \"delay\" not negative");
            return;
        }
        std::lock_guard<std::mutex> lock(scriptMutex_);
        scripts_[fullPath(j["path"].get<std::string>())].push_back(std::move(s));
        res.set_content("{}", "application/json");
        return;
    }
    jsonError(res, 404, "unknown control endpoint " + req.path);
}

void ServiceServer::handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    // No route has such a path; it is not even worth a log line.
    if (!isCleanText(req.path)) {
        jsonError(res, 404, "no such path");
        return;
    }
    Call call = makeCall(req);
    UploadCleanup cleanup{call};
    Reply refusal;
    if (reader && !readBody(req, *reader, call, refusal)) {
        if (req.path.rfind(kControlPrefix, 0) != 0) {
            writeLog(call);
        }
        sendReply(res, refusal);
        return;
    }
    if (req.path.rfind(kControlPrefix, 0) == 0) {
        // A script is JSON whatever content type it came with: `curl -d`
        // sends it as a form.
        handleControl(req, call.rawBody, res);
        return;
    }
    writeLog(call);

    if (auto script = takeScript(req.path)) {
        if (script->delay > 0 && !waitDelay(script->delay)) {
            return;
        }
        if (script->drop) {
            // Headers go out, then the connection closes before the body.
            res.set_content_provider(
                64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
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
    sendReply(res, reply);
}

} // namespace qv::service
