/*
 * Runs one HTTP request, or one resumable download, as a curl transfer on the shared network
 * thread. The public methods only set flags and post work to that thread, where launch sets up a
 * curl handle and curl's callbacks collect headers, body and progress. transferDone then starts
 * the download again, fails or succeeds, and each of these ends, like a cancellation or a
 * time-out, goes through finish. finish acts once: it posts the completion to the executor, runs
 * the finish hook and lets go of the reference that kept the operation alive. The setters without
 * a lock must be called before start.
 */
#include "platform/net/HttpOperation.h"

#include <curl/curl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <vector>
#include <system_error>

#include "platform/base/MainQueue.h"
#include "platform/net/HttpResponseSerializer.h"
#include "platform/net/NetworkThread.h"

namespace qv {

namespace {

// Idle leads to Running or Paused, these two may alternate, and Finished is final. Starting,
// pausing and resuming use compare-and-exchange, so a posted call that comes too late finds
// another phase and does nothing.
enum class Phase { Idle, Running, Paused, Finished };

// Restarting a download from scratch (the server ignored or refused the
// range) happens at most this often per run.
constexpr int kMaxRestarts = 2;
// An error reply's body kept in memory, at most.
constexpr size_t kMaxErrorBody = 1 << 20;
// The sockets of the connections the transfers opened, kept while each
// connection lives (curl keeps a connection for later requests): a request
// with a body finds its socket here by its connection's ports, new or kept,
// to read from the socket's queue what the peer took of the body.
class OpenSockets {
public:
    // Never destroyed: connections still close as the network thread ends
    // at exit, after the function-local statics made later are gone.
    static OpenSockets& shared() {
        static auto* sockets = new OpenSockets;
        return *sockets;
    }
    void add(curl_socket_t fd) {
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
    }
    void remove(curl_socket_t fd) {
        std::lock_guard lock(mutex_);
        fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
    }
    // The socket from the local port to the peer's port; CURL_SOCKET_BAD
    // when no open socket is that connection.
    curl_socket_t find(int localPort, int peerPort) const {
        std::lock_guard lock(mutex_);
        for (curl_socket_t fd : fds_) {
            // portOf gives -1 for a socket that is not connected or not an IP one, a number no
            // real port has.
            if (portOf(fd, getsockname) == localPort && portOf(fd, getpeername) == peerPort) return fd;
        }
        return CURL_SOCKET_BAD;
    }

private:
    // getsockname and getpeername share one signature, so the same code reads either end. The port
    // is stored in network byte order, hence ntohs.
    static int portOf(curl_socket_t fd, int (*name)(int, sockaddr*, socklen_t*)) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (name(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
        if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
        if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
        return -1;
    }

    mutable std::mutex mutex_;
    std::vector<curl_socket_t> fds_;
};

NetError errorForCurlCode(CURLcode code, const char* detail) {
    std::string message = curl_easy_strerror(code);
    // curl's general text for the code comes first, then the detail of this transfer when the
    // error buffer holds one.
    if (detail && *detail) message += std::string(": ") + detail;
    int mapped = NetErrorCode::Unknown;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: mapped = NetErrorCode::TimedOut; break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: mapped = NetErrorCode::CannotFindHost; break;
        case CURLE_COULDNT_CONNECT: mapped = NetErrorCode::CannotConnectToHost; break;
        case CURLE_URL_MALFORMAT: mapped = NetErrorCode::BadURL; break;
        case CURLE_UNSUPPORTED_PROTOCOL: mapped = NetErrorCode::UnsupportedURL; break;
        case CURLE_TOO_MANY_REDIRECTS: mapped = NetErrorCode::TooManyRedirects; break;
        case CURLE_PEER_FAILED_VERIFICATION: mapped = NetErrorCode::ServerCertificateUntrusted; break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_USE_SSL_FAILED: mapped = NetErrorCode::SecureConnectionFailed; break;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: mapped = NetErrorCode::NetworkConnectionLost; break;
        // Codes not listed stay Unknown, with curl's text to tell them apart. A write that onWrite
        // refused does not come here: transferDone reports writeError, or starts again, before it
        // looks at curl's code.
        default: break;
    }
    return {mapped, message};
}

void defaultExecutor(std::function<void()> work) { dispatchMainAsync(std::move(work)); }

// Every operation made and not yet destroyed, for cancelAllAndWait.
struct LiveOperations {
    std::mutex mutex;
    // Weak, so that the registry keeps no operation alive. The plain address is the key because
    // the destructor must erase its entry when the weak pointer has already expired.
    std::map<const void*, std::weak_ptr<HttpOperation>> operations;
};

LiveOperations& liveOperations() {
    static auto* live = new LiveOperations;  // used until the process ends
    return *live;
}

// Done after construction, since a weak reference can only be taken once a shared_ptr owns the
// operation.
std::shared_ptr<HttpOperation> registered(std::shared_ptr<HttpOperation> operation) {
    auto& live = liveOperations();
    std::lock_guard lock(live.mutex);
    live.operations[operation.get()] = operation;
    return operation;
}

// "bytes 100-199/1000" -> (100, 1000); total -1 when given as "*". A range
// whose end lies before its start or past the total is refused.
bool parseContentRange(const std::string& value, int64_t& first, int64_t& total) {
    auto pos = value.find("bytes");
    if (pos == std::string::npos) return false;
    pos = value.find_first_not_of(' ', pos + 5);
    if (pos == std::string::npos) return false;
    const char* end = value.data() + value.size();
    int64_t last = 0;
    auto [p1, e1] = std::from_chars(value.data() + pos, end, first);
    // from_chars stops at the first character that is no digit and reports a missing or
    // overflowing number. The test against end comes before the character is read.
    if (e1 != std::errc() || p1 == end || *p1 != '-') return false;
    auto [p2, e2] = std::from_chars(p1 + 1, end, last);
    if (e2 != std::errc() || p2 == end || *p2 != '/' || last < first || first < 0) return false;
    if (p2 + 1 < end && p2[1] == '*') {
        total = -1;
        return true;
    }
    auto [p3, e3] = std::from_chars(p2 + 1, end, total);
    // Positions count from 0, so the last one must be below the total: "100-199/200" passes and
    // "100-199/199" does not.
    return e3 == std::errc() && last < total;
}

}  // namespace

// The state behind an operation, grouped by the thread that may touch it. It is shared, not owned
// outright: each piece of posted work holds a reference, so work that runs after the operation is
// gone still finds its state.
struct HttpOperation::Impl : NetworkTransfer, std::enable_shared_from_this<Impl> {
    // Configuration, fixed once the operation started.
    HttpRequest request;
    // Where the finished file ends up. Until then the bytes go to temporaryPath(), so a broken
    // download leaves nothing under this name.
    std::string targetPath;
    bool isDownload = false;
    Completion completion;
    ProgressHandler uploadProgress;
    ProgressHandler downloadProgress;
    std::shared_ptr<const HttpResponseSerializer> serializer;
    std::string caFile;
    Executor executor = defaultExecutor;
    int64_t maxBodyLength = -1;  // -1: not set

    // Any thread. The completion and the progress handlers are taken out
    // under callbackMutex when the operation finishes, so that they go with
    // the delivery: run there, or released with it when the executor drops
    // it (the end of the process).
    std::mutex callbackMutex;
    // Guards self and finishHook.
    std::mutex mutex;
    // A deliberate cycle, as the operation owns this Impl. finish breaks it by moving the pointer
    // out; a paused operation therefore stays alive until it is resumed or cancelled.
    std::shared_ptr<HttpOperation> self;  // keeps the operation alive while it runs
    std::function<void()> finishHook;
    // Whoever sets this first, start or cancel, takes the self reference; later calls see true and
    // leave it alone.
    std::atomic<bool> started{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> pauseRequested{false};
    std::atomic<Phase> phase{Phase::Idle};
    std::atomic<int64_t> uploadTotal{0}, uploadExpected{-1};
    std::atomic<int64_t> downloadTotal{0}, downloadExpected{-1};
    // Set while a report waits in the executor, so at most one of each kind is queued however
    // often curl calls back.
    std::atomic<bool> uploadReportPending{false}, downloadReportPending{false};

    // Network thread only.
    CURL* easy = nullptr;
    // curl keeps the pointer and does not copy the list, so it must live as long as the handle
    // uses it.
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    std::chrono::steady_clock::time_point lastActivity;
    // Set by begin and resumeTransfer but not when a download starts again by itself: restarts
    // share one overall deadline, while a resumed operation gets a new one.
    std::chrono::steady_clock::time_point startedAt;
    curl_off_t lastUploaded = 0, lastDownloaded = 0;
    curl_socket_t uploadSocket = CURL_SOCKET_BAD;
    bool bodyDecided = false;
    bool bodyToFile = false;
    FILE* file = nullptr;
    int64_t resumeOffset = 0;
    bool restartRequested = false;
    // Counts over the operation's whole life; neither launch nor a resume sets it back.
    int restarts = 0;
    // The reason a body was refused or could not be stored. curl only learns that the callback
    // failed, so the cause is kept here for transferDone.
    NetError writeError;
    // The body was refused for its size: the temporary file goes.
    bool discardTemporary = false;

    // Completion executor only.
    bool delivered = false;
    // The totals last given to the handlers, from which the next report works out its increase.
    int64_t uploadReported = 0, downloadReported = 0;

    ~Impl() override { releaseTransfer(); }

    std::string temporaryPath() const { return HttpOperation::temporaryPathFor(targetPath); }

    void touch() { lastActivity = std::chrono::steady_clock::now(); }

    // Frees the handle first, as it still points to the header list. A second call finds null
    // pointers and does nothing. A handle that is still running must be taken off the network
    // thread before this, as pauseTransfer and cancelTransfer do.
    void releaseTransfer() {
        if (easy) {
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        if (headerList) {
            curl_slist_free_all(headerList);
            headerList = nullptr;
        }
        closeFile();
    }

    bool closeFile() {
        if (!file) return true;
        bool ok = std::fflush(file) == 0;
        // fclose stands on the left of the && so that it runs even after a failed flush; otherwise
        // the stream would leak.
        ok = std::fclose(file) == 0 && ok;
        file = nullptr;
        return ok;
    }

    // --- network thread ---------------------------------------------------

    void begin() {
        Phase expected = Phase::Idle;
        // A cancel may come between start and this call. Its own posted cancelTransfer may already
        // have finished the operation, hence the look at the phase.
        if (cancelled.load()) {
            if (phase.load() != Phase::Finished) finish(cancelledResult());
            return;
        }
        // Paused before it began: no transfer is made, and resumeTransfer launches the first one.
        if (pauseRequested.load()) {
            phase.compare_exchange_strong(expected, Phase::Paused);
            return;
        }
        if (!phase.compare_exchange_strong(expected, Phase::Running)) return;
        startedAt = std::chrono::steady_clock::now();
        launch();
    }

    void resumeTransfer() {
        // Another pause came after the resume that posted this; the next resume will post again.
        if (pauseRequested.load()) return;
        Phase expected = Phase::Paused;
        if (!phase.compare_exchange_strong(expected, Phase::Running)) return;
        startedAt = std::chrono::steady_clock::now();
        // A pause drops the connection, so this is a new request: a download goes on from its
        // temporary file, anything else is sent again from the start.
        launch();
    }

    void pauseTransfer() {
        // A resume has already withdrawn the pause, so the transfer may run on.
        if (!pauseRequested.load()) return;
        Phase expected = Phase::Running;
        if (!phase.compare_exchange_strong(expected, Phase::Paused)) return;
        // curl wants a handle taken out of its multi handle before it is cleaned up. Closing the
        // file then flushes it, so the next launch sees the full size of what was kept.
        if (easy) NetworkThread::shared().remove(easy);
        releaseTransfer();
    }

    void cancelTransfer() {
        // The result is already on its way, so a late cancel changes nothing. An operation that
        // never began is still Idle and does finish as cancelled.
        if (phase.load() == Phase::Finished) return;
        if (easy) NetworkThread::shared().remove(easy);
        releaseTransfer();
        finish(cancelledResult());
    }

    HttpResult cancelledResult() const {
        HttpResult result;
        result.error = {NetErrorCode::Cancelled, "cancelled"};
        return result;
    }

    void fail(NetError error) {
        HttpResult result;
        // Whatever was read of the reply goes along with the error, so the completion can still
        // see the status, the headers and an error body.
        result.response = std::move(response);
        result.error = std::move(error);
        finish(std::move(result));
    }

    void launch() {
        // launch also runs for a resume and for a restart, so everything that belongs to a single
        // transfer is put back first.
        releaseTransfer();
        response = HttpResponse{};
        bodyDecided = false;
        bodyToFile = false;
        restartRequested = false;
        writeError = {};
        discardTemporary = false;
        lastUploaded = lastDownloaded = 0;
        uploadSocket = CURL_SOCKET_BAD;
        resumeOffset = 0;
        errorBuffer[0] = '\0';

        easy = curl_easy_init();
        if (!easy) {
            fail({NetErrorCode::Unknown, "cannot create a transfer"});
            return;
        }
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        // Keeps curl from using signals for its time-outs, which do not work in a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // The same limit for redirects, so that a reply cannot lead the transfer to another scheme
        // such as file.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 asks for a certificate that names the host, on top of the valid chain asked for above.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        // At least 1 ms, because curl takes 0 as its own default: 0.0002 s would be cut to 0. This
        // bounds only the connecting; silence later on is bounded by idleDeadline.
        auto timeoutMs = static_cast<long>(std::max(1.0, request.timeoutInterval * 1000.0));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        // Every connection's socket is known while it lives; a request with
        // a body learns which one it goes on, a kept one too.
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Impl::onSocket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::onCloseSocket);
        // The connection outlives this transfer: its close reaches no transfer.
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, nullptr);
        if (!request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::onConnection);
            curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
        }

        const std::string& method = request.method;
        if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            // Replaces just the method's word. Without it a PUT with a body would go out as a
            // POST, because POSTFIELDS selects that.
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (method == "POST" || !request.body.empty()) {
                // Gives the length outright, as curl would otherwise measure the body up to its
                // first zero byte. A POST with an empty body sets 0 here.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
                // curl does not copy these bytes: request.body must stay unchanged until the
                // handle is released.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            }
        }

        for (const auto& [name, value] : request.headers.fields()) {
            // The length is always the body's own; a second or wrong one
            // would corrupt the request.
            if (HttpHeaders::namesEqual(name, "Content-Length")) continue;
            // curl's notation: "Name;" sends the field with an empty value, while "Name:" would
            // take the field out.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            headerList = curl_slist_append(headerList, line.c_str());
        }
        // Takes out the "Expect: 100-continue" that curl adds to larger bodies, which would hold
        // the body back for an interim reply.
        headerList = curl_slist_append(headerList, "Expect:");
        if (isDownload) {
            std::error_code ec;
            // A missing file sets ec, and the download then asks for the whole content without a
            // range.
            auto size = std::filesystem::file_size(temporaryPath(), ec);
            if (!ec && size > 0) {
                resumeOffset = static_cast<int64_t>(size);
                // With 1000 bytes kept, positions 0 to 999 are there, so "bytes=1000-" asks for
                // the first missing one onwards.
                std::string range = "Range: bytes=" + std::to_string(resumeOffset) + "-";
                headerList = curl_slist_append(headerList, range.c_str());
            }
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // Progress calls are off by default; without this onProgress would never run.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);

        uploadExpected = request.body.empty() ? -1 : static_cast<int64_t>(request.body.size());
        uploadTotal = 0;
        // Starts the idle clock afresh, so that time spent paused or in an earlier try does not
        // count.
        touch();
        // Comes last: from here on the callbacks may run, and they rely on all that was set above.
        NetworkThread::shared().add(easy, shared_from_this());
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* context) {
        auto* self = static_cast<Impl*>(context);
        size_t length = size * count;
        self->touch();
        std::string line(data, length);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            // A new status line: an interim or redirect reply came before.
            self->response.headers.clear();
            // "HTTP/1.1 206 Partial Content" and "HTTP/2 206" both give 206, read after the first
            // space. An unreadable status stays 0 until decideBody takes curl's own.
            auto space = line.find(' ');
            int status = 0;
            if (space != std::string::npos) {
                std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
            }
            self->response.statusCode = status;
            self->response.statusLine = line;
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // When the value is nothing but blanks, the search gives npos and the erase empties
            // it.
            value.erase(0, value.find_first_not_of(" \t"));
            self->response.headers.add(line.substr(0, colon), value);
        }
        // Any other count would make curl abort the transfer.
        return length;
    }

    // Chooses where the body goes once the final reply's status is known.
    bool decideBody() {
        // Called at the first body bytes, or by transferDone when none came. On false the transfer
        // must stop, and either restartRequested or writeError says why.
        bodyDecided = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.statusCode = static_cast<int>(status);
        // Stays -1 when the server announces no length; the limits are then enforced as the bytes
        // arrive.
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        response.expectedContentLength = length;
        if (!isDownload) {
            downloadExpected = length;
            // A reply that announces more than may be kept fails before
            // any of it is read.
            if (length >= 0 && exceedsBodyLimit(static_cast<size_t>(length))) return false;
            return true;
        }
        bool accepted = serializer->acceptsStatusCode(response.statusCode);
        if (status == 416 && resumeOffset > 0) {
            // The kept bytes do not fit the file any more: start again.
            restartRequested = true;
            return false;
        }
        if (!accepted) return true;  // the error body stays in memory
        // Truncates. A plain 200 to a range request carries the whole file, so the kept part must
        // go.
        const char* mode = "wb";
        int64_t offset = 0;
        if (status == 206) {
            int64_t first = 0, total = -1;
            auto range = response.headers.get("Content-Range");
            // Appending is right only when the reply begins exactly where the file ends. With 1000
            // bytes kept, "bytes 1000-4999/5000" is appended; one that starts at 0 leads to a
            // restart.
            if (!range || !parseContentRange(*range, first, total) || first != resumeOffset) {
                restartRequested = true;
                return false;
            }
            mode = "ab";
            offset = resumeOffset;
            // The total counts the kept part too. When it is given as "*" and 4000 bytes are
            // announced after 1000 kept ones, 5000 are expected.
            downloadExpected = total >= 0 ? total : (length >= 0 ? offset + length : -1);
        } else {
            downloadExpected = length;
        }
        // Before the file is opened, so an announced length over the limit writes nothing. An
        // unknown length, -1, passes.
        if (exceedsFileLimit(downloadExpected.load())) return false;
        file = std::fopen(temporaryPath().c_str(), mode);
        if (!file) {
            writeError = {NetErrorCode::CannotCreateFile,
                          "cannot open " + temporaryPath() + ": " + std::strerror(errno)};
            return false;
        }
        bodyToFile = true;
        // Progress of a resumed download starts at the bytes already on disk.
        downloadTotal = offset;
        return true;
    }

    // The bound of a reply kept in memory: the serializer's and the
    // operation's, the tighter; kMaxDownloadLength when neither is set.
    size_t memoryLimit() const {
        const auto& own = serializer->maximumBodyLength();
        if (own && maxBodyLength >= 0) return std::min(*own, static_cast<size_t>(maxBodyLength));
        if (own) return *own;
        return static_cast<size_t>(maxBodyLength >= 0 ? maxBodyLength : HttpOperation::kMaxDownloadLength);
    }

    // The serializer's bound is left out here: it applies to bodies kept in memory, not to files.
    int64_t fileLimit() const { return maxBodyLength >= 0 ? maxBodyLength : HttpOperation::kMaxDownloadLength; }

    void refuseLength(uint64_t limit) {
        writeError = {NetErrorCode::DataLengthExceedsMaximum,
                      "the reply is larger than " + std::to_string(limit) + " bytes"};
    }

    // For a reply kept in memory: whether a body of that length passes the
    // bound, noting the failure when it does not.
    bool exceedsBodyLimit(size_t length) {
        const size_t limit = memoryLimit();
        if (length <= limit) return false;
        refuseLength(limit);
        return true;
    }

    // For a download: whether a file of that length passes the bound; a
    // refused one is removed when the transfer ends.
    bool exceedsFileLimit(int64_t length) {
        const int64_t limit = fileLimit();
        if (length <= limit) return false;
        refuseLength(static_cast<uint64_t>(limit));
        discardTemporary = true;
        return true;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* context) {
        auto* self = static_cast<Impl*>(context);
        size_t length = size * count;
        self->touch();
        if (!self->bodyDecided && !self->decideBody()) return CURL_WRITEFUNC_ERROR;
        if (self->bodyToFile) {
            // Checked before the write, so the file itself never grows past the limit, whatever
            // length was announced.
            if (self->exceedsFileLimit(self->downloadTotal.load() + static_cast<int64_t>(length))) {
                return CURL_WRITEFUNC_ERROR;
            }
            if (std::fwrite(data, 1, length, self->file) != length) {
                self->writeError = {NetErrorCode::CannotWriteToFile,
                                    "cannot write " + self->temporaryPath() + ": " + std::strerror(errno)};
                return CURL_WRITEFUNC_ERROR;
            }
            self->downloadTotal += static_cast<int64_t>(length);
        } else {
            if (self->isDownload && self->response.body.size() + length > kMaxErrorBody) {
                // Fills the error body up to its limit and drops the rest: with 1048000 bytes
                // kept, 576 more fit. The whole chunk still counts as taken, so the transfer ends
                // normally and the status becomes the error.
                length = kMaxErrorBody - std::min(kMaxErrorBody, self->response.body.size());
                self->response.body.append(data, length);
                return size * count;
            }
            // Needed besides the test in decideBody, as a reply may announce no length.
            if (!self->isDownload && self->exceedsBodyLimit(self->response.body.size() + length)) {
                return CURL_WRITEFUNC_ERROR;
            }
            self->response.body.append(data, length);
            // The error body of a download is not part of the file and does not count as its
            // progress.
            if (!self->isDownload) self->downloadTotal += static_cast<int64_t>(length);
        }
        self->reportDownload();
        return size * count;
    }

    static int onSocket(void*, curl_socket_t fd, curlsocktype purpose) {
        // curl calls this before it connects, so the ports are not known yet; find asks for them
        // later.
        if (purpose == CURLSOCKTYPE_IPCXN) OpenSockets::shared().add(fd);
        return CURL_SOCKOPT_OK;
    }

    static int onCloseSocket(void*, curl_socket_t fd) {
        // Before the close: afterwards the system may give the same number to a new socket, and
        // the removal would hit that one.
        OpenSockets::shared().remove(fd);
        return close(fd);
    }

    // The connection of a request with a body is up (new or kept): its
    // socket is the one whose queue tells what the peer took.
    static int onConnection(void* context, char*, char*, int peerPort, int localPort) {
        static_cast<Impl*>(context)->uploadSocket = OpenSockets::shared().find(localPort, peerPort);
        return CURL_PREREQFUNC_OK;
    }

    static int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t handed) {
        auto* self = static_cast<Impl*>(context);
        const curl_off_t taken = self->bodyBytesTaken(handed);
        // curl also calls this when nothing moves. Only a changed count is activity; touching each
        // time would keep the idle deadline from ever being reached.
        if (downloaded != self->lastDownloaded || taken != self->lastUploaded) self->touch();
        self->lastDownloaded = downloaded;
        if (taken != self->lastUploaded) {
            self->lastUploaded = taken;
            self->uploadTotal = taken;
            self->reportUpload();
        }
        // Anything but 0 could make curl abort the transfer.
        return 0;
    }

    // Of the body bytes handed to the socket, those the peer has taken: the
    // bytes still in the socket's send queue (sent and not acknowledged, or
    // not sent yet) are not up. Never below what was reported already,
    // unless the body is sent again from the start (a redirect, a retry).
    curl_off_t bodyBytesTaken(curl_off_t handed) {
        // A connection whose socket is not known (opened by no transfer of
        // ours) tells nothing: what was handed is all there is to count.
        if (handed <= 0 || uploadSocket == CURL_SOCKET_BAD) return handed;
        int queued = 0;
        if (ioctl(uploadSocket, SIOCOUTQ, &queued) != 0 || queued < 0) return handed;
        // 100000 bytes handed over with 30000 still queued give 70000. The queue also holds bytes
        // that are not body, such as headers, so the difference can drop below zero.
        const curl_off_t taken = std::max<curl_off_t>(0, handed - queued);
        // Less handed over than already reported means that the body is being sent again, so the
        // count may fall.
        if (handed < lastUploaded) return taken;
        // Otherwise it never falls: after 70000 reported, a reading of 65000 still gives 70000.
        return std::max(taken, lastUploaded);
    }

    void reportUpload() {
        if (!uploadProgress || uploadExpected.load() <= 0) return;
        // A report is already waiting and will read the newer total when it runs.
        if (uploadReportPending.exchange(true)) return;
        // The handler goes with the report, so a report posted before the
        // operation finished still reaches it.
        post([impl = shared_from_this(), handler = progressHandler(&Impl::uploadProgress)] {
            // Cleared before the totals are read: a change that comes after the reading then posts
            // a new report instead of being lost.
            impl->uploadReportPending = false;
            // No progress is reported once the completion has run.
            if (impl->delivered || !handler) return;
            TransferProgress progress;
            progress.totalBytes = impl->uploadTotal;
            progress.expectedTotalBytes = impl->uploadExpected;
            if (progress.totalBytes < impl->uploadReported) impl->uploadReported = 0;  // sent again
            progress.bytes = progress.totalBytes - impl->uploadReported;
            if (progress.bytes == 0) return;
            impl->uploadReported = progress.totalBytes;
            handler(progress);
        });
    }

    // Works as reportUpload does, but also reports while the expected length is unknown, which the
    // handler sees as -1.
    void reportDownload() {
        if (!downloadProgress) return;
        if (downloadReportPending.exchange(true)) return;
        post([impl = shared_from_this(), handler = progressHandler(&Impl::downloadProgress)] {
            impl->downloadReportPending = false;
            if (impl->delivered || !handler) return;
            TransferProgress progress;
            progress.totalBytes = impl->downloadTotal;
            progress.expectedTotalBytes = impl->downloadExpected;
            // A restarted download counts from a lower total: after 500 reported, a total of 100
            // is reported as 100 new bytes, not as -400.
            if (progress.totalBytes < impl->downloadReported) impl->downloadReported = 0;
            progress.bytes = progress.totalBytes - impl->downloadReported;
            if (progress.bytes == 0) return;
            impl->downloadReported = progress.totalBytes;
            handler(progress);
        });
    }

    void post(std::function<void()> work) { executor(std::move(work)); }

    ProgressHandler progressHandler(ProgressHandler Impl::*which) {
        // The copy is made under the lock that the setters and finish take; after finish the
        // handler is empty.
        std::lock_guard lock(callbackMutex);
        return this->*which;
    }

    std::chrono::steady_clock::time_point overallDeadline() const {
        // Zero or less means no overall limit. The largest time point lets idleDeadline take the
        // minimum without a special case.
        if (request.deadlineInterval <= 0) return std::chrono::steady_clock::time_point::max();
        auto bound = std::chrono::duration<double>(request.deadlineInterval);
        return startedAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(bound);
    }

    std::chrono::steady_clock::time_point idleDeadline() const override {
        auto timeout = std::chrono::duration<double>(std::max(0.001, request.timeoutInterval));
        auto idle = lastActivity + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
        // Whichever comes first: with activity at 10 s, a time-out of 60 s and an overall limit of
        // 30 s from 0 s, the result is 30 s and not 70 s.
        return std::min(idle, overallDeadline());
    }

    void transferTimedOut() override {
        const bool overall = std::chrono::steady_clock::now() >= overallDeadline();
        // Closes the temporary file but leaves it in place, so a later download to the same target
        // can go on from it.
        releaseTransfer();
        fail({NetErrorCode::TimedOut, overall ? "the request did not end in time" : "the request timed out"});
    }

    void transferDone(int code) override {
        auto result = static_cast<CURLcode>(code);
        if (result == CURLE_OK) {
            // The reply came: the peer took every byte of the body sent.
            curl_off_t sent = 0;
            // The last bytes may have left the send queue without a further progress call, so the
            // total is brought up to what curl sent.
            if (curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK && sent > lastUploaded) {
                lastUploaded = sent;
                uploadTotal = sent;
                reportUpload();
            }
        }
        // A reply without a body never reached onWrite, so the decision is made here. The code set
        // on refusal only marks a failure; the cause is in restartRequested or writeError.
        if (!bodyDecided && result == CURLE_OK && !decideBody()) result = CURLE_WRITE_ERROR;
        char* effectiveUrl = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK && effectiveUrl) {
            // Copied now, since the string belongs to the handle that is released below.
            response.url = effectiveUrl;
        }
        std::string detail = errorBuffer;
        // The file must be closed before it is removed, measured again or renamed. Whether that
        // worked is kept for the success path, as a full disk may show only at the flush.
        bool fileClosed = closeFile();
        releaseTransfer();
        if (discardTemporary) {
            std::error_code ec;
            std::filesystem::remove(temporaryPath(), ec);
        }

        // Tested before the errors: a restart stops the transfer through a refused write, so
        // curl's code reports a failure that is none.
        if (restartRequested) {
            // With a limit of 2, the first and second refusal launch again and the third one
            // fails.
            if (++restarts > kMaxRestarts) {
                fail({NetErrorCode::BadServerResponse, "the server does not resume the download"});
                return;
            }
            std::error_code ec;
            // Without the file launch sends no range, so the next reply should bring the whole
            // content.
            std::filesystem::remove(temporaryPath(), ec);
            launch();
            return;
        }
        // Goes before curl's code, which would only say that writing failed.
        if (writeError) {
            fail(writeError);
            return;
        }
        if (result != CURLE_OK) {
            fail(errorForCurlCode(result, detail.c_str()));
            return;
        }
        if (!isDownload) {
            HttpResult out;
            out.response = std::move(response);
            // Reads out.response, as response was moved from just above. The serializer may fill
            // in out.error; the reply is delivered in both cases.
            out.responseObject = serializer->responseObject(out.response, out.error);
            finish(std::move(out));
            return;
        }
        // The reply's body was kept in memory, so a partial file from an earlier run is left as it
        // was.
        if (!serializer->acceptsStatusCode(response.statusCode)) {
            fail(
                {NetErrorCode::BadServerResponse, "request failed with status " + std::to_string(response.statusCode)});
            return;
        }
        if (!fileClosed) {
            fail({NetErrorCode::CannotWriteToFile, "cannot write " + temporaryPath()});
            return;
        }
        std::error_code ec;
        if (!bodyToFile) {
            // A successful reply without a body: the file is empty.
            if (FILE* empty = std::fopen(temporaryPath().c_str(), "wb")) {
                std::fclose(empty);
            } else {
                fail({NetErrorCode::CannotCreateFile, "cannot create " + temporaryPath()});
                return;
            }
        }
        // Both names lie in the same directory, so this is a plain rename: the target shows up
        // complete or not at all, and an existing file is replaced.
        std::filesystem::rename(temporaryPath(), targetPath, ec);
        if (ec) {
            fail({NetErrorCode::CannotMoveFile, "cannot move the download to " + targetPath + ": " + ec.message()});
            return;
        }
        HttpResult out;
        out.response = std::move(response);
        finish(std::move(out));
    }

    void finish(HttpResult result) {
        // Only the first caller gets past this, so a cancel and an ending transfer cannot both
        // deliver.
        if (phase.exchange(Phase::Finished) == Phase::Finished) return;
        releaseTransfer();
        Completion done;
        ProgressHandler up, down;
        {
            std::lock_guard lock(callbackMutex);
            done = std::move(completion);
            up = std::move(uploadProgress);
            down = std::move(downloadProgress);
            // A moved-from std::function may still hold something, so each one is emptied
            // outright.
            completion = nullptr;
            uploadProgress = downloadProgress = nullptr;
        }
        // The progress handlers travel along without being called, so that they are released
        // together with the completion.
        post([impl = shared_from_this(), result = std::move(result), done = std::move(done), up = std::move(up),
              down = std::move(down)] {
            if (impl->delivered) return;
            impl->delivered = true;
            if (done) done(result);
        });
        std::function<void()> hook;
        std::shared_ptr<HttpOperation> keep;
        {
            std::lock_guard lock(mutex);
            // Taken out under the lock but called after it, so the hook may use the operation,
            // even set a new hook, without blocking itself.
            hook = std::move(finishHook);
            finishHook = nullptr;
            // Dropped when this method returns, after the hook. It may be the last reference to
            // the operation, whose destructor should not run while the mutex is held.
            keep = std::move(self);
        }
        if (hook) hook();
    }
};

HttpOperation::HttpOperation(HttpRequest request, std::string targetPath, bool isDownload)
    : impl_(std::make_shared<Impl>()) {
    impl_->request = std::move(request);
    impl_->targetPath = std::move(targetPath);
    impl_->isDownload = isDownload;
    // A default from the beginning, and setResponseSerializer ignores null, so the network thread
    // need not check it.
    impl_->serializer = std::make_shared<HttpResponseSerializer>();
}

HttpOperation::~HttpOperation() {
    auto& live = liveOperations();
    std::lock_guard lock(live.mutex);
    live.operations.erase(this);
}

std::shared_ptr<HttpOperation> HttpOperation::create(HttpRequest request) {
    return registered(std::shared_ptr<HttpOperation>(new HttpOperation(std::move(request), {}, false)));
}

std::shared_ptr<HttpOperation> HttpOperation::download(HttpRequest request, std::string targetPath) {
    return registered(
        std::shared_ptr<HttpOperation>(new HttpOperation(std::move(request), std::move(targetPath), true)));
}

void HttpOperation::cancelAllAndWait() {
    std::vector<std::shared_ptr<HttpOperation>> pending;
    {
        auto& live = liveOperations();
        std::lock_guard lock(live.mutex);
        for (auto& [key, weak] : live.operations) {
            if (auto operation = weak.lock(); operation && !operation->isFinished()) {
                pending.push_back(std::move(operation));
            }
        }
    }
    // Called after the registry's lock is released; the strong references in pending keep the
    // operations alive meanwhile.
    for (auto& operation : pending) operation->cancel();
    // The cancellations run on the network thread in posting order; once
    // this marker has run, every one of them has finished its operation.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    NetworkThread::shared().post([done] { done->set_value(); });
    // Gives up after ten seconds. The marker shares ownership of the promise, so it can still set
    // it after this call has returned.
    finished.wait_for(std::chrono::seconds(10));
}

void HttpOperation::setCompletion(Completion completion) {
    std::lock_guard lock(impl_->callbackMutex);
    impl_->completion = std::move(completion);
}
void HttpOperation::setUploadProgress(ProgressHandler handler) {
    std::lock_guard lock(impl_->callbackMutex);
    impl_->uploadProgress = std::move(handler);
}
void HttpOperation::setDownloadProgress(ProgressHandler handler) {
    std::lock_guard lock(impl_->callbackMutex);
    impl_->downloadProgress = std::move(handler);
}
void HttpOperation::setResponseSerializer(std::shared_ptr<const HttpResponseSerializer> serializer) {
    if (serializer) impl_->serializer = std::move(serializer);
}
void HttpOperation::setCertificateAuthorityFile(std::string path) { impl_->caFile = std::move(path); }
// A negative length becomes 0, a real limit that lets no body through; only an operation that was
// never given one keeps -1.
void HttpOperation::setMaximumBodyLength(int64_t bytes) { impl_->maxBodyLength = std::max<int64_t>(0, bytes); }
int64_t HttpOperation::maximumBodyLength() const {
    return impl_->maxBodyLength >= 0 ? impl_->maxBodyLength : kMaxDownloadLength;
}
void HttpOperation::setCompletionExecutor(Executor executor) {
    // An empty executor puts the main queue back, so post has something to call.
    impl_->executor = executor ? std::move(executor) : Executor(defaultExecutor);
}
// Must be set before the operation finishes: finish looks for the hook once, and one set later is
// not called.
void HttpOperation::setFinishHook(std::function<void()> hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->finishHook = std::move(hook);
}

const HttpRequest& HttpOperation::request() const { return impl_->request; }
const std::string& HttpOperation::targetPath() const { return impl_->targetPath; }
std::string HttpOperation::temporaryPath() const { return impl_->isDownload ? impl_->temporaryPath() : std::string(); }
// The name depends on the target alone, so a new operation for the same target finds the part an
// earlier one left.
std::string HttpOperation::temporaryPathFor(const std::string& targetPath) { return targetPath + ".download"; }

void HttpOperation::start() {
    if (impl_->started.exchange(true)) return;
    {
        std::lock_guard lock(impl_->mutex);
        // Before the post, so the caller may drop its own pointer at once and the operation still
        // runs to its end.
        impl_->self = shared_from_this();
    }
    NetworkThread::shared().post([impl = impl_] { impl->begin(); });
}

void HttpOperation::cancel() {
    // Set before the post, so that a begin already waiting in the queue sees it and makes no
    // transfer.
    impl_->cancelled = true;
    // An operation that was never started still delivers its completion, as cancelled, and needs
    // the self reference until then. A later start does nothing.
    if (!impl_->started.exchange(true)) {
        std::lock_guard lock(impl_->mutex);
        impl_->self = shared_from_this();
    }
    NetworkThread::shared().post([impl = impl_] { impl->cancelTransfer(); });
}

void HttpOperation::pause() {
    if (isFinished()) return;
    impl_->pauseRequested = true;
    NetworkThread::shared().post([impl = impl_] { impl->pauseTransfer(); });
}

void HttpOperation::resume() {
    // Without a pause before it there is nothing to resume. The flag is cleared here, so a
    // pauseTransfer still waiting in the queue leaves the transfer running.
    if (!impl_->pauseRequested.exchange(false)) return;
    NetworkThread::shared().post([impl = impl_] { impl->resumeTransfer(); });
}

bool HttpOperation::isExecuting() const { return impl_->phase.load() == Phase::Running; }
// Tells what was asked for, not what has happened yet: right after pause() both this and
// isExecuting() can be true, until the network thread has stopped the transfer.
bool HttpOperation::isPaused() const { return impl_->pauseRequested.load() && !isFinished(); }
bool HttpOperation::isCancelled() const { return impl_->cancelled.load(); }
bool HttpOperation::isFinished() const { return impl_->phase.load() == Phase::Finished; }

}  // namespace qv
