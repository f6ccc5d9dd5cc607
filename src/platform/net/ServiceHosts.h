#pragma once
// Addresses of every outside host the application speaks to, from one
// configuration. Each is looked up, in this order:
//   1. its own variable (environment first, then the configuration file);
//   2. under the root of the local service stand-in, QVIDEO_SERVICE
//      (environment first, then the file), at the place the stand-in serves it;
//   3. under the stand-in's default root, http://127.0.0.1:8080.
// The configuration file is "ServiceHosts.conf" in the sandbox's library
// folder: lines "NAME=value", "#" starts a comment. Values must be http or
// https addresses; any other value is reported in the log and ignored.
//
// Variable                    Address                                   Under the root
// QVIDEO_VIDEO_SERVICE        video service base, ends in "/snsvideo/"  /snsvideo/
// QVIDEO_STATISTICS           statistics collector                      /dap/recvdata.da
// QVIDEO_STORE_LOOKUP         application store's version lookup        /lookup
// QVIDEO_MESSENGER_PLATFORM   messenger open platform base              /messenger
// QVIDEO_WECHAT_API           WeChat web interface base                 /wechat
// QVIDEO_WEIBO_API            Weibo web interface base                  /weibo
// QVIDEO_WEIBO_UPLOAD         Weibo upload interface base               /weibo-upload
// QVIDEO_QQ_API               QQ's web interface base (its kit's)       /qq
// QVIDEO_SHARE_HOST           share-page base, ends in "/snsvideo/"     the video service base
// QVIDEO_MESSENGER_DOWNLOAD   messenger's download host                 /download
// A host variable may name just the host ("http://10.0.0.5:9000"): the fixed
// path is added when the value does not end in it already. The bases
// without a fixed path are returned without a trailing "/".
//
// QVIDEO_CA_FILE names a PEM file of certificate authorities that HTTPS
// clients trust instead of the system's (a test host's own authority);
// certificates are verified either way.
#include <map>
#include <string>
#include <vector>

namespace qv {

class ServiceHosts {
public:
    static constexpr const char* DefaultRoot = "http://127.0.0.1:8080";
    static constexpr const char* ConfigurationFileName = "ServiceHosts.conf";

    // The configuration read from the environment and the sandbox's file.
    static ServiceHosts current();
    // From explicit variables (what the environment and file would hold).
    static ServiceHosts fromVariables(const std::map<std::string, std::string>& environment,
                                      const std::map<std::string, std::string>& file = {});
    // Reads a configuration file; unreadable or absent gives no variables.
    static std::map<std::string, std::string> readConfigurationFile(const std::string& path);

    const std::string& root() const { return root_; }
    const std::string& videoServiceBase() const { return videoService_; }
    const std::string& statisticsCollectorURL() const { return statistics_; }
    const std::string& storeLookupURL() const { return storeLookup_; }
    const std::string& messengerPlatformBase() const { return messenger_; }
    const std::string& wechatApiBase() const { return wechat_; }
    const std::string& weiboApiBase() const { return weibo_; }
    const std::string& weiboUploadBase() const { return weiboUpload_; }
    const std::string& qqApiBase() const { return qq_; }
    const std::string& shareWebBase() const { return share_; }
    const std::string& messengerDownloadBase() const { return messengerDownload_; }
    // The configured authority file; empty for the system's authorities.
    const std::string& certificateAuthorityFile() const { return caFile_; }
    // Values that were refused, one line each.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::string root_;
    std::string videoService_, statistics_, storeLookup_, messenger_, wechat_, weibo_, share_, messengerDownload_;
    std::string weiboUpload_, qq_;
    std::string caFile_;
    std::vector<std::string> problems_;
};

}  // namespace qv
