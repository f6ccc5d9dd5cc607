// The local service stand-in (build/bin/qvideo-service) as a test fixture:
// started on a free loopback port with a fresh data folder (or the given
// one, which is kept) and a request log, stopped (and what it made for
// itself removed) when the object goes away.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qv::test {

class ServiceProcess {
public:
    // Starts the stand-in; throws std::runtime_error when it does not come up.
    // `extra` arguments follow the others (a "--scale N" for the demo).
    explicit ServiceProcess(bool demo = false, const std::filesystem::path& dataDir = {},
                            const std::vector<std::string>& extra = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string origin() const;
    // The video service's base address, "http://127.0.0.1:PORT/snsvideo/".
    std::string baseUrl() const;
    const std::filesystem::path& dataDir() const { return dataDir_; }

    // Every logged request so far: {"method", "path", "params", "headers"
    // (names in lower case), "query" and "rawBody" as sent, "files" for
    // multipart parts, "body" otherwise}.
    std::vector<nlohmann::json> requests() const;
    // Those whose path is the given one; a path without a leading slash
    // hangs under /snsvideo/.
    std::vector<nlohmann::json> requests(const std::string& path) const;
    // Waits (at most the bound, without sleeping) until the log holds at
    // least `count` requests on the path; returns whether it does.
    bool waitForRequests(const std::string& path, size_t count, double timeoutSeconds = 10) const;
    // Forgets the log so far.
    void clearLog();

    // Queues a scripted reply (see tools/service/ServiceServer.h):
    // {"path", "resultcode", "data"} or {"path", "body", "status",
    // "contentType"}, plus "delay", "drop", "hold" and "times".
    void script(const nlohmann::json& reply);
    // Lets the replies held on the path ("hold": true) go, those waiting and
    // those still to come. A test that looks at what a request leaves in
    // flight (a spinner, an optimistic count) holds its reply until it has
    // looked, however fast the stand-in would answer.
    void release(const std::string& path);
    void resetScripts();

    struct Account {
        std::string uid;
        std::string token;
    };
    // Logs a phone number in with the development SMS code.
    Account login(const std::string& mobile = "13900000001");

    // An outside identity with a live access token from its platform's
    // stand-in, as a registration sends them: "messenger" (the messenger
    // user given), "qq", "wechat" or "weibo".
    struct Identity {
        std::string bindtype;
        std::string thirdid;
        std::string token;
    };
    Identity outsideIdentity(const std::string& platform, const std::string& messengerUser = "600000001");
    // Registers such an identity with the video service: the account and
    // its token (the identity's access token).
    Account registerOutside(const std::string& platform, const std::string& messengerUser = "600000001");

    void stop();
    // Whether the stand-in still runs (it has not died).
    bool isRunning() const;
    // The most memory the stand-in has held at once so far, in KiB (its
    // VmHWM); -1 when it cannot be read.
    long peakResidentKiB() const;

private:
    std::string post(const std::string& path, const std::string& body, const std::string& contentType) const;

    // Mutable: a look that finds the stand-in ended also reaps it, and a
    // reaped process's number may soon belong to another process.
    mutable pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path root_;
    std::filesystem::path dataDir_;
    std::filesystem::path logFile_;
};

}  // namespace qv::test
