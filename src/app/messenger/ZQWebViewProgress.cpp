/*
 * Estimates page loading progress from the web view's delegate calls. An accepted top-level
 * request resets the estimate, load starts and ends move the counts, and setProgress passes each
 * accepted value to the delegate and the block. A script hooked into the page can also signal
 * completion by requesting a private URL, which is caught in the request decision and never
 * loaded.
 */
#include "app/messenger/ZQWebViewProgress.h"

#include <algorithm>

#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Log.h"
#include "platform/ui/WebView.h"

namespace qv {
namespace {

// "%@" is the place for kCompleteRPCURL, which loadEnded fills in; it has to stay in the text,
// since the result of find is used unchecked.
const char* kLoadHook =
    "window.addEventListener('load',function() { var iframe = document.createElement('iframe'); "
    "iframe.style.display = 'none'; iframe.src = '%@'; document.body.appendChild(iframe);  }, false);";

// Cuts the fragment off the end, so "page#top" with "top" gives "page"; other text comes back
// unchanged.
std::string withoutFragment(const std::string& url, const std::string& fragment) {
    const std::string tail = "#" + fragment;
    if (url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0) {
        return url.substr(0, url.size() - tail.size());
    }
    return url;
}

}  // namespace

bool ZQWebViewProgress::inert() {
    auto d = progressDelegate_.lock();
    return d && d->getWebState();
}

void ZQWebViewProgress::setProgress(float value) {
    // Progress only rises, except that 0 is let through for reset. The value is stored before the
    // callbacks, so progress() already agrees with it.
    if (!(value > progress_ || value == 0.0f)) return;
    progress_ = value;
    if (auto d = progressDelegate_.lock()) d->webViewProgress(*this, value);
    if (progressBlock_) progressBlock_(value);
}

void ZQWebViewProgress::startProgress() {
    if (progress_ < kInitialProgressValue) setProgress(kInitialProgressValue);
}

void ZQWebViewProgress::incrementProgress() {
    const float ceiling = interactive_ ? kFinalProgressValue : kInteractiveProgressValue;
    const float share =
        maxLoadCount_ == 0 ? 0.0f : static_cast<float>(loadingCount_) / static_cast<float>(maxLoadCount_);
    // Moves part of the way to the ceiling, by the share of loads still open. At 0.1 with one of
    // two loads open and a ceiling of 0.5, the result is 0.1 + 0.4 * 0.5 = 0.3.
    const float value = progress_ + (ceiling - progress_) * share;
    setProgress(std::min(value, ceiling));
}

void ZQWebViewProgress::completeProgress() { setProgress(kCompleteProgressValue); }

void ZQWebViewProgress::reset() {
    loadingCount_ = 0;
    maxLoadCount_ = 0;
    interactive_ = false;
    setProgress(0.0f);
}

bool ZQWebViewProgress::webView(WebView& webView, const URLRequest& request, WebViewNavigationType type) {
    if (inert()) return false;
    bool answer = true;
    // The proxy sees every request that gets this far, the completion URL included, though its
    // answer to that one is not used.
    if (auto proxy = webViewProxyDelegate_.lock()) answer = proxy->webView(webView, request, type);
    if (request.url == kCompleteRPCURL) {
        completeProgress();
        return false;
    }
    bool fragmentJump = false;
    if (request.hasFragment()) {
        fragmentJump = withoutFragment(request.url, request.fragment()) == webView.request().url;
    }
    const std::string scheme = request.scheme();
    // Frames inside a page have a different main document URL, so their requests do not restart
    // the estimate.
    const bool topLevel = request.mainDocumentURL == request.url;
    if (answer && !fragmentJump && (scheme == "http" || scheme == "https") && topLevel &&
        type != WebViewNavigationType::BackForward) {
        currentURL_ = request.url;
        reset();
    }
    return answer;
}

void ZQWebViewProgress::webViewDidStartLoad(WebView& /*webView*/) {
    logMessage(LogLevel::Debug, "webViewDidStartLoad");
    ApplicationLifecycle::setNetworkActivityIndicatorVisible(true);
    if (inert()) return;
    ++loadingCount_;
    maxLoadCount_ = std::max(maxLoadCount_, loadingCount_);
    startProgress();
}

void ZQWebViewProgress::webViewDidFinishLoad(WebView& webView) {
    logMessage(LogLevel::Debug, "webViewDidFinishLoad");
    loadEnded(webView);
}

void ZQWebViewProgress::webView(WebView& webView, const WebError& error) {
    logMessage(LogLevel::Debug, "didFailLoadWithError " + error.message);
    loadEnded(webView);
}

void ZQWebViewProgress::loadEnded(WebView& webView) {
    ApplicationLifecycle::setNetworkActivityIndicatorVisible(false);
    if (inert()) return;
    // An end can arrive after reset has cleared the count, and the unsigned count would wrap
    // around below zero.
    if (loadingCount_ > 0) --loadingCount_;
    incrementProgress();
    const std::string readyState = webView.stringByEvaluatingJavaScriptFromString("document.readyState");
    if (readyState == "interactive") {
        interactive_ = true;
        std::string hook = kLoadHook;
        hook.replace(hook.find("%@"), 2, kCompleteRPCURL);
        webView.stringByEvaluatingJavaScriptFromString(hook);
    }
    completeProgress();
}

}  // namespace qv
