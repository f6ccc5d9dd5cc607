#include "support/ServiceProcess.h"
#include "support/TestPaths.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace qv::test {

namespace {

// "api/x" becomes "/snsvideo/api/x", while "/messenger/x" stays as it is. An empty path gives
// "/snsvideo/".
std::string fullPath(const std::string& path) {
    return !path.empty() && path.front() == '/' ? path : "/snsvideo/" + path;
}

// The steady clock keeps the deadlines below right when the system's time of day is changed.
double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ServiceProcess::ServiceProcess(bool demo, const std::filesystem::path& dataDir, const std::vector<std::string>& extra) {
#ifndef QV_HAVE_SERVICE
    throw std::runtime_error("the service stand-in is not part of this build");
#else
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qv-service-XXXXXX";
    if (!mkdtemp(pattern)) {
        throw std::runtime_error("cannot make a folder for the service stand-in");
    }
    root_ = pattern;
    // Only root_ is removed in the destructor, so a data folder given by the caller outlives this
    // object.
    dataDir_ = dataDir.empty() ? root_ / "data" : dataDir;
    logFile_ = root_ / "requests.log";

    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    std::vector<std::string> args = {
        buildDir() + "/bin/qvideo-service", "--port", "0", "--data", dataDir_.string(), "--log", logFile_.string()};
    if (demo) {
        args.push_back("--demo");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    // These pointers lead into the strings of `args`, which must not grow or change from here
    // until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end. The copy comes first, then both
    // original descriptors are closed in the child, which needs neither.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // The stand-in ends with this process, however this process ends.
    std::vector<std::string> env = {"QVIDEO_SERVICE_PARENT=" + std::to_string(getpid())};
    // An inherited entry of the same name is left out. Otherwise, when this process was itself
    // started with one, the child would get two and might read the wrong parent.
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("QVIDEO_SERVICE_PARENT=", 0) != 0) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With this process's copy of the write end closed, a child that dies early makes read() below
    // return 0 at once. Left open, it would keep the loop waiting for the whole bound.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + args[0]);
    }

    // The first line is "listening on http://127.0.0.1:PORT". Demo content
    // is made with ffmpeg first, so that start gets a longer bound.
    const double deadline = monotonicSeconds() + (demo ? 180 : 30);
    std::string line;
    // A read may bring only part of the line, so the pieces are gathered until the newline.
    // Running out of time, end of file and an error all just leave the loop; the port check below
    // decides whether the start succeeded.
    while (line.find('\n') == std::string::npos) {
        // Computed anew on each turn, so many small reads together cannot outlast the bound: with
        // 29.5 s left, poll waits at most 29500 ms.
        int left = static_cast<int>((deadline - monotonicSeconds()) * 1000);
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            break;
        }
        char buf[256];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    auto at = line.find(prefix);
    if (at != std::string::npos) {
        port_ = std::atoi(line.c_str() + at + prefix.size());
    }
    if (port_ <= 0) {
        // The destructor does not run for an object whose constructor throws, so the child has to
        // be ended here.
        stop();
        throw std::runtime_error("the service stand-in did not come up: \"" + line + "\"");
    }
#endif
}

ServiceProcess::~ServiceProcess() {
    // The child goes first, so that it no longer writes into the folder being removed. The
    // error_code form of remove_all reports a failure there instead of throwing out of a
    // destructor.
    stop();
    std::error_code ec;
    if (!root_.empty()) {
        std::filesystem::remove_all(root_, ec);
    }
}

// Asks with SIGTERM, allows ten seconds, then forces the end with SIGKILL. It returns only after
// the child is reaped, and a second call finds pid_ at -1 and does nothing.
void ServiceProcess::stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    const double deadline = monotonicSeconds() + 10;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs; its id once reaped, or -1 on an error,
    // ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (monotonicSeconds() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        // The stand-in runs its leak check on the way out: sleep rather
        // than spin, so the machine's cores go to it and to other tests.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
}

// A plain kill(pid, 0) would still succeed for a child that ended but was not reaped, so this asks
// waitpid instead. The call that finds the child ended also uses up its exit status.
bool ServiceProcess::isRunning() const {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return true;
    // Reaped (or not ours): never signalled again, as stop() would.
    pid_ = -1;
    return false;
}

long ServiceProcess::peakResidentKiB() const {
    // With pid_ at -1 this names a file that does not exist, so the loop reads nothing and the
    // result is -1.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Six is the length of "VmHWM:"; strtol skips the blanks after it and stops before the
            // unit.
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

std::string ServiceProcess::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ServiceProcess::baseUrl() const { return origin() + "/snsvideo/"; }

std::vector<nlohmann::json> ServiceProcess::requests() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(logFile_);
    std::string line;
    while (std::getline(in, line)) {
        // The false turns exceptions off: a line that is not whole JSON, such as one still being
        // written, comes back discarded and is left out of this look.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded()) {
            lines.push_back(std::move(j));
        }
    }
    return lines;
}

// Filters a fresh reading of the log, so the entries can be moved out. The comparison is exact,
// and an entry without a path counts as having an empty one.
std::vector<nlohmann::json> ServiceProcess::requests(const std::string& path) const {
    std::vector<nlohmann::json> out;
    const std::string wanted = fullPath(path);
    for (auto& r : requests()) {
        if (r.value("path", "") == wanted) {
            out.push_back(std::move(r));
        }
    }
    return out;
}

// The log is looked at before the clock, so requests already there give true even with a timeout
// of 0. Requests from before the call count too; clearLog() beforehand limits the count to new
// ones.
bool ServiceProcess::waitForRequests(const std::string& path, size_t count, double timeoutSeconds) const {
    const double deadline = monotonicSeconds() + timeoutSeconds;
    while (requests(path).size() < count) {
        if (monotonicSeconds() > deadline) {
            return false;
        }
        // Each look reads and parses the whole log: a short sleep between
        // looks leaves the stand-in the processor it needs to answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Opening with trunc empties the file, and the temporary stream closes it again at once.
void ServiceProcess::clearLog() { std::ofstream(logFile_, std::ios::trunc); }

// Returns the body of a 200 answer and throws for any other status or for no answer at all. A 200
// says nothing of the service's own "resultcode", which login() and registerOutside() check for
// themselves.
std::string ServiceProcess::post(const std::string& path, const std::string& body,
                                 const std::string& contentType) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    auto res = client.Post(path.c_str(), body, contentType.c_str());
    if (!res) {
        throw std::runtime_error("the service stand-in did not answer " + path);
    }
    if (res->status != 200) {
        throw std::runtime_error(path + " answered " + std::to_string(res->status) + ": " + res->body);
    }
    return res->body;
}

void ServiceProcess::script(const nlohmann::json& reply) {
    post("/__control/script", reply.dump(), "application/json");
}

void ServiceProcess::release(const std::string& path) {
    post("/__control/release", nlohmann::json{{"path", path}}.dump(), "application/json");
}

void ServiceProcess::resetScripts() { post("/__control/reset", "{}", "application/json"); }

// The mobile number goes into the form unescaped, so it must hold only characters that need no
// escaping, as digits do.
ServiceProcess::Account ServiceProcess::login(const std::string& mobile) {
    auto body = nlohmann::json::parse(
        post("/snsvideo/api/smspwd/verify", "mobile=" + mobile + "&smspwd=123456", "application/x-www-form-urlencoded"),
        nullptr, false);
    // Text that is not JSON parses to a discarded value, which is no object, and a missing
    // resultcode reads as 0; both end here instead of at the field accesses below.
    if (!body.is_object() || body.value("resultcode", 0) != 200) {
        throw std::runtime_error("login of " + mobile + " failed: " + body.dump());
    }
    // The service sends userid as a number, while the account keeps it as text.
    return {std::to_string(body["data"]["userid"].get<long long>()), body["data"]["token"].get<std::string>()};
}

// Each platform has its own way to a token: messenger and wechat first fetch a code and exchange
// it, qq and weibo hand out the token in one request. The bindtype is "0" for messenger, "1" for
// qq, "2" for wechat and "3" for weibo. `messengerUser` matters for messenger alone.
ServiceProcess::Identity ServiceProcess::outsideIdentity(const std::string& platform,
                                                         const std::string& messengerUser) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30);
    // Turns a missing answer or one that is no JSON object into an exception. The HTTP status is
    // not looked at, so an error sent as an object passes, and its absent fields become empty
    // strings.
    auto json = [&](const httplib::Result& res) {
        auto body = res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
        if (!body.is_object()) throw std::runtime_error("the " + platform + " stand-in answered no token");
        return body;
    };
    if (platform == "messenger") {
        // The application's client and key (tools/service/MessengerPlatform.h).
        const std::string client_id = "QVd41c07-e3a9-42b5-8f16-2a0c95d8b7e4";
        const std::string key = "1f80ea27-d3c1-4b08-9e6a-2d4bf8a01c7e";
        const std::string code = json(client.Get("/messenger/test/code?uid=" + messengerUser)).value("code", "");
        // The secret is the MD5 of the key followed by the state, so this "state" and the one in
        // the form must change together.
        const std::string keyed = key + "state";
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(keyed.data(), keyed.size(), digest, &length, EVP_md5(), nullptr);
        std::string secret;
        // Two upper-case hex digits for each byte, the high half first: 0x3A adds "3A".
        for (unsigned int i = 0; i < length; ++i) {
            secret += "0123456789ABCDEF"[digest[i] >> 4];
            secret += "0123456789ABCDEF"[digest[i] & 15];
        }
        const httplib::Params form = {{"grant_type", "authorization_code"},
                                      {"client_id", client_id},
                                      {"client_secret", secret},
                                      {"state", "state"},
                                      {"code", code}};
        auto body = json(client.Post("/messenger/oms-oauth2/auth/oauth2/token", form));
        return {"0", messengerUser, body.value("access_token", "")};
    }
    if (platform == "qq") {
        auto body = json(client.Get("/qq/test/token?appid=1009000001&scope=all"));
        return {"1", body.value("openid", ""), body.value("access_token", "")};
    }
    if (platform == "wechat") {
        const std::string appid = "wx9000000010a1b2c3";
        const std::string code =
            json(client.Get("/wechat/test/code?appid=" + appid + "&scope=snsapi_userinfo")).value("code", "");
        auto body = json(client.Get("/wechat/sns/oauth2/access_token?appid=" + appid +
                                    "&secret=3fafeed8579082c8ddffdc81cdde5ba6&code=" + code +
                                    "&grant_type=authorization_code"));
        // The unionid, not the openid, serves as the third-party id here.
        return {"2", body.value("unionid", ""), body.value("access_token", "")};
    }
    if (platform == "weibo") {
        auto body = json(client.Get("/weibo/test/token?client_id=2900000001&redirect_uri=x&scope=all"));
        return {"3", body.value("uid", ""), body.value("access_token", "")};
    }
    throw std::runtime_error("no outside platform " + platform);
}

// Fetches an identity and registers it in one go. The account's uid comes from the service's
// reply, but its token is the platform's access token sent with the form.
ServiceProcess::Account ServiceProcess::registerOutside(const std::string& platform, const std::string& messengerUser) {
    const Identity identity = outsideIdentity(platform, messengerUser);
    // Escapes the values, so a token holding "&" or "+" arrives whole.
    const std::string form = httplib::detail::params_to_query_str(
        {{"bindtype", identity.bindtype}, {"thirdid", identity.thirdid}, {"token", identity.token}});
    auto body = nlohmann::json::parse(post("/snsvideo/api/v4/user/register", form, "application/x-www-form-urlencoded"),
                                      nullptr, false);
    if (!body.is_object() || body.value("resultcode", 0) != 200) {
        throw std::runtime_error("registration of " + platform + " failed: " + body.dump());
    }
    return {std::to_string(body["data"]["userid"].get<long long>()), identity.token};
}

}  // namespace qv::test
