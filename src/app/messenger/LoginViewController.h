#pragma once
// The messenger SDK's web login screen: a bar with a back button and the
// title "Quelmo登录", a thin red progress bar, the open platform's OAuth page
// in a web view, and an optional toolbar. When the page redirects to the
// redirect address it posts the redirect's query as "getitem" and closes;
// when the page reports a cancel it empties the messenger's login item on
// the pasteboard and closes, telling no one.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/messenger/ZQWebViewProgress.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class ProgressView;
class View;
class WebView;

class LoginViewController : public ViewController, public WebViewDelegate, public ZQWebViewProgressDelegate {
public:
    static constexpr const char* kLoginTitle = "Quelmo登录";
    static constexpr const char* kConfirmTitle = "关联确认";
    static constexpr int kNavigationTag = 100;
    static constexpr int kTitleTag = 101;

    LoginViewController();
    ~LoginViewController() override;
    std::string className() const override { return "LoginViewController"; }

    const std::string& content() const { return content_; }
    void setContent(std::string content) { content_ = std::move(content); }
    bool isShowToolbar() const { return isShowToolbar_; }
    void setIsShowToolbar(bool show) { isShowToolbar_ = show; }
    bool isWebQuit() const { return isWebQuit_; }

    const std::shared_ptr<WebView>& webView() const { return webView_; }
    const std::shared_ptr<ProgressView>& progressBar() const { return progressBar_; }
    const std::shared_ptr<ZQWebViewProgress>& progressProxy() const { return progressProxy_; }
    const std::shared_ptr<View>& naviagtionView() const { return naviagtionView_; }
    const std::shared_ptr<View>& toolbarView() const { return toolbarView_; }
    const std::map<std::string, std::shared_ptr<Button>>& toolbarButtons() const { return toolbarButtons_; }

    void back();
    void goBack();
    void goForward();
    void reload();
    bool getWebState() override { return isWebQuit_; }
    void webViewProgress(ZQWebViewProgress& progress, float value) override;
    // The delegate's other webView calls stay callable beside the accessor.
    using WebViewDelegate::webView;
    bool webView(WebView& webView, const URLRequest& request, WebViewNavigationType type) override;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // The redirect's query: parts split at "&", each at its first "=";
    // values stay percent-encoded, a later key replaces an earlier one, a
    // part without "=" is skipped.
    static std::map<std::string, std::string> queryOfRedirect(const std::string& query);
    // The query of an address that is the redirect address exactly (its
    // scheme, host, port and path; "/q/" also), without its fragment; none
    // for any other address.
    static std::optional<std::string> redirectQuery(const std::string& url);
    // The confirmation page's full address on the open platform.
    static std::string confirmationPageUrl();

private:
    void buildToolbarButtons();

    std::string content_;
    bool isShowToolbar_ = false;
    bool isWebQuit_ = false;
    std::shared_ptr<WebView> webView_;
    std::shared_ptr<ProgressView> progressBar_;
    std::shared_ptr<ZQWebViewProgress> progressProxy_;
    std::shared_ptr<View> naviagtionView_;
    std::shared_ptr<View> toolbarView_;
    std::map<std::string, std::shared_ptr<Button>> toolbarButtons_;
};

}  // namespace qv
