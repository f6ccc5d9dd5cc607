// The HTTP side of the stand-in: one loopback listener, a request log of one
// JSON line per request, scripted next replies per path, and the routes that
// the video service and each neighbour install.
//
// Control endpoints (never logged):
//   POST /__control/script  {"path": "api/user/login" or "/lookup",
//                            "resultcode": 201, "data": {...}   (an envelope)
//                            or "body": "raw text", "contentType": "...",
//                            "status": 500 (HTTP status), "delay": 0.5 (s),
//                            "drop": true, "hold": true, "times": 1}
//       queues a reply for the next request(s) on that path. A script with
//       only "delay" (or "hold") waits and then lets the real handler
//       answer. Paths without a leading slash hang under /snsvideo/.
//       "hold" keeps the reply back until /__control/release names the
//       path (at most kMaxScriptDelaySeconds), so that a test sees the
//       state a request leaves in flight however fast the reply would be.
//   POST /__control/release {"path": ...}  lets every reply held so far on
//       that path go: those waiting and those whose request is still to
//       come. A hold scripted after it holds again.
//   POST /__control/reset   drops every queued script and lets every held
//       reply go.
//   All three are accepted only with a loopback Host (127.0.0.1, localhost or
//   [::1], any port) and no Origin, so that no web page can reach them, and
//   only with a body that is a JSON object (whatever its content type: `curl
//   -d` sends it as a form). "status" must lie in 100..599 and "delay" in
//   0..kMaxScriptDelaySeconds.
//
// Log lines: {"method", "path", "params" (query and form fields merged),
// "headers" (names in lower case), "query" (the raw query string, when there
// is one), "rawBody" (the body as sent, when there is one and it is not a
// multipart upload), "files" (multipart parts) or "body" (a body that is not
// a form)}.
//
// Connections: each is served by a worker of its own (up to
// kMaxConnectionWorkers at once), so clients that connect and send nothing,
// or half a request, hold only their own worker; one that sends nothing is
// closed after kHeaderWaitSeconds.
//
// Hostile requests: a path that is not clean UTF-8 (or holds a NUL) gets
// 404; a body kept in memory is bound in size and a JSON body in depth
// (RequestChecks.h); file parts of a multipart upload are streamed into
// files in the upload folder, and the upload gate may refuse an upload
// (a login it needs) before any file part is read.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
class ContentReader;
struct Request;
struct Response;
}  // namespace httplib

namespace qv::service {

using Json = nlohmann::json;

// A file part of a multipart upload, streamed to a file of its own in the
// upload folder. The file is removed once the request is answered unless a
// handler moved it away.
struct UploadedFile {
    std::string field;
    std::string filename;
    std::string contentType;
    std::filesystem::path path;
    size_t size = 0;
};

// One request as the handlers see it: query and form fields merged into
// params, multipart file parts in files, header names in lower case.
struct Call {
    std::string method;
    std::string path;
    std::map<std::string, std::string> params;
    std::vector<UploadedFile> files;
    std::map<std::string, std::string> headers;
    std::string body;
    std::string range;
    // The query and the body exactly as sent (the query without its "?";
    // the body of every request but a multipart upload), for the log.
    std::string rawQuery;
    std::string rawBody;

    const std::string* param(const std::string& key) const;
    std::string paramOr(const std::string& key, const std::string& fallback = {}) const;
};

struct Reply {
    Reply() = default;
    Reply(int status, std::string contentType, std::string body)
        : status(status), contentType(std::move(contentType)), body(std::move(body)) {}

    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    // Further header fields (a redirect's Location).
    std::map<std::string, std::string> headers;
    // When set, the body is this file instead, read in pieces as the client
    // takes it (Range requests answered from it), after the handler lock is
    // released; a file gone by then is answered 404.
    std::filesystem::path file;

    static Reply fromFile(std::filesystem::path path, std::string contentType) {
        Reply r(200, std::move(contentType), {});
        r.file = std::move(path);
        return r;
    }
};

using Handler = std::function<Reply(const Call&)>;

// Bounds of the control route's scripts and of the listener.
inline constexpr double kMaxScriptDelaySeconds = 120;
inline constexpr size_t kMaxConnectionWorkers = 512;
inline constexpr int kHeaderWaitSeconds = 5;

class ServiceServer {
public:
    explicit ServiceServer(const std::string& logFile);
    ~ServiceServer();

    // Binds to 127.0.0.1 (port 0 picks a free one); returns the port or -1.
    int bind(int port);
    // Serves until stop(); returns false when the listener failed.
    bool run();
    void stop();

    std::string origin() const { return origin_; }

    void route(const std::string& method, const std::string& path, Handler handler);
    // Handles every path that begins with the prefix (longest prefix wins).
    void routePrefix(const std::string& method, const std::string& prefix, Handler handler);

    // Where file parts of uploads are streamed to (the system's temporary
    // folder by default).
    void setUploadDirectory(std::filesystem::path directory);
    // Asked when the first file part of an upload begins, with the request's
    // path and the fields read so far, under the lock the handlers run under; a reply refuses the upload: no more of
    // it is read and that reply is sent.
    using UploadGate = std::function<std::optional<Reply>(const Call&)>;
    void setUploadGate(UploadGate gate);

private:
    struct Script {
        std::optional<int> status;
        std::optional<std::string> body;
        std::string contentType = "application/json; charset=utf-8";
        double delay = 0;
        bool drop = false;
        int times = 1;
        // Set for a held reply: opened by a release of its path.
        std::shared_ptr<bool> hold;
    };

    void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    void handleControl(const httplib::Request& req, const std::string& body, httplib::Response& res);
    Call makeCall(const httplib::Request& req) const;
    // Reads the body into the call: fields and plain bodies in memory within
    // kMaxRequestBodyBytes, file parts into the upload folder. On failure
    // sets the reply to send instead.
    bool readBody(const httplib::Request& req, const httplib::ContentReader& reader, Call& call, Reply& refusal);
    void writeLog(const Call& call);
    std::optional<Script> takeScript(const std::string& path);
    bool waitDelay(double seconds);
    // Waits until the hold is released (or kMaxScriptDelaySeconds pass);
    // false when the server stops first.
    bool waitHold(const std::shared_ptr<bool>& hold);

    std::unique_ptr<httplib::Server> server_;
    std::string origin_;
    std::map<std::string, Handler> routes_;
    std::map<std::string, Handler> prefixRoutes_;
    std::filesystem::path uploadDirectory_;
    UploadGate uploadGate_;

    std::mutex handlerMutex_;
    std::mutex logMutex_;
    std::ofstream log_;
    std::mutex scriptMutex_;
    std::map<std::string, std::deque<Script>> scripts_;
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    // The holds of each path not yet released (under stopMutex_, like what
    // waits on them).
    std::map<std::string, std::vector<std::shared_ptr<bool>>> holds_;
};

}  // namespace qv::service
