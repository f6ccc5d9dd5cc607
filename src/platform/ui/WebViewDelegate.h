#pragma once
// What a web view's delegate sees (WebView.h): the request of a navigation,
// its kind, a load's failure, and the delegate itself, without the view
// tree, for the objects that only listen to a web view.
#include <string>

namespace qv {

class WebView;

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct URLRequest {
    std::string url;
    // The address of the main frame's document the request belongs to; the
    // request's own address for a top-level navigation.
    std::string mainDocumentURL;
    std::string method = "GET";
    std::string body;  // a form's application/x-www-form-urlencoded body

    static URLRequest requestWithURL(std::string url);
    // "https" of "https://host/x"; lower case; empty when there is none.
    std::string scheme() const;
    // The text after the first "#"; empty when there is none.
    std::string fragment() const;
    bool hasFragment() const;
};

struct WebError {
    int code = 0;  // the HTTP client's codes; kFrameLoadInterrupted for a refused redirect
    std::string message;
    std::string failingURL;
    static constexpr int kFrameLoadInterrupted = 102;
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Whether the request may load; asked before every navigation.
    virtual bool webView(WebView& /*webView*/, const URLRequest& /*request*/, WebViewNavigationType /*type*/) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView& /*webView*/) {}
    virtual void webViewDidFinishLoad(WebView& /*webView*/) {}
    virtual void webView(WebView& /*webView*/, const WebError& /*error*/) {}
};

}  // namespace qv
