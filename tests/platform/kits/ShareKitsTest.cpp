// The share kits' stand-ins answer only the URLs of their own schemes.
#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"
#include "platform/kits/QQKit.h"
#include "platform/kits/WeChatKit.h"
#include "platform/kits/WeiboKit.h"

namespace qv {
namespace {

class Recorder : public WeChatKitDelegate, public QQKitDelegate, public WeiboKitDelegate {
public:
    void onResp(const WXBaseResp&) override { urls.push_back("wechat"); }
    void onResp(const QQBaseResp&) override { urls.push_back("qq"); }
    void didReceiveWeiboResponse(const WBBaseResponse&) override { urls.push_back("weibo"); }
    void tencentDidLogin() override { urls.push_back("qq"); }
    void tencentDidNotLogin(bool) override { urls.push_back("qq"); }
    void tencentDidLogout() override { urls.push_back("logout"); }
    std::vector<std::string> urls;
};

class ShareKitsTest : public ::testing::Test {
protected:
    void TearDown() override {
        WeChatKit::reset();
        WeiboKit::reset();
        QQOAuth::reset();
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Guards against a kit taking a URL of another scheme (a prefix of its
// own, another case, no scheme at all) or answering before registration.
TEST_F(ShareKitsTest, EachKitTakesExactlyItsOwnScheme) {
    EXPECT_FALSE(WeChatKit::handleOpenURL("wxabc://oauth", recorder));
    EXPECT_FALSE(WeChatKit::registerApp(""));
    ASSERT_TRUE(WeChatKit::registerApp("wxabc"));
    ASSERT_TRUE(WeiboKit::registerApp("123"));
    auto oauth = QQOAuth::initWithAppId("555", recorder);
    EXPECT_EQ(oauth->appId(), "555");

    struct Case {
        std::string url;
        bool wechat, weibo, qq;
    };
    const std::vector<Case> cases = {
        {"wxabc://oauth?code=1", true, false, false},
        {"wxabcd://oauth", false, false, false},
        {"WXABC://oauth", false, false, false},
        {"wxabc", false, false, false},
        {"wb123://response", false, true, false},
        {"wb1234://response", false, false, false},
        {"tencent555://qzapp/mqzone/0?error=1", false, false, true},
        {"tencent55://qzapp/mqzone/0?error=1", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        recorder->urls.clear();
        EXPECT_EQ(WeChatKit::handleOpenURL(c.url, recorder), c.wechat);
        EXPECT_EQ(WeiboKit::handleOpenURL(c.url, recorder), c.weibo);
        EXPECT_EQ(QQOAuth::CanHandleOpenURL(c.url), c.qq);
        EXPECT_EQ(QQOAuth::HandleOpenURL(c.url), c.qq);
        EXPECT_EQ(QQApiInterface::handleOpenURL(c.url, recorder), c.qq);
        // The QQ login answer reaches the OAuth delegate once; the API
        // interface takes the URL without an answer to a message in it.
        EXPECT_EQ(recorder->urls.size(), size_t(c.wechat) + size_t(c.weibo) + size_t(c.qq));
    }
}

// Guards against the OAuth class calling a delegate that is gone.
TEST_F(ShareKitsTest, QQOAuthSkipsAGoneDelegate) {
    auto gone = std::make_shared<Recorder>();
    auto oauth = QQOAuth::initWithAppId("777", gone);
    gone.reset();
    EXPECT_TRUE(QQOAuth::HandleOpenURL("tencent777://qzapp"));
}

// Guards against a logout reported inside the call (the caller has not yet
// put up its overlay) or to a delegate that is gone.
TEST_F(ShareKitsTest, QQLogoutReportsOnTheNextPass) {
    auto oauth = QQOAuth::initWithAppId("555", recorder);
    oauth->logout(recorder);
    EXPECT_TRUE(recorder->urls.empty());
    RunLoop::main().drain();
    EXPECT_EQ(recorder->urls, std::vector<std::string>{"logout"});
    auto gone = std::make_shared<Recorder>();
    oauth->logout(gone);
    gone.reset();
    RunLoop::main().drain();
    EXPECT_EQ(recorder->urls.size(), 1u);
}

}  // namespace
}  // namespace qv
