// The web-view load estimator and the OAuth web login screen: the estimate
// as loads start and end, what resets it and what does not, the inert state
// once the login ended; the screen's reading of redirect, cancel and
// confirmation-page addresses.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "app/messenger/LoginViewController.h"
#include "app/messenger/ProtoEngine.h"
#include "app/messenger/QLBaseResp.h"
#include "app/messenger/QDGeneralPasterboard.h"
#include "app/messenger/QuelmoApi.h"
#include "app/messenger/ZQWebViewProgress.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Pasteboard.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/WebView.h"

namespace qv {
namespace {

class Owner : public ZQWebViewProgressDelegate, public WebViewDelegate {
public:
    void webViewProgress(ZQWebViewProgress&, float value) override { values.push_back(value); }
    bool getWebState() override { return quit; }
    bool webView(WebView&, const URLRequest&, WebViewNavigationType) override { return allow; }
    std::vector<float> values;
    bool quit = false;
    bool allow = true;
};

// One event the web view would send the estimator.
struct Step {
    enum Kind { Ask, Start, Finish, Fail } kind;
    std::string url{};
    std::string main{};  // empty: the request's own address (top level)
    WebViewNavigationType type = WebViewNavigationType::Other;
};

class EstimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The web view shows "http://127.0.0.1:9/page" (nothing answers there).
        view = std::make_shared<WebView>(Rect{0, 0, 320, 400});
        view->loadRequest(URLRequest::requestWithURL(kPage));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !view->isLoading(); }, 20));
        owner = std::make_shared<Owner>();
        estimator = std::make_shared<ZQWebViewProgress>();
        estimator->setProgressDelegate(owner);
        estimator->setWebViewProxyDelegate(owner);
    }
    void TearDown() override { RunLoop::main().cancelAll(); }
    std::vector<bool> play(const std::vector<Step>& steps) {
        std::vector<bool> answers;
        for (const auto& s : steps) {
            switch (s.kind) {
                case Step::Ask: {
                    URLRequest r = URLRequest::requestWithURL(s.url);
                    if (!s.main.empty()) r.mainDocumentURL = s.main;
                    answers.push_back(estimator->webView(*view, r, s.type));
                    break;
                }
                case Step::Start: estimator->webViewDidStartLoad(*view); break;
                case Step::Finish: estimator->webViewDidFinishLoad(*view); break;
                case Step::Fail: estimator->webView(*view, WebError{-1004, "refused", s.url}); break;
            }
        }
        return answers;
    }
    static constexpr const char* kPage = "http://127.0.0.1:9/page";
    std::shared_ptr<WebView> view;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<ZQWebViewProgress> estimator;
};

// Guards against an estimate that skips its steps, goes down, resets on a
// jump inside the page or a history move, or moves once the login ended.
TEST_F(EstimatorTest, EstimateFollowsTheLoads) {
    using T = WebViewNavigationType;
    const Step ask{Step::Ask, "http://h.test/a"}, start{Step::Start}, finish{Step::Finish}, fail{Step::Fail};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<float> reported;
        std::vector<bool> answers;
        bool quit = false;
        bool allow = true;
    };
    const std::vector<Case> cases = {
        {"a new page: reset, start, finish", {ask, start, finish}, {0.0f, 0.1f, 1.0f}, {true}},
        {"a second frame: an increment before completion",
         {ask, start, start, finish},
         {0.0f, 0.1f, 0.3f, 1.0f},
         {true}},
        {"a failure counts as a finish", {ask, start, fail}, {0.0f, 0.1f, 1.0f}, {true}},
        {"a lower value is not reported", {ask, start, finish, start, finish}, {0.0f, 0.1f, 1.0f}, {true}},
        {"the completion address completes and is refused",
         {{Step::Ask, ZQWebViewProgress::kCompleteRPCURL}},
         {1.0f},
         {false}},
        {"a jump inside the page does not reset", {{Step::Ask, std::string(kPage) + "#top"}}, {}, {true}},
        {"a back-or-forward move does not reset", {{Step::Ask, "http://h.test/a", "", T::BackForward}}, {}, {true}},
        {"another scheme does not reset", {{Step::Ask, "quelmo://x"}}, {}, {true}},
        {"a frame inside the page does not reset", {{Step::Ask, "http://h.test/f", "http://h.test/a"}}, {}, {true}},
        {"https resets", {{Step::Ask, "https://h.test/a"}}, {0.0f}, {true}},
        {"the proxy's refusal stands and resets nothing", {ask}, {}, {false}, false, false},
        {"once the login ended every request is refused and loads are ignored",
         {ask, start, finish, {Step::Ask, ZQWebViewProgress::kCompleteRPCURL}},
         {},
         {false, false},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        estimator = std::make_shared<ZQWebViewProgress>();
        estimator->setProgressDelegate(owner);
        estimator->setWebViewProxyDelegate(owner);
        owner->values.clear();
        owner->quit = c.quit;
        owner->allow = c.allow;
        EXPECT_EQ(play(c.steps), c.answers);
        EXPECT_EQ(owner->values, c.reported);
    }
}

// Guards against the activity indicator staying on, or not coming on, while
// the estimator is inert.
TEST_F(EstimatorTest, NetworkIndicatorFollowsLoadsEvenWhenInert) {
    owner->quit = true;
    play({{Step::Start}});
    EXPECT_TRUE(ApplicationLifecycle::isNetworkActivityIndicatorVisible());
    play({{Step::Finish}});
    EXPECT_FALSE(ApplicationLifecycle::isNetworkActivityIndicatorVisible());
}

// Guards against a page with frames completing without the interactive
// ceiling and the load hook: the hidden frame's request completes the
// estimate and loads nothing.
TEST(EstimatorPageTest, FramedPageRunsTheLoadHook) {
    httplib::Server server;
    server.Get("/outer", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p>outer</p><iframe src=\"/inner\"></iframe></body></html>", "text/html");
    });
    server.Get("/inner", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>inner</body></html>", "text/html");
    });
    server.set_keep_alive_max_count(1);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    {
        auto owner = std::make_shared<Owner>();
        auto estimator = std::make_shared<ZQWebViewProgress>();
        estimator->setProgressDelegate(owner);
        std::vector<float> blockValues;
        estimator->setProgressBlock([&](float v) { blockValues.push_back(v); });
        auto view = std::make_shared<WebView>(Rect{0, 0, 320, 400});
        view->setDelegate(estimator);
        view->loadRequest(URLRequest::requestWithURL("http://127.0.0.1:" + std::to_string(port) + "/outer"));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !view->isLoading(); }, 20));
        EXPECT_EQ(owner->values, (std::vector<float>{0.0f, 0.1f, 0.3f, 1.0f}));
        EXPECT_EQ(blockValues, owner->values);
        EXPECT_EQ(estimator->loadingCount(), 0u);
        EXPECT_EQ(estimator->maxLoadCount(), 2u);
    }
    server.stop();
    thread.join();
    RunLoop::main().cancelAll();
}

class LoginScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceProfile::reset();
        items = NotificationCenter::defaultCenter().addObserver(
            QuelmoApi::kGetItemNotification, [this](const Notification& n) {
                posted.push_back(std::any_cast<std::map<std::string, std::string>>(n.object));
            });
    }
    void TearDown() override {
        items.reset();
        DeviceProfile::reset();
        RunLoop::main().cancelAll();
    }
    std::shared_ptr<LoginViewController> screen() {
        auto s = std::make_shared<LoginViewController>();
        s->setContent("quelmo://nothing-to-load");
        s->view();
        return s;
    }
    ObserverToken items;
    std::vector<std::map<std::string, std::string>> posted;
};

// Guards against a redirect's query read wrongly (a value cut at a second
// "=", a part without "=" entered), a cancel that posts or keeps the login
// item, a confirmation page without its title, an address that only looks
// like the redirect taken for it, and the redirect fetched.
TEST_F(LoginScreenTest, AddressesAreReadAsRedirectCancelOrConfirmation) {
    const std::string prefix = QuelmoApi::kRedirectPrefix;
    ASSERT_EQ(std::string(QuelmoApi::kRedirectUri).size(), 20u);
    ASSERT_EQ(prefix.size(), 22u);
    using Query = std::map<std::string, std::string>;
    struct Case {
        std::string url;
        std::optional<Query> posted;
        bool cancel;
        const char* title;
    };
    const std::vector<Case> cases = {
        {prefix + "code=abc&state=1", Query{{"code", "abc"}, {"state", "1"}}, false, LoginViewController::kLoginTitle},
        {prefix + "code=abc==&state=1&junk&state=2", Query{{"code", "abc=="}, {"state", "2"}}, false,
         LoginViewController::kLoginTitle},
        {prefix + "code=a%2Bb", Query{{"code", "a%2Bb"}}, false, LoginViewController::kLoginTitle},
        {prefix + "x=1&flag=cancel_login", std::nullopt, true, LoginViewController::kLoginTitle},
        {prefix + "flag=cancel", std::nullopt, true, LoginViewController::kLoginTitle},
        {"http://other.test/?flag=cancel", std::nullopt, false, LoginViewController::kLoginTitle},
        {QuelmoApi::kRedirectUri, Query{}, false, LoginViewController::kLoginTitle},
        // Only the redirect address itself: scheme, host, port and path.
        {"https://127.0.0.1:9/q/?code=abc&state=1", std::nullopt, false, LoginViewController::kLoginTitle},
        {"http://127.0.0.1:99/q/?code=abc&state=1", std::nullopt, false, LoginViewController::kLoginTitle},
        {"http://127.0.0.1:9/qq/?code=abc&state=1", std::nullopt, false, LoginViewController::kLoginTitle},
        {"http://127.0.0.1:9/q/x?code=abc&state=1", std::nullopt, false, LoginViewController::kLoginTitle},
        {"http://a@127.0.0.1:9/q/?code=abc&state=1", std::nullopt, false, LoginViewController::kLoginTitle},
        {"http://other.test/?u=http://127.0.0.1:9/q/?code=abc", std::nullopt, false, LoginViewController::kLoginTitle},
        {"http://127.0.0.1:9/q?code=abc#state=9", Query{{"code", "abc"}}, false, LoginViewController::kLoginTitle},
        {LoginViewController::confirmationPageUrl(), std::nullopt, false, LoginViewController::kConfirmTitle},
        {LoginViewController::confirmationPageUrl() + "?x=1", std::nullopt, false, LoginViewController::kLoginTitle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        posted.clear();
        QDGeneralPasterboard::sharedInstance().copyToPasterboardWithDictionary({{"code", "x"}}, 1);
        auto s = screen();
        // The redirect address is read, never loaded.
        const bool loads = !c.posted && !c.cancel;
        EXPECT_EQ(s->webView(*s->webView(), URLRequest::requestWithURL(c.url), WebViewNavigationType::Other), loads);
        if (c.posted) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0], *c.posted);
        } else {
            EXPECT_TRUE(posted.empty());
        }
        EXPECT_EQ(s->isWebQuit(), c.posted.has_value());
        EXPECT_EQ(Pasteboard::general().dataForType(QDGeneralPasterboard::kTypes[1]).has_value(), !c.cancel);
        auto title = std::dynamic_pointer_cast<Label>(s->naviagtionView()->viewWithTag(LoginViewController::kTitleTag));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), c.title);
    }
}

// Guards against login fixation: a redirect that carries another state
// than the page was opened with (a page made for another login, another
// account's code) must ask for no token and fail the login with the token
// request's failure; the state of the page must not be guessable, and one
// page takes one redirect.
TEST_F(LoginScreenTest, WebLoginTakesOnlyTheStateItSent) {
    struct Receiver : QuelmoApiDelegate {
        std::shared_ptr<ViewController> screen;
        std::vector<int32_t> failures;
        void QuelmoApiViewController(const std::shared_ptr<ViewController>& controller, bool) override {
            screen = controller;
        }
        void onRespErr(const std::shared_ptr<QLBaseResp>& response) override { failures.push_back(response->type); }
    };
    auto& facade = QuelmoApi::sharedInstance();
    facade.reset();
    auto receiver = std::make_shared<Receiver>();
    facade.setDelegate(receiver);

    facade.loginOauthwithAppid("900000001", "key");
    const std::string state = facade.webLoginState();
    EXPECT_EQ(state.size(), 18u);
    EXPECT_EQ(state.find_first_not_of("0123456789"), std::string::npos);
    ASSERT_TRUE(receiver->screen);
    facade.loginOauthwithAppid("900000001", "key");
    EXPECT_NE(facade.webLoginState(), state);

    for (const char* other : {"1", "", "0"}) {
        SCOPED_TRACE(other);
        facade.loginOauthwithAppid("900000001", "key");
        receiver->failures.clear();
        NotificationCenter::defaultCenter().post(QuelmoApi::kGetItemNotification,
                                                 std::map<std::string, std::string>{{"code", "B"}, {"state", other}});
        EXPECT_EQ(receiver->failures, std::vector<int32_t>{R_GETTOKEN});
    }
    // Without any state, and a second redirect of a page already answered.
    facade.loginOauthwithAppid("900000001", "key");
    receiver->failures.clear();
    NotificationCenter::defaultCenter().post(QuelmoApi::kGetItemNotification,
                                             std::map<std::string, std::string>{{"code", "B"}});
    EXPECT_EQ(receiver->failures, std::vector<int32_t>{R_GETTOKEN});
    EXPECT_TRUE(facade.webLoginState().empty());
    facade.reset();
}

// Guards against the older systems' layout: a 44-point bar with the back
// button at its top edge.
TEST_F(LoginScreenTest, BarFollowsTheSystemVersion) {
    for (const char* version : {"8.0", "6.1"}) {
        SCOPED_TRACE(version);
        auto profile = DeviceProfile::current();
        profile.systemVersion = version;
        DeviceProfile::setCurrent(profile);
        auto s = screen();
        const bool flat = std::string(version) == "8.0";
        EXPECT_EQ(s->naviagtionView()->frame().size.height, flat ? 64 : 44);
        EXPECT_EQ(s->webView()->frame().origin.y, flat ? 64 : 44);
        std::shared_ptr<Button> back;
        for (const auto& v : s->naviagtionView()->subviews()) {
            if (auto b = std::dynamic_pointer_cast<Button>(v)) back = b;
        }
        ASSERT_TRUE(back);
        EXPECT_EQ(back->frame().origin.y, flat ? 16 : 0);
        EXPECT_FALSE(s->toolbarView());
    }
}

// Guards against a toolbar whose buttons are misplaced or enabled when they
// do nothing.
TEST_F(LoginScreenTest, ToolbarHasFourButtonsAndOnlyReloadWorks) {
    auto s = std::make_shared<LoginViewController>();
    s->setContent("quelmo://nothing");
    s->setIsShowToolbar(true);
    s->view();
    ASSERT_TRUE(s->toolbarView());
    const auto& buttons = s->toolbarButtons();
    ASSERT_EQ(buttons.size(), 4u);
    const double gap = (s->toolbarView()->bounds().size.width - 120) / 4;
    const char* order[] = {"back", "forward", "reload", "home"};
    for (int i = 0; i < 4; ++i) {
        auto b = buttons.at(order[i]);
        EXPECT_DOUBLE_EQ(b->center().x, gap / 2 + 15 + i * (30 + gap)) << order[i];
        EXPECT_EQ(b->isEnabled(), i == 2) << order[i];
    }
}

}  // namespace
}  // namespace qv
