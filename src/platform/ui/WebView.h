#pragma once
// The web view: loads pages through the platform's HTTP client (server
// certificates verified, a test host's authority from QVIDEO_CA_FILE), reads
// their HTML with libxml2's HTML parser, and shows the title, the text, the
// links and the form buttons as views in its scroll view, so snapshots show
// them and taps (or a script) reach them.
//
// Before every navigation of the main frame or of a frame inside it (link,
// form, redirect, reload, back or forward, an iframe, other) the delegate
// decides with the request, which carries the main document's address. Each
// frame load reports did-start, then did-finish or did-fail; a redirect is
// asked about again within the same load, and a refused one fails the load.
// The main frame finishes after its iframes; then the document's ready state
// is "complete" and its load listeners run.
//
// Scripts: "document.readyState", "document.title", and a load listener that
// appends a hidden iframe of a fixed address (the shape a progress
// estimator installs) are understood; any other script answers "".
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/WeakHandle.h"
#include "platform/ui/View.h"
#include "platform/ui/WebViewDelegate.h"

namespace qv {

class Button;
class HttpClient;
class HttpOperation;
class ScrollView;
class WebView;
struct HttpResult;

// The resolved address of reference against base ("/a", "b?c", "#x",
// "//host/x", absolute). Unusable input gives reference unchanged.
std::string resolveURL(const std::string& base, const std::string& reference);

class WebView : public View {
public:
    explicit WebView(const Rect& frame = {});
    ~WebView() override;
    std::string className() const override { return "WebView"; }

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    void loadRequest(URLRequest request);
    void goBack();
    void goForward();
    void reload();
    // Ends every load under way; each reports a cancelled failure.
    void stopLoading();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;

    // The request of the document shown (or loading); empty before a load.
    const URLRequest& request() const { return request_; }
    const std::string& title() const { return title_; }
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }

    // The page's links and form buttons as drawn, in document order.
    const std::vector<std::shared_ptr<Button>>& linkButtons() const { return linkButtons_; }
    const std::vector<std::shared_ptr<Button>>& formButtons() const { return formButtons_; }

    void layoutSubviews() override;

    struct Document;

private:
    struct FrameLoad;
    void navigate(URLRequest request, WebViewNavigationType type, bool addToHistory);
    bool ask(const URLRequest& request, WebViewNavigationType type);
    void fetch(const std::shared_ptr<FrameLoad>& load);
    void received(const std::shared_ptr<FrameLoad>& load, const HttpResult& result);
    void endFrame(const std::shared_ptr<FrameLoad>& load, const WebError* error);
    void showDocument(const std::string& html);
    void loadSubframe(const std::string& url);
    void checkComplete();
    void cancelLoads();
    void buildViews();
    void followLink(const std::string& href);
    void submitForm(size_t formIndex, const std::string& buttonName, const std::string& buttonValue);

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::unique_ptr<HttpClient> client_;
    std::unique_ptr<Document> document_;
    URLRequest request_;
    std::vector<URLRequest> history_;
    size_t historyIndex_ = 0;
    std::vector<std::shared_ptr<FrameLoad>> loads_;
    std::shared_ptr<FrameLoad> mainLoad_;
    std::string title_;
    std::string readyState_ = "uninitialized";
    std::vector<std::string> loadListeners_;
    std::vector<std::shared_ptr<Button>> linkButtons_, formButtons_;
    bool scalesPageToFit_ = false;
    WeakHandleFactory<WebView> handles_{this};  // last: its handles go first
};

}  // namespace qv
