// The web view against a page server of its own: every navigation asked
// about with its kind and main document, did-start and did-finish for each
// frame, redirects, forms, history, the two scripts, the page drawn as
// views, and certificates checked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "platform/base/RunLoop.h"
#include "platform/net/NetTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/WebView.h"

namespace qv {
namespace {

// Logs every callback as one ordered list of strings, so a test can compare a whole load at once,
// while the requests, ready states and errors go to lists of their own for closer checks.
class Recorder : public WebViewDelegate {
public:
    // The request is recorded before the answer is chosen, so a refused navigation still leaves
    // its "ask" entry. With refuse empty everything is let through; otherwise a URL holding that
    // text anywhere is refused.
    bool webView(WebView&, const URLRequest& request, WebViewNavigationType type) override {
        asked.push_back({request.url, request.mainDocumentURL, type});
        events.push_back("ask " + request.url);
        return refuse.empty() || request.url.find(refuse) == std::string::npos;
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView& view) override {
        events.push_back("finish");
        // Read inside the callback because the state moves on: a frame's finish sees
        // "interactive", the page's own last finish sees "complete".
        readyStates.push_back(view.stringByEvaluatingJavaScriptFromString("document.readyState"));
        // The listener must be in place before the page's load event, so it goes in at a finish
        // that still sees "interactive". A page without frames finishes once, at "complete", and
        // never gets it.
        if (installHook && readyStates.back() == "interactive") {
            view.stringByEvaluatingJavaScriptFromString(
                "window.addEventListener('load',function() { var iframe = document.createElement('iframe'); "
                "iframe.style.display = 'none'; iframe.src = 'webviewprogressproxy:///complete'; "
                "document.body.appendChild(iframe);  }, false);");
        }
    }
    void webView(WebView&, const WebError& error) override {
        events.push_back("fail");
        errors.push_back(error);
    }
    // Matches whole entries, so "start", "finish" and "fail" can be counted, but an "ask" entry
    // only together with its URL.
    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    // One question put to the delegate: the address wanted, the main document it belongs to and
    // the kind of navigation.
    struct Asked {
        std::string url, main;
        WebViewNavigationType type;
    };
    std::vector<Asked> asked;
    std::vector<std::string> events, readyStates;
    std::vector<WebError> errors;
    std::string refuse;
    bool installHook = false;
};

// Each test gets a fresh server, view and recorder. The page handlers run off the main thread and
// capture the fixture, so the server has to stop before the members go.
class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = pages.server();
        auto html = [](const std::string& body) {
            // The body is captured by value, since the handler is called long after the lambda's
            // argument is gone.
            return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); };
        };
        // The order counts: tests take link 0 as "Next page" and link 1 as "Jump". The run of
        // spaces, the newline and the space in "a b" are there to test whitespace folding and form
        // encoding.
        s.Get("/plain", html("<html><head><title>Plain page</title></head><body><h1>Welcome</h1>"
                             "<p>Some   text\n here.</p><a href=\"next\">Next page</a>"
                             "<a href=\"#part\">Jump</a>"
                             "<form method=\"post\" action=\"/form\"><input type=\"hidden\" name=\"who\" value=\"a b\">"
                             "<button type=\"submit\" name=\"go\" value=\"1\">Send</button></form></body></html>"));
        s.Get("/next", html("<html><head><title>Next</title></head><body><p>second</p></body></html>"));
        s.Get("/framed", html("<html><head><title>Framed</title></head><body><p>outer</p>"
                              "<iframe src=\"/inner\"></iframe></body></html>"));
        s.Get("/inner", html("<html><body>inner</body></html>"));
        // Holds the reply until the gate opens, so a test can act while the request is under way.
        // The counter rises before the handler returns, so reaching 1 means the reply is ready,
        // not that it has arrived.
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            gate.wait();
            res.set_content("<html><head><title>Slow</title></head><body>late</body></html>", "text/html");
            ++slowServed;
        });
        s.Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/next?from=hop"); });
        s.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            posted = req.body;
            res.set_content("<html><head><title>Posted</title></head><body>done</body></html>", "text/html");
        });
        pages.start();
        view = std::make_shared<WebView>(Rect{0, 0, 320, 500});
        recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
    }
    // The gate opens before the server stops, so that a handler still waiting in /slow can return.
    // The main loop is shared between tests, so what is left on it is cancelled last, once the
    // server can add nothing more.
    void TearDown() override {
        view.reset();
        gate.open();
        pages.stop();
        RunLoop::main().cancelAll();
    }
    // True means only that loading ended in time; a load that failed gives true as well, so tests
    // check the events or the title besides.
    bool loadAndWait(const std::string& path) {
        view->loadRequest(URLRequest::requestWithURL(pages.url(path)));
        return waitIdle();
    }
    // The limit turns a load that never ends into a failed assertion instead of a hung run.
    bool waitIdle() {
        return RunLoop::main().runUntil([&] { return !view->isLoading(); }, 20);
    }
    // The words on the page in subview order, taken from the scroll view's direct subviews. Views
    // that are neither label nor button are passed over, and a button without a title gives an
    // empty string.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& v : view->scrollView()->subviews()) {
            if (auto label = std::dynamic_pointer_cast<Label>(v)) out.push_back(label->text());
            if (auto button = std::dynamic_pointer_cast<Button>(v))
                out.push_back(button->titleForState(ControlStateNormal).value_or(""));
        }
        return out;
    }

    test::LocalServer pages;
    std::shared_ptr<WebView> view;
    std::shared_ptr<Recorder> recorder;
    std::string posted;
    test::Gate gate;
    // Raised on a server thread and polled from the main loop, hence atomic.
    std::atomic<int> slowServed{0};
};

// Guards against a page drawn without its title, text, links or buttons, or
// one load reported twice or never finished.
TEST_F(WebViewTest, PageIsDrawnAsViewsAfterOneStartAndFinish) {
    ASSERT_TRUE(loadAndWait("/plain"));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"ask " + pages.url("/plain"), "start", "finish"}));
    EXPECT_EQ(recorder->asked[0].main, pages.url("/plain"));
    EXPECT_EQ(recorder->asked[0].type, WebViewNavigationType::Other);
    EXPECT_EQ(recorder->readyStates, (std::vector<std::string>{"complete"}));
    EXPECT_EQ(view->title(), "Plain page");
    // The page's title is drawn first, then the body in document order. "Some   text\n here."
    // comes out with single spaces, and the hidden field is not drawn.
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"Plain page", "Welcome", "Some text here.", "Next page", "Jump", "Send"}));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Plain page");
    // Scripts are not evaluated in general: an expression the view does not know gives an empty
    // string, not "2".
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("1 + 1"), "");
}

// Guards against links, forms, history moves and reloads reaching the page
// without the delegate being asked, or asked with the wrong kind.
TEST_F(WebViewTest, EveryNavigationIsAskedWithItsKind) {
    ASSERT_TRUE(loadAndWait("/plain"));
    // Drops the first load's question, so the list compared below starts at the link.
    recorder->asked.clear();
    view->linkButtons()[0]->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->title(), "Next");
    ASSERT_TRUE(view->canGoBack());
    view->goBack();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->title(), "Plain page");
    view->goForward();
    ASSERT_TRUE(waitIdle());
    view->reload();
    ASSERT_TRUE(waitIdle());
    // The form is on /plain, so the view has to return there before the button can be pressed.
    view->goBack();
    ASSERT_TRUE(waitIdle());
    view->formButtons()[0]->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->title(), "Posted");
    // Fields come in document order, the pressed button's own name and value included, and the
    // space in "a b" is sent as %20, not as a plus sign.
    EXPECT_EQ(posted, "who=a%20b&go=1");
    using T = WebViewNavigationType;
    const std::vector<std::pair<std::string, T>> expected = {{"/next", T::LinkClicked},  {"/plain", T::BackForward},
                                                             {"/next", T::BackForward},  {"/next", T::Reload},
                                                             {"/plain", T::BackForward}, {"/form", T::FormSubmitted}};
    // Stops here on a wrong count, since the loop indexes both lists by the expected size.
    ASSERT_EQ(recorder->asked.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(recorder->asked[i].url, pages.url(expected[i].first)) << i;
        EXPECT_EQ(recorder->asked[i].type, expected[i].second) << i;
    }
}

// Guards against a redirect that bypasses the delegate, or a refused one
// that still loads.
TEST_F(WebViewTest, RedirectsAreAskedAndARefusalFailsTheLoad) {
    ASSERT_TRUE(loadAndWait("/hop"));
    // One question for /hop and one for its target, yet a single start and finish: the redirect
    // continues the same load. The target also becomes the main document and the view's current
    // request.
    ASSERT_EQ(recorder->asked.size(), 2u);
    EXPECT_EQ(recorder->asked[1].url, pages.url("/next?from=hop"));
    EXPECT_EQ(recorder->asked[1].main, pages.url("/next?from=hop"));
    EXPECT_EQ(recorder->count("start"), 1);
    EXPECT_EQ(recorder->count("finish"), 1);
    EXPECT_EQ(view->request().url, pages.url("/next?from=hop"));

    recorder->events.clear();
    // The text occurs in the redirect's target but not in "/hop", so the first request passes and
    // the refusal falls on the redirect itself.
    recorder->refuse = "from=hop";
    ASSERT_TRUE(loadAndWait("/hop"));
    EXPECT_EQ(recorder->count("fail"), 1);
    EXPECT_EQ(recorder->count("finish"), 0);
    // The errors were not cleared with the events, so this also shows that the first, allowed load
    // reported none.
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code, WebError::kFrameLoadInterrupted);
}

// Guards against iframes loading unseen: each is asked with the main
// document, starts and finishes, and the main frame finishes last; a load
// listener's hidden frame is requested when the page's load ends.
TEST_F(WebViewTest, FramesReportTheirLoadsAndTheLoadHookRuns) {
    recorder->installHook = true;
    ASSERT_TRUE(loadAndWait("/framed"));
    // The inner frame finishes first, and that finish installs the listener. The page's load event
    // then adds the hidden frame, which is asked about but never started, and the main frame's
    // finish closes the list.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"ask " + pages.url("/framed"), "start", "ask " + pages.url("/inner"), "start",
                                        "finish", "ask webviewprogressproxy:///complete", "finish"}));
    EXPECT_EQ(recorder->asked[1].main, pages.url("/framed"));
    EXPECT_EQ(recorder->readyStates, (std::vector<std::string>{"interactive", "complete"}));
}

// Guards against a jump inside the page reloading it.
TEST_F(WebViewTest, FragmentJumpLoadsNothing) {
    ASSERT_TRUE(loadAndWait("/plain"));
    recorder->events.clear();
    view->linkButtons()[1]->sendActionsForControlEvents(ControlEventTouchUpInside);
    // Checked without running the loop: the tap settles the jump at once. The delegate is asked,
    // but neither start nor finish follows, and only the current address changes.
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"ask " + pages.url("/plain#part")}));
    EXPECT_EQ(view->request().url, pages.url("/plain#part"));
}

// Guards against stopping leaving a load reported as running.
TEST_F(WebViewTest, StopEndsTheLoadWithACancel) {
    view->loadRequest(URLRequest::requestWithURL(pages.url("/plain")));
    view->stopLoading();
    EXPECT_FALSE(view->isLoading());
    // The loop has not run since the stop, so the error must have been reported from within
    // stopLoading.
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code, -999);
    // The condition is never true, so the loop runs its full time and a late finish would have its
    // chance to show.
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(recorder->count("finish"), 0);
}

// Guards against a page's reply reaching a web view that is gone: the view
// goes while its page is on the way; the reply, when it comes, finds nothing
// and reports nothing.
TEST_F(WebViewTest, AReplyAfterTheViewIsGoneFindsNothing) {
    view->loadRequest(URLRequest::requestWithURL(pages.url("/slow")));
    // Waits until the handler stands at the gate, so the request has truly reached the server
    // before the view goes.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate.waiting() == 1; }, 20));
    const int finished = recorder->count("finish");
    // The fixture still holds the recorder, so a report made after this would be counted.
    view.reset();
    gate.open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return slowServed.load() == 1; }, 20));
    // The reply's way back through the main loop, given every chance.
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(recorder->count("finish"), finished);
}

// Guards against a page from a server whose certificate no trusted
// authority signed being shown: the load fails; the server's own authority,
// configured, is the only way in.
TEST(WebViewTlsTest, UntrustedCertificateFailsTheLoad) {
    test::TemporaryFolder folder;
    // Runs a command inside the temporary folder with its output discarded; true only for exit
    // status 0.
    auto sh = [&](const std::string& command) {
        std::string line = "cd '" + folder.path() + "' && " + command + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    };
    // No passphrase on the keys, so nothing stops to prompt for one.
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ASSERT_TRUE(sh("openssl req -x509 " + ec +
                   " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Loopback Test CA'"
                   " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"));
    ASSERT_TRUE(sh("openssl req " + ec + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"));
    // The address goes into subjectAltName because a client connecting to an IP address matches it
    // there.
    test::writeFile(folder.file("server.ext"),
                    "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    ASSERT_TRUE(
        sh("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
           " -out server.pem -days 2 -extfile server.ext"));
    test::BasicLocalServer<httplib::SSLServer> tls(folder.file("server.pem").c_str(),
                                                   folder.file("server.key").c_str());
    tls.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>Secret</title></head><body>x</body></html>", "text/html");
    });
    tls.start();
    // The untrusted round comes first, because the variable, once set, holds for the whole
    // process.
    for (bool trusted : {false, true}) {
        SCOPED_TRACE(trusted);
        if (trusted) setenv("QVIDEO_CA_FILE", folder.file("ca.pem").c_str(), 1);
        // A new view and recorder for each round, so the error count and the title start out
        // empty.
        auto view = std::make_shared<WebView>(Rect{0, 0, 320, 400});
        auto recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
        view->loadRequest(URLRequest::requestWithURL(tls.url("/page", "https")));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !view->isLoading(); }, 20));
        if (trusted) {
            EXPECT_EQ(recorder->count("finish"), 1);
            EXPECT_EQ(view->title(), "Secret");
        } else {
            ASSERT_EQ(recorder->errors.size(), 1u);
            EXPECT_EQ(recorder->errors[0].code, -1202) << recorder->errors[0].message;
            EXPECT_EQ(view->title(), "");
        }
    }
    // Later tests in this process must not inherit the extra authority.
    unsetenv("QVIDEO_CA_FILE");
    tls.stop();
    RunLoop::main().cancelAll();
}

// Covers each form of reference: "c" replaces the last segment and drops the query, "?y=2" keeps
// the path, "#g" replaces only the fragment, "//k/x" keeps only the scheme, and "../c" against
// /a/b/ climbs to /a/c. A bare host gains a slash, and a reference with its own scheme is taken
// whole.
TEST(WebViewURLTest, ReferencesResolveAgainstThePage) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    for (const Case& c :
         {Case{"http://h:1/a/b?x=1", "c", "http://h:1/a/c"}, Case{"http://h:1/a/b", "/c?d=1", "http://h:1/c?d=1"},
          Case{"http://h:1/a/b?x", "?y=2", "http://h:1/a/b?y=2"}, Case{"http://h:1/a/b#f", "#g", "http://h:1/a/b#g"},
          Case{"https://h/a/b", "//k/x", "https://k/x"}, Case{"http://h/a/b/", "../c", "http://h/a/c"},
          Case{"http://h", "c", "http://h/c"}, Case{"http://h/a", "quelmo://x", "quelmo://x"}}) {
        EXPECT_EQ(resolveURL(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
    }
}

}  // namespace
}  // namespace qv
