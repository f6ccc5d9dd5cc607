/*
 * Builds the set of service addresses in one pass. current() gathers the listed environment
 * variables and the parsed configuration file into two maps and hands both to fromVariables(),
 * which works on the maps alone, so it can be driven without a real environment or file. Each
 * address goes through one lookup that prefers the environment, checks the value and collects
 * refusals in problems_, which current() then logs. The order inside fromVariables() matters: the
 * root is settled first because the defaults are built from it, and the video service before the
 * share pages that fall back to it.
 */
#include "platform/net/ServiceHosts.h"

#include <cstdlib>
#include <fstream>

#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace qv {

namespace {

// current() asks the environment for these names and no others, so a variable that fromVariables()
// looks up must also be listed here or its environment value goes unseen. The file needs no such
// list, since every name in it is kept.
constexpr const char* kVariables[] = {"QVIDEO_SERVICE",
                                      "QVIDEO_VIDEO_SERVICE",
                                      "QVIDEO_STATISTICS",
                                      "QVIDEO_STORE_LOOKUP",
                                      "QVIDEO_MESSENGER_PLATFORM",
                                      "QVIDEO_WECHAT_API",
                                      "QVIDEO_WEIBO_API",
                                      "QVIDEO_SHARE_HOST",
                                      "QVIDEO_MESSENGER_DOWNLOAD",
                                      "QVIDEO_WEIBO_UPLOAD",
                                      "QVIDEO_QQ_API",
                                      "QVIDEO_CA_FILE"};

std::string trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n");
    // Blank text ends here; otherwise npos would reach substr() as the start position and throw.
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test must come first: with a longer tail the unsigned subtraction would wrap to a
    // huge position.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An http or https address with a host and no spaces or control characters.
bool isHttpAddress(const std::string& value) {
    std::string rest;
    if (value.rfind("http://", 0) == 0) {
        rest = value.substr(7);
    } else if (value.rfind("https://", 0) == 0) {
        rest = value.substr(8);
    } else {
        return false;
    }
    if (rest.empty() || rest[0] == '/' || rest[0] == ':') return false;
    // Read as unsigned so that bytes above 0x7F are not negative and do not fall under the 0x20
    // limit.
    for (unsigned char c : value) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string withoutTrailingSlashes(std::string value) {
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

// The host value with the fixed path (like "/snsvideo/") added unless present.
std::string withPath(const std::string& value, const std::string& path) {
    std::string bare = withoutTrailingSlashes(value);
    std::string pathBare = withoutTrailingSlashes(path);
    if (!pathBare.empty() && endsWith(bare, pathBare)) bare.erase(bare.size() - pathBare.size());
    return bare + path;
}

}  // namespace

std::map<std::string, std::string> ServiceHosts::readConfigurationFile(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A "#" cuts the line wherever it stands, so a value cannot contain one. Without a "#",
        // find() gives npos and the whole line is kept.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) {
            logMessage(LogLevel::Warning, path + ":" + std::to_string(number) + ": not NAME=value, ignored");
            continue;
        }
        // Split at the first "=", so "A=b=c" gives A the value "b=c". When a name is repeated, the
        // last line wins.
        values[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
    }
    return values;
}

ServiceHosts ServiceHosts::current() {
    std::map<std::string, std::string> environment;
    for (const char* name : kVariables) {
        // A variable set to nothing counts as unset, which leaves the file's value in force.
        if (const char* value = std::getenv(name); value && *value) environment[name] = value;
    }
    auto file = readConfigurationFile(Sandbox::libraryPath() + "/" + ConfigurationFileName);
    ServiceHosts hosts = fromVariables(environment, file);
    for (const auto& problem : hosts.problems()) logMessage(LogLevel::Warning, problem);
    return hosts;
}

ServiceHosts ServiceHosts::fromVariables(const std::map<std::string, std::string>& environment,
                                         const std::map<std::string, std::string>& file) {
    ServiceHosts hosts;
    // A refused value does not end the search: a bad environment value is noted in problems_ and
    // the file's value is tried next. An empty result means that neither source had a usable
    // address.
    auto lookup = [&](const std::string& name) -> std::string {
        for (const auto* source : {&environment, &file}) {
            auto it = source->find(name);
            if (it == source->end()) continue;
            std::string value = trim(it->second);
            if (value.empty()) continue;
            if (isHttpAddress(value)) return value;
            hosts.problems_.push_back(name + " = \"" + it->second + "\" is not an http or https address; ignored");
        }
        return {};
    };
    std::string root = lookup("QVIDEO_SERVICE");
    hosts.root_ = withoutTrailingSlashes(root.empty() ? std::string(DefaultRoot) : root);
    auto host = [&](const char* name, const std::string& path) {
        std::string own = lookup(name);
        if (!own.empty()) return path.empty() ? withoutTrailingSlashes(own) : withPath(own, path);
        return hosts.root_ + path;
    };
    auto underRoot = [&](const char* name, const std::string& place) {
        std::string own = lookup(name);
        return own.empty() ? hosts.root_ + place : withoutTrailingSlashes(own);
    };
    hosts.videoService_ = host("QVIDEO_VIDEO_SERVICE", "/snsvideo/");
    hosts.statistics_ = host("QVIDEO_STATISTICS", "/dap/recvdata.da");
    hosts.storeLookup_ = host("QVIDEO_STORE_LOOKUP", "/lookup");
    hosts.messenger_ = underRoot("QVIDEO_MESSENGER_PLATFORM", "/messenger");
    hosts.wechat_ = underRoot("QVIDEO_WECHAT_API", "/wechat");
    hosts.weibo_ = underRoot("QVIDEO_WEIBO_API", "/weibo");
    hosts.weiboUpload_ = underRoot("QVIDEO_WEIBO_UPLOAD", "/weibo-upload");
    hosts.qq_ = underRoot("QVIDEO_QQ_API", "/qq");
    // Share pages live on the video service unless placed elsewhere.
    std::string share = lookup("QVIDEO_SHARE_HOST");
    // Needs videoService_ to be set already; it ends in the fixed path, so nothing is added to it
    // here.
    hosts.share_ = share.empty() ? hosts.videoService_ : withPath(share, "/snsvideo/");
    hosts.messengerDownload_ = underRoot("QVIDEO_MESSENGER_DOWNLOAD", "/download");
    // This is a file path, which `lookup` would refuse as no http address, so the same search
    // order is repeated without that check. The first value that is not blank wins, the
    // environment's before the file's.
    for (const auto* source : {&environment, &file}) {
        auto it = source->find("QVIDEO_CA_FILE");
        if (it == source->end() || trim(it->second).empty()) continue;
        hosts.caFile_ = trim(it->second);
        break;
    }
    return hosts;
}

}  // namespace qv
