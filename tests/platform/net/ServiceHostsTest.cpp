// Outside hosts come from one configuration and default to the local stand-in.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/Sandbox.h"
#include "platform/net/NetTestSupport.h"
#include "platform/net/ServiceHosts.h"

namespace qv {
namespace {

// Every host must follow the stand-in's root, and a host's own variable
// must win over the root, from the environment before the file.
TEST(ServiceHostsTest, HostsFollowTheRootUnlessSetOnTheirOwn) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> environment, file;
        std::vector<std::string> expected;  // video, statistics, lookup, messenger, wechat, weibo, share
    };
    std::vector<Case> cases = {
        {"nothing set",
         {},
         {},
         {"http://127.0.0.1:8080/snsvideo/", "http://127.0.0.1:8080/dap/recvdata.da", "http://127.0.0.1:8080/lookup",
          "http://127.0.0.1:8080/messenger", "http://127.0.0.1:8080/wechat", "http://127.0.0.1:8080/weibo",
          "http://127.0.0.1:8080/snsvideo/"}},
        {"root only",
         {{"QVIDEO_SERVICE", "http://127.0.0.1:9001/"}},
         {},
         {"http://127.0.0.1:9001/snsvideo/", "http://127.0.0.1:9001/dap/recvdata.da", "http://127.0.0.1:9001/lookup",
          "http://127.0.0.1:9001/messenger", "http://127.0.0.1:9001/wechat", "http://127.0.0.1:9001/weibo",
          "http://127.0.0.1:9001/snsvideo/"}},
        {"own hosts",
         {{"QVIDEO_SERVICE", "http://127.0.0.1:9001"},
          {"QVIDEO_VIDEO_SERVICE", "http://10.0.0.5:80"},
          {"QVIDEO_STATISTICS", "http://stats.test/dap/recvdata.da"},
          {"QVIDEO_WECHAT_API", "https://wx.test/"}},
         {{"QVIDEO_WEIBO_API", "https://wb.test"},
          {"QVIDEO_STATISTICS", "http://ignored.test"},
          {"QVIDEO_STORE_LOOKUP", "https://store.test"}},
         {"http://10.0.0.5:80/snsvideo/", "http://stats.test/dap/recvdata.da", "https://store.test/lookup",
          "http://127.0.0.1:9001/messenger", "https://wx.test", "https://wb.test", "http://10.0.0.5:80/snsvideo/"}},
        {"file root, own share host",
         {},
         {{"QVIDEO_SERVICE", "http://h.test"}, {"QVIDEO_SHARE_HOST", "http://s.test/snsvideo"}},
         {"http://h.test/snsvideo/", "http://h.test/dap/recvdata.da", "http://h.test/lookup", "http://h.test/messenger",
          "http://h.test/wechat", "http://h.test/weibo", "http://s.test/snsvideo/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto hosts = ServiceHosts::fromVariables(c.environment, c.file);
        std::vector<std::string> got = {hosts.videoServiceBase(), hosts.statisticsCollectorURL(),
                                        hosts.storeLookupURL(),   hosts.messengerPlatformBase(),
                                        hosts.wechatApiBase(),    hosts.weiboApiBase(),
                                        hosts.shareWebBase()};
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(hosts.problems().empty());
    }
}

// A value that is not an http address must be refused with a reason, never
// used as a host.
TEST(ServiceHostsTest, BadValuesAreReportedAndIgnored) {
    auto hosts =
        ServiceHosts::fromVariables({{"QVIDEO_SERVICE", "ftp://x.test"}, {"QVIDEO_WEIBO_API", "http://a b.test"}},
                                    {{"QVIDEO_SERVICE", "http://file.test"}});
    EXPECT_EQ(hosts.root(), "http://file.test");
    EXPECT_EQ(hosts.weiboApiBase(), "http://file.test/weibo");
    ASSERT_EQ(hosts.problems().size(), 2u);
    EXPECT_NE(hosts.problems()[0].find("QVIDEO_SERVICE"), std::string::npos);
}

// The running configuration must read the environment and the sandbox's file.
TEST(ServiceHostsTest, CurrentReadsEnvironmentAndSandboxFile) {
    Sandbox::useTemporaryRoot();
    std::filesystem::create_directories(Sandbox::libraryPath());
    test::writeFile(
        Sandbox::libraryPath() + "/" + ServiceHosts::ConfigurationFileName,
        "# local hosts\nQVIDEO_SERVICE = http://127.0.0.1:7000\nQVIDEO_WECHAT_API=http://wx.test\nbroken line\n");
    setenv("QVIDEO_WECHAT_API", "http://env-wx.test", 1);
    auto hosts = ServiceHosts::current();
    unsetenv("QVIDEO_WECHAT_API");
    EXPECT_EQ(hosts.videoServiceBase(), "http://127.0.0.1:7000/snsvideo/");
    EXPECT_EQ(hosts.wechatApiBase(), "http://env-wx.test");
}

// The messenger's download host follows the root, and a trusted authority
// file is taken from the environment before the file.
TEST(ServiceHostsTest, DownloadHostAndAuthorityFile) {
    auto plain = ServiceHosts::fromVariables({{"QVIDEO_SERVICE", "http://127.0.0.1:9001"}});
    EXPECT_EQ(plain.messengerDownloadBase(), "http://127.0.0.1:9001/download");
    EXPECT_EQ(plain.certificateAuthorityFile(), "");
    auto own = ServiceHosts::fromVariables(
        {{"QVIDEO_CA_FILE", " /tmp/env-ca.pem "}},
        {{"QVIDEO_CA_FILE", "/tmp/file-ca.pem"}, {"QVIDEO_MESSENGER_DOWNLOAD", "http://dl.test/"}});
    EXPECT_EQ(own.messengerDownloadBase(), "http://dl.test");
    EXPECT_EQ(own.certificateAuthorityFile(), "/tmp/env-ca.pem");
    EXPECT_TRUE(own.problems().empty());
}

}  // namespace
}  // namespace qv
