/*
 * Shows a login page in a web view and ends the login when that page navigates to the redirect
 * address. viewDidLoad() builds the bar, web view, progress line and optional toolbar, then loads
 * content_, so content_ and isShowToolbar_ must be set before the view loads. The web view reports
 * to progressProxy_, which is given this object as the receiver of both navigation and progress
 * calls. Each navigation request is checked in webView(): a redirect is cut off there, its query
 * is posted as a notification unless it signals a cancel, and the screen is dismissed.
 */
#include "app/messenger/LoginViewController.h"

#include <cassert>
#include <cctype>
#include <cstdlib>

#include "app/messenger/ProtoEngine.h"
#include "app/messenger/QDGeneralPasterboard.h"
#include "app/messenger/QuelmoApi.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/DeviceProfile.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Pasteboard.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/WebView.h"

namespace qv {
namespace {

constexpr double kFadeDuration = 0.27;

// strtof reads the leading number, so "7.1.2" counts as 7.1, and "10.3" as 10.3, which a text
// comparison would sort before "7". An empty version gives 0 and the older look.
bool flatLook() { return std::strtof(DeviceProfile::current().systemVersion.c_str(), nullptr) >= 7.0f; }

// Width and height must match exactly and in this order; a 960 by 640 mode does not match (640,
// 960).
bool isMode(double w, double h) {
    const Size mode = Screen::mainScreen().currentModeSize();
    return mode.width == w && mode.height == h;
}

// Needs a shared_ptr that already owns the controller, so it cannot be used from the constructor.
// Callers cast the result back down to LoginViewController.
std::shared_ptr<ViewController> self(LoginViewController* screen) { return screen->shared_from_this(); }

}  // namespace

LoginViewController::LoginViewController() = default;
LoginViewController::~LoginViewController() = default;

// webView() compares the whole address with this string, so a confirmation page opened with a
// query added does not match.
std::string LoginViewController::confirmationPageUrl() {
    return ProtoEngine::sharedInstance().baseUrl() + "/" + QuelmoApi::kConfirmPagePath;
}

// Splits at '&' and then at the first '=' of each part: "code=a=b&state=&x" gives code "a=b" and
// an empty state, while x is dropped for want of '='. A repeated name keeps its last value, and
// percent escapes stay undecoded.
std::map<std::string, std::string> LoginViewController::queryOfRedirect(const std::string& query) {
    std::map<std::string, std::string> items;
    size_t start = 0;
    // The test is <= because start equals the size after a trailing '&'. substr() accepts that
    // position and gives an empty part, which is skipped.
    while (start <= query.size()) {
        const auto amp = query.find('&', start);
        const std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const auto eq = part.find('=');
        if (eq != std::string::npos) items[part.substr(0, eq)] = part.substr(eq + 1);
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return items;
}

// Returns nullopt when the address is not the redirect, and an empty string when it is but has no
// query. Callers must keep the two apart. Scheme, authority and path are compared as whole parts,
// so an address that merely begins like the redirect does not match.
std::optional<std::string> LoginViewController::redirectQuery(const std::string& url) {
    // scheme "://" authority path ["?" query] ["#" fragment]
    const auto split = [](const std::string& address, std::string& scheme, std::string& authority, std::string& path,
                          std::string& rest) {
        const auto colon = address.find("://");
        if (colon == std::string::npos) return false;
        scheme = address.substr(0, colon);
        // Schemes ignore case, so both sides are lowered before they are compared. Authority and
        // path are compared as written.
        for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto start = colon + 3;
        const auto end = address.find_first_of("/?#", start);
        authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Nothing follows the authority, so path and rest keep their initial empty values; the
        // caller must pass them in empty.
        if (end == std::string::npos) return true;
        const auto pathEnd = address.find_first_of("?#", end);
        path = address.substr(end, pathEnd == std::string::npos ? std::string::npos : pathEnd - end);
        if (pathEnd != std::string::npos) rest = address.substr(pathEnd);
        return true;
    };
    std::string scheme, authority, path, rest;
    std::string wantedScheme, wantedAuthority, wantedPath, unused;
    if (!split(QuelmoApi::kRedirectUri, wantedScheme, wantedAuthority, wantedPath, unused)) return std::nullopt;
    if (!split(url, scheme, authority, path, rest)) return std::nullopt;
    if (scheme != wantedScheme || authority != wantedAuthority) return std::nullopt;
    if (path != wantedPath && path != wantedPath + "/") return std::nullopt;
    // A rest that starts with '#' is only a fragment, so the redirect counts as having no query.
    if (rest.empty() || rest[0] != '?') return std::string();
    // Cuts off the leading '?' and any fragment: in "?code=1#top" the '#' is at 7, and substr(1,
    // 6) gives "code=1".
    return rest.substr(1, rest.find('#') == std::string::npos ? std::string::npos : rest.find('#') - 1);
}

void LoginViewController::viewDidLoad() {
    auto root = view();
    const double width = root->bounds().size.width;
    const double height = root->bounds().size.height;
    const bool flat = flatLook();
    // Title and back button share one centre line in both looks. In the flat look the title sits
    // at 64 / 2 + 6 = 38 and the button at 16 + 22 = 38; otherwise both are at 22.
    const double barHeight = flat ? 64 : 44;
    const double backTop = flat ? 16 : 0;
    const double titleOffset = flat ? 6 : 0;
    root->setBackgroundColor(Color::grayColor());

    naviagtionView_ = std::make_shared<View>(Rect{0, 0, width, barHeight});
    naviagtionView_->setBackgroundColor(Color::whiteColor());
    naviagtionView_->setTag(kNavigationTag);
    naviagtionView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleBottomMargin);
    auto strip = std::make_shared<ImageView>(Rect{0, barHeight - 2, width, 2});
    if (auto image = Image::named("QuelmoApi.bundle/wap_tab_bg.png")) {
        strip->setImage(image->resizable({2, 0, 0, 0}, ImageResizingMode::Stretch));
    }
    strip->setAutoresizingMask(AutoresizingFlexibleWidth);
    naviagtionView_->addSubview(strip);

    auto title = std::make_shared<Label>(Rect{0, 0, 128, 24});
    title->setBackgroundColor(Color::whiteColor());
    title->setTag(kTitleTag);
    title->setText(kLoginTitle);
    title->setFont(Font::systemFont(18));
    title->setTextColor(Color::blackColor());
    const Point barCentre = naviagtionView_->center();
    title->setCenter({barCentre.x + 26, barCentre.y + titleOffset});
    naviagtionView_->addSubview(title);

    auto backButton = Button::buttonWithType(ButtonType::Custom);
    backButton->setFrame({0, backTop, 44, 44});
    backButton->setImage(Image::named("QuelmoApi.bundle/titlebar_icon_back.png"), ControlStateNormal);
    backButton->setImage(Image::named("QuelmoApi.bundle/titlebar_icon_back_press.png"), ControlStateHighlighted);
    backButton->setAccessibilityLabel("返回");
    backButton->setTitleColor(Color::blackColor(), ControlStateNormal);
    backButton->setTitleColor(Color::redColor(), ControlStateHighlighted);
    // The button belongs to this controller's view, so a strong pointer in its action would form a
    // cycle and keep the controller alive.
    std::weak_ptr<ViewController> weak = self(this);
    backButton->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = std::static_pointer_cast<LoginViewController>(weak.lock())) s->back();
    });
    naviagtionView_->addSubview(backButton);
    root->addSubview(naviagtionView_);

    auto me = std::static_pointer_cast<LoginViewController>(self(this));
    // The proxy stands between web view and controller, and both of its receivers are set before
    // the web view starts loading.
    progressProxy_ = std::make_shared<ZQWebViewProgress>();
    progressProxy_->setWebViewProxyDelegate(std::weak_ptr<WebViewDelegate>(me));
    progressProxy_->setProgressDelegate(std::weak_ptr<ZQWebViewProgressDelegate>(me));

    webView_ = std::make_shared<WebView>(Rect{0, barHeight, width, height - (isShowToolbar_ ? 44 : 0)});
    webView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    webView_->setDelegate(progressProxy_);
    webView_->scrollView()->setScrollsToTop(true);
    webView_->scrollView()->setShowsHorizontalScrollIndicator(false);
    webView_->scrollView()->setShowsVerticalScrollIndicator(true);
    if (isMode(640, 960) || isMode(320, 480)) webView_->scrollView()->setContentInset({0, 0, 40, 0});
    webView_->setScalesPageToFit(true);
    root->addSubview(webView_);
    isWebQuit_ = false;

    if (flat) {
        progressBar_ = std::make_shared<ProgressView>(Rect{0, barHeight, width, 10});
        progressBar_->setTintColor(Color::redColor());
    } else {
        // A frame 10 high at y 39 is centred on the bar's lower edge, 44. Scaling works about the
        // centre, so 0.4 leaves a line of 4 points from 42 to 46, and 0.2 one of 2 points.
        progressBar_ = std::make_shared<ProgressView>(Rect{0, barHeight - 5, width, 10});
        const double scale = isMode(640, 960) || isMode(640, 1136) ? 0.2 : 0.4;
        progressBar_->setTransform(AffineTransform::makeScale(1.0, scale));
    }
    progressBar_->setProgressTintColor(Color::redColor());
    progressBar_->setBackgroundColor(Color::redColor());
    progressBar_->setOpaque(true);
    // Added after the web view so that the line is drawn above the page.
    root->addSubview(progressBar_);

    // Loading starts once the delegate and progress bar are in place, so the first callbacks
    // already have something to update.
    webView_->loadRequest(URLRequest::requestWithURL(content_));

    if (isShowToolbar_) {
        toolbarView_ = std::make_shared<View>(Rect{0, height - 44, width, 44});
        toolbarView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
        toolbarView_->setBackgroundColor(Color::clearColor());
        // The background begins 2 points above the toolbar, and clipping would cut that edge off.
        toolbarView_->setClipsToBounds(false);
        auto background = std::make_shared<ImageView>(Rect{0, -2, width, 46});
        if (auto image = Image::named("wap_tab_bg")) {
            background->setImage(image->resizable({2, 0, 0, 0}, ImageResizingMode::Stretch));
        }
        toolbarView_->addSubview(background);
        root->addSubview(toolbarView_);
        buildToolbarButtons();
    }
}

// The arrays are read in parallel by index. The asserts compare only images and actions with the
// keys, so kLabels and the fixed count of 4 have to be changed along with them.
void LoginViewController::buildToolbarButtons() {
    static const char* const kKeys[] = {"back", "forward", "reload", "home"};
    static const char* const kImages[] = {"wap_tab_icon_l", "wap_tab_icon_r", "wap_tab_icon_refresh",
                                          "wap_tab_icon_home"};
    static const char* const kLabels[] = {"后退", "前进", "刷新", "首页"};
    using Action = void (LoginViewController::*)();
    static const Action kActions[] = {&LoginViewController::goBack, &LoginViewController::goForward,
                                      &LoginViewController::reload, nullptr};
    static_assert(std::size(kImages) == std::size(kKeys), "WebView 导航工具栏上的按钮图片数应该和按钮数一样！");
    static_assert(std::size(kActions) == std::size(kKeys), "WebView 导航工具栏上的按钮 action 数应该和按钮数一样！");
    const double toolbarWidth = toolbarView_->bounds().size.width;
    // Each button gets an equal share of the width, with half a gap at either end. A width of 320
    // gives a gap of 50 and centres at 40, 120, 200 and 280.
    const double gap = (toolbarWidth - 4 * 30) / 4;
    std::weak_ptr<ViewController> weak = self(this);
    for (size_t i = 0; i < 4; ++i) {
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setFrame({0, 0, 30, 30});
        button->setCenter({gap / 2 + 15 + i * (30 + gap), toolbarView_->bounds().size.height / 2});
        button->setImage(Image::named(kImages[i]), ControlStateNormal);
        button->setAccessibilityLabel(kLabels[i]);
        // A null entry, as for "home", gets no action at all.
        if (Action action = kActions[i]) {
            button->addAction(ControlEventTouchUpInside, [weak, action](Control&) {
                if (auto s = std::static_pointer_cast<LoginViewController>(weak.lock())) ((*s).*action)();
            });
        }
        // Only "reload" starts enabled. The others are kept in toolbarButtons_ under their key,
        // where they can be found later.
        button->setEnabled(i == 2);
        toolbarView_->addSubview(button);
        toolbarButtons_[kKeys[i]] = button;
    }
}

// Closes the whole login screen, whereas goBack() only steps back through the web view's history.
void LoginViewController::back() { dismissViewController(true); }
void LoginViewController::goBack() {
    if (webView_) webView_->goBack();
}
void LoginViewController::goForward() {
    if (webView_) webView_->goForward();
}
void LoginViewController::reload() {
    if (webView_) webView_->reload();
}

void LoginViewController::viewWillDisappear(bool /*animated*/) {
    // A page still loading is of no use once the screen goes. webView_ is null until viewDidLoad()
    // has run.
    if (webView_) webView_->stopLoading();
}

void LoginViewController::webViewProgress(ZQWebViewProgress& /*progress*/, float value) {
    if (!progressBar_) return;
    // Exactly 0 marks the start of a load and exactly 1 its end; values in between only move the
    // bar.
    if (value == 0.0f) {
        ApplicationLifecycle::setNetworkActivityIndicatorVisible(true);
        progressBar_->setProgress(0.0f, false);
        std::weak_ptr<ProgressView> bar = progressBar_;
        View::animate(kFadeDuration, [bar] {
            if (auto b = bar.lock()) b->setAlpha(1.0);
        });
    } else if (value == 1.0f) {
        ApplicationLifecycle::setNetworkActivityIndicatorVisible(false);
        std::weak_ptr<ProgressView> bar = progressBar_;
        // The bar's progress is read before the new value is set below, so a bar that jumps from
        // 0.7 to 1 stays about 0.3 seconds before it fades. Setting the value first would make
        // this delay 0.
        View::animate(kFadeDuration, 1.0 - progressBar_->progress(), 0, [bar] {
            if (auto b = bar.lock()) b->setAlpha(0.0);
        });
    }
    progressBar_->setProgress(value, false);
}

// Returning true lets the web view go on with the request, and false stops it. The confirmation
// page only changes the title and still passes through the redirect check.
bool LoginViewController::webView(WebView& /*webView*/, const URLRequest& request, WebViewNavigationType /*type*/) {
    const std::string& url = request.url;
    if (url == confirmationPageUrl()) {
        if (naviagtionView_) {
            if (auto label = std::dynamic_pointer_cast<Label>(naviagtionView_->viewWithTag(kTitleTag))) {
                label->setText(kConfirmTitle);
            }
        }
    }
    // The redirect ends the login here: it is read, never fetched (it
    // would carry the code in the clear to whatever answers there).
    const auto query = redirectQuery(url);
    if (!query) return true;
    // Any redirect without the cancel flag is posted, even one with an empty query, so observers
    // must check which items they received. The post comes before the dismissal.
    if (query->find("flag=cancel") == std::string::npos) {
        NotificationCenter::defaultCenter().post(QuelmoApi::kGetItemNotification, queryOfRedirect(*query));
        back();
        isWebQuit_ = true;
    } else {
        if (webView_) webView_->stopLoading();
        // A cancel posts no notification and leaves isWebQuit_ false; it clears this pasteboard
        // type before closing.
        Pasteboard::general().removeType(QDGeneralPasterboard::kTypes[1]);
        dismissViewController(true);
    }
    return false;
}

}  // namespace qv
