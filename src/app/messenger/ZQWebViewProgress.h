#pragma once
// Estimates how far a web view has come in loading its page, from 0.0 to
// 1.0, and reports it to a progress delegate. It is the web view's delegate:
// the decision whether a request loads goes on to a proxy delegate, loads
// that start and end are counted, and the counts become the estimate. While
// the progress delegate's getWebState answers true the estimator refuses
// every request and ignores every load event.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/WebViewDelegate.h"

namespace qv {

class ZQWebViewProgress;

class ZQWebViewProgressDelegate {
public:
    virtual ~ZQWebViewProgressDelegate() = default;
    virtual void webViewProgress(ZQWebViewProgress& /*progress*/, float /*value*/) {}
    // True once the owner wants no more loading.
    virtual bool getWebState() = 0;
};

class ZQWebViewProgress : public WebViewDelegate {
public:
    static constexpr float kInitialProgressValue = 0.1f;
    static constexpr float kInteractiveProgressValue = 0.5f;
    static constexpr float kFinalProgressValue = 0.9f;
    static constexpr float kCompleteProgressValue = 1.0f;
    static constexpr const char* kCompleteRPCURL = "webviewprogressproxy:///complete";

    float progress() const { return progress_; }
    void setProgressDelegate(std::weak_ptr<ZQWebViewProgressDelegate> d) { progressDelegate_ = std::move(d); }
    void setWebViewProxyDelegate(std::weak_ptr<WebViewDelegate> d) { webViewProxyDelegate_ = std::move(d); }
    void setProgressBlock(std::function<void(float)> block) { progressBlock_ = std::move(block); }

    uint64_t loadingCount() const { return loadingCount_; }
    uint64_t maxLoadCount() const { return maxLoadCount_; }
    const std::string& currentURL() const { return currentURL_; }

    bool webView(WebView& webView, const URLRequest& request, WebViewNavigationType type) override;
    void webViewDidStartLoad(WebView& webView) override;
    void webViewDidFinishLoad(WebView& webView) override;
    void webView(WebView& webView, const WebError& error) override;

    void reset();

private:
    void startProgress();
    void incrementProgress();
    void completeProgress();
    void setProgress(float value);
    bool inert();
    void loadEnded(WebView& webView);

    uint64_t loadingCount_ = 0;
    uint64_t maxLoadCount_ = 0;
    std::string currentURL_;
    bool interactive_ = false;
    float progress_ = 0.0f;
    // Held weakly: the screen that owns the estimator is both.
    std::weak_ptr<ZQWebViewProgressDelegate> progressDelegate_;
    std::weak_ptr<WebViewDelegate> webViewProxyDelegate_;
    std::function<void(float)> progressBlock_;
};

}  // namespace qv
