/*
 * Loads web pages over HTTP and shows them as plain labels and buttons in a scroll view, with no
 * script engine. A navigation asks the delegate, ends the loads in flight and fetches; the reply
 * is either followed as a redirect or parsed with libxml2 into a flat list of blocks, from which
 * the views are built. Frames inside the page are requested and reported to the delegate, but
 * their content is not shown. The main load stays in loads_ until the page's own frames are done.
 * Delegate calls may start or stop loads, which is why a load's ended flag is read again after
 * them.
 */
#include "platform/ui/WebView.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponseSerializer.h"
#include "platform/net/ServiceHosts.h"
#include "platform/net/UrlEncoding.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace qv {

// What the page shows, in document order.
struct WebView::Document {
    struct Form {
        std::string action;
        std::string method = "GET";
        // Name and value pairs in document order, the order in which submitForm sends them.
        std::vector<std::pair<std::string, std::string>> fields;
    };
    struct Block {
        enum class Kind { Title, Heading, Text, Link, Button } kind;
        std::string text;
        std::string href{};           // links
        // An index into forms, not a pointer, because the vector can reallocate while later forms
        // are being read.
        size_t form = 0;              // buttons
        std::string name{}, value{};  // buttons
    };
    std::string title;
    std::vector<Block> blocks;
    std::vector<Form> forms;
    std::vector<std::string> iframes;
};

// One request in flight, for the page or for a frame in it. ended goes from false to true once,
// and a reply or a second endFrame that finds it true does nothing, so each load is reported as
// ended at most once.
struct WebView::FrameLoad {
    URLRequest request;
    bool main = false;
    bool ended = false;
    // Counted for the main load only, since the client follows a subframe's redirects itself. It
    // lives in the load, so the count carries on from hop to hop.
    int redirects = 0;
    std::shared_ptr<HttpOperation> operation;
};

namespace {

constexpr int kMaxRedirects = 16;
constexpr double kWebMargin = 12;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string withoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

bool isWeb(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// Turns each run of white space into one space and drops it at both ends. A space is only
// remembered when seen and is written before the next visible character, so trailing space never
// gets out, and nothing is remembered while the output is empty. For example "  a \n b " becomes
// "a b".
std::string collapse(const std::string& text) {
    std::string out;
    bool space = false;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            space = !out.empty();
        } else {
            if (space) out.push_back(' ');
            space = false;
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Gives an empty string both for a missing attribute and for an empty one; hasAttribute tells them
// apart. libxml2 hands out a copy that the caller must release with xmlFree.
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool hasAttribute(xmlNode* node, const char* name) {
    return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

std::string textOf(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    if (!content) return {};
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return collapse(text);
}

std::string tagOf(xmlNode* node) { return lower(reinterpret_cast<const char*>(node->name)); }

// Walks the parsed document into blocks, forms and frames.
class Reader {
public:
    explicit Reader(WebView::Document& doc) : doc_(doc) {}

    // Visits a node and its following siblings, recursing into children. form is the index of the
    // enclosing form, or -1 outside one. Text gathers in pending_ across inline elements, so "a
    // <b>b</b> c" becomes one text block "a b c"; a block element, link or button flushes it
    // first, which keeps the blocks in document order.
    void walk(xmlNode* node, int form) {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content) pending_ += reinterpret_cast<const char*>(node->content);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE) continue;
            const std::string tag = tagOf(node);
            if (tag == "script" || tag == "style" || tag == "noscript" || tag == "template") continue;
            if (tag == "title") {
                // The first title with text wins; later ones are ignored.
                if (doc_.title.empty()) doc_.title = textOf(node);
                continue;
            }
            if (tag == "a" && hasAttribute(node, "href")) {
                // Text before the link has to become its own block now, or it would land after the
                // link. The link's children are not walked, since textOf already takes all the
                // text below it.
                flush();
                doc_.blocks.push_back({Block::Kind::Link, textOf(node), attribute(node, "href")});
                continue;
            }
            if (tag == "iframe" || tag == "frame") {
                if (hasAttribute(node, "src")) doc_.iframes.push_back(attribute(node, "src"));
                continue;
            }
            if (tag == "button" || (tag == "input" && (lower(attribute(node, "type")) == "submit"))) {
                // A button outside a form has nothing to submit, so it is left out together with
                // its caption.
                if (form < 0) continue;
                flush();
                Block b{Block::Kind::Button, tag == "button" ? textOf(node) : attribute(node, "value")};
                if (b.text.empty()) b.text = "Submit";
                b.form = static_cast<size_t>(form);
                b.name = attribute(node, "name");
                b.value = attribute(node, "value");
                doc_.blocks.push_back(std::move(b));
                continue;
            }
            if (tag == "input" || tag == "textarea" || tag == "select") {
                // Other controls are not drawn; they only add their name and value to the form.
                // Without a name there is nothing to send, so such a control is dropped.
                const std::string name = attribute(node, "name");
                if (form >= 0 && !name.empty()) {
                    doc_.forms[static_cast<size_t>(form)].fields.emplace_back(
                        name, tag == "textarea" ? textOf(node) : attribute(node, "value"));
                }
                continue;
            }
            const bool heading = tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6';
            const bool block = heading || tag == "p" || tag == "div" || tag == "li" || tag == "br" || tag == "form" ||
                               tag == "tr" || tag == "section" || tag == "header" || tag == "footer" || tag == "ul";
            // Flushing before the children and again after them keeps this element's text apart
            // from what stands on either side.
            if (block) flush();
            int inner = form;
            if (tag == "form") {
                WebView::Document::Form f;
                f.action = attribute(node, "action");
                f.method = lower(attribute(node, "method")) == "post" ? "POST" : "GET";
                doc_.forms.push_back(std::move(f));
                // Only the children get the new index. Siblings after the form go on with the
                // outer one.
                inner = static_cast<int>(doc_.forms.size()) - 1;
            }
            // A heading is taken whole as text, so a link inside it shows as part of the heading
            // and not as a link of its own.
            if (heading) {
                const std::string text = textOf(node);
                if (!text.empty()) doc_.blocks.push_back({Block::Kind::Heading, text});
                continue;
            }
            walk(node->children, inner);
            if (block) flush();
        }
    }
    void flush() {
        std::string text = collapse(pending_);
        pending_.clear();
        if (!text.empty()) doc_.blocks.push_back({Block::Kind::Text, text});
    }

private:
    using Block = WebView::Document::Block;
    WebView::Document& doc_;
    std::string pending_;
};

// The text between the first "iframe.src = '" and the next "'" of a load
// listener; empty when the script is no such listener.
std::string loadListenerFrame(const std::string& script) {
    // Matches literal text, not script syntax: the single quotes and the spaces around the equals
    // sign have to be exactly these. A script holding both the listener call and iframe.src =
    // 'a/b' gives a/b.
    if (script.find("addEventListener('load'") == std::string::npos) return {};
    const std::string marker = "iframe.src = '";
    auto start = script.find(marker);
    if (start == std::string::npos) return {};
    start += marker.size();
    auto end = script.find('\'', start);
    if (end == std::string::npos) return {};
    return script.substr(start, end - start);
}

// Semicolons are trimmed along with white space, so "document.title; " compares equal to
// "document.title".
std::string trimText(const std::string& text) {
    auto b = text.find_first_not_of(" \t\r\n;");
    if (b == std::string::npos) return {};
    auto e = text.find_last_not_of(" \t\r\n;");
    return text.substr(b, e - b + 1);
}

}  // namespace

URLRequest URLRequest::requestWithURL(std::string url) {
    URLRequest request;
    // Copied before the next line moves the string away.
    request.mainDocumentURL = url;
    request.url = std::move(url);
    return request;
}

// Returns the lower-case scheme, or an empty string when there is none. Each character before the
// first colon must be a letter, digit, plus, minus or dot, so "page?t=1:2" has no scheme and
// resolveURL goes on treating it as relative.
std::string URLRequest::scheme() const {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return lower(url.substr(0, colon));
}

bool URLRequest::hasFragment() const { return url.find('#') != std::string::npos; }

std::string URLRequest::fragment() const {
    auto hash = url.find('#');
    return hash == std::string::npos ? std::string() : url.substr(hash + 1);
}

std::string resolveURL(const std::string& base, const std::string& reference) {
    // An empty reference means the page itself, which is what a form without an action submits to.
    if (reference.empty()) return withoutFragment(base);
    if (!URLRequest::requestWithURL(reference).scheme().empty()) return reference;
    auto schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) return reference;
    const std::string scheme = base.substr(0, schemeEnd);
    const auto hostStart = schemeEnd + 3;
    auto pathStart = base.find_first_of("/?#", hostStart);
    const std::string origin = base.substr(0, pathStart);
    // Has to come before the single-slash test, which would also match and would put the new host
    // into the path.
    if (reference.rfind("//", 0) == 0) return scheme + ":" + reference;
    if (reference[0] == '/') return origin + reference;
    const std::string plain = withoutFragment(base);
    if (reference[0] == '#') return plain + reference;
    if (reference[0] == '?') return plain.substr(0, plain.find('?')) + reference;
    std::string path = pathStart == std::string::npos ? "/" : plain.substr(pathStart);
    path = path.substr(0, path.find('?'));
    path = path.substr(0, path.rfind('/') + 1);
    std::vector<std::string> parts;
    std::string joined = path + reference;
    std::string query;
    // The query and fragment are set aside first, so that slashes and dots in them are not read as
    // path segments.
    if (auto q = joined.find_first_of("?#"); q != std::string::npos) {
        query = joined.substr(q);
        joined.resize(q);
    }
    size_t start = 1;
    // The comparison includes the end of the string on purpose: for /a/ the last round starts at
    // 3, the length, and adds an empty part, which keeps the trailing slash.
    while (start <= joined.size()) {
        auto slash = joined.find('/', start);
        std::string part = joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            // Going up from the root stays at the root.
            if (!parts.empty()) parts.pop_back();
        } else if (part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    return origin + out + query;
}

WebView::WebView(const Rect& frame)
    : View(frame),
      scrollView_(std::make_shared<ScrollView>(Rect{0, 0, frame.size.width, frame.size.height})),
      client_(std::make_unique<HttpClient>()),
      document_(std::make_unique<Document>()) {
    auto serializer = HttpResponseSerializer::bounded();
    // Redirects and error statuses must arrive as ordinary responses: received follows the former
    // itself and shows the body of the latter as a page.
    serializer->setAcceptableStatusCodes(100, 599);
    client_->setResponseSerializer(serializer);
    const std::string caFile = ServiceHosts::current().certificateAuthorityFile();
    if (!caFile.empty()) client_->setCertificateAuthorityFile(caFile);
    setBackgroundColor(Color::whiteColor());
    scrollView_->setBackgroundColor(Color::whiteColor());
    addSubview(scrollView_);
}

WebView::~WebView() {
    // A load's reply or a button's action that comes after this finds nothing.
    handles_.invalidateHandles();
    // The loads are marked directly and not through endFrame, so the delegate is told nothing
    // while the view is being destroyed.
    for (auto& load : loads_) {
        load->ended = true;
        if (load->operation) load->operation->cancel();
    }
}

void WebView::layoutSubviews() {
    scrollView_->setFrame({0, 0, bounds().size.width, bounds().size.height});
    // Label heights depend on the width, so a new layout rebuilds the page's views from the
    // document already read.
    buildViews();
}

bool WebView::ask(const URLRequest& request, WebViewNavigationType type) {
    auto d = delegate_.lock();
    // With no delegate set, or one that is gone, every request is allowed.
    return !d || d->webView(*this, request, type);
}

bool WebView::isLoading() const { return !loads_.empty(); }
bool WebView::canGoBack() const { return historyIndex_ > 0 && !history_.empty(); }
bool WebView::canGoForward() const { return historyIndex_ + 1 < history_.size(); }

void WebView::loadRequest(URLRequest request) {
    request.mainDocumentURL = request.url;
    navigate(std::move(request), WebViewNavigationType::Other, true);
}

void WebView::goBack() {
    if (!canGoBack()) return;
    // The delegate is asked before the index moves, so a refusal leaves the history position as it
    // was.
    URLRequest target = history_[historyIndex_ - 1];
    if (!ask(target, WebViewNavigationType::BackForward)) return;
    --historyIndex_;
    navigate(target, WebViewNavigationType::BackForward, false);
}

void WebView::goForward() {
    if (!canGoForward()) return;
    URLRequest target = history_[historyIndex_ + 1];
    if (!ask(target, WebViewNavigationType::BackForward)) return;
    ++historyIndex_;
    navigate(target, WebViewNavigationType::BackForward, false);
}

void WebView::reload() {
    if (request_.url.empty()) return;
    // This is the address reached after redirects. If the page came from a posted form, the method
    // and body are part of the request and are sent again.
    URLRequest target = request_;
    if (!ask(target, WebViewNavigationType::Reload)) return;
    navigate(target, WebViewNavigationType::Reload, false);
}

void WebView::stopLoading() { cancelLoads(); }

void WebView::cancelLoads() {
    // Works on a copy because endFrame erases from loads_. Ending the main load also ends its
    // frames; when the loop reaches those later, endFrame finds them ended and returns.
    auto loads = loads_;
    for (auto& load : loads) {
        if (load->operation) load->operation->cancel();
        WebError error{-999, "cancelled", load->request.url};
        endFrame(load, &error);
    }
}

// Back, forward and reload were asked about by their callers.
void WebView::navigate(URLRequest request, WebViewNavigationType type, bool addToHistory) {
    // The delegate is asked before the scheme is checked, so it also sees requests this view
    // cannot load itself.
    request.mainDocumentURL = request.url;
    const bool asked = type == WebViewNavigationType::BackForward || type == WebViewNavigationType::Reload;
    if (!asked && !ask(request, type)) return;
    if (!isWeb(request.scheme())) {
        logMessage(LogLevel::Info, "web view: no page for " + request.url);
        return;
    }
    // A jump inside the page shown loads nothing.
    if (request.hasFragment() && !request_.url.empty() && request.method == "GET" &&
        withoutFragment(request.url) == withoutFragment(request_.url) && type != WebViewNavigationType::Reload) {
        // Returning here leaves history and loads alone, and the delegate hears of no start.
        // Reload is excluded because a page whose address has a fragment always matches itself and
        // would never be fetched again.
        request_ = request;
        return;
    }
    // The old loads are reported as cancelled while request_ still names the old page, and before
    // the new load's start is announced.
    cancelLoads();
    if (addToHistory) {
        // A new page drops the forward entries. With A, B, C and index 0, loading D leaves A, D
        // and index 1.
        if (!history_.empty()) history_.resize(historyIndex_ + 1);
        history_.push_back(request);
        historyIndex_ = history_.size() - 1;
    }
    request_ = request;
    readyState_ = "loading";
    // Listeners belong to the page that set them. Clearing before the start callback keeps those
    // the delegate adds during it.
    loadListeners_.clear();
    auto load = std::make_shared<FrameLoad>();
    load->request = request;
    load->main = true;
    mainLoad_ = load;
    loads_.push_back(load);
    if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
    // The delegate may have stopped this load or started another from the callback; a request sent
    // now would belong to no running load.
    if (load->ended) return;
    fetch(load);
}

void WebView::fetch(const std::shared_ptr<FrameLoad>& load) {
    HttpRequest http = load->request.method == "POST" ? HttpRequest::raw("POST", load->request.url, load->request.body,
                                                                         "application/x-www-form-urlencoded")
                                                      : HttpRequest::get(load->request.url);
    // The main load's redirects come back to received, so that the delegate can be asked about
    // each one and the current address and history stay right.
    http.followRedirects = !load->main;
    http.headers.set("Accept", "text/html,*/*");
    // Held weakly, so a waiting reply does not keep a finished load alive.
    std::weak_ptr<FrameLoad> weakLoad = load;
    // The reply comes back on the main thread (the client's completions).
    load->operation =
        client_->enqueue(std::move(http), [handle = handles_.handle(), weakLoad](const HttpResult& result) {
            WebView* self = handle.get();
            auto l = weakLoad.lock();
            if (!self || !l || l->ended) return;
            self->received(l, result);
        });
}

void WebView::received(const std::shared_ptr<FrameLoad>& load, const HttpResult& result) {
    // Only a failure without any HTTP status counts as an error. A 404 goes on and its body is
    // shown like any other page.
    if (result.error && result.response.statusCode == 0) {
        WebError error{result.error.code, result.error.message, load->request.url};
        endFrame(load, &error);
        return;
    }
    const int status = result.response.statusCode;
    // For a subframe only the arrival matters: whatever the status, it ends without an error and
    // its body is not read.
    if (!load->main) {
        endFrame(load, nullptr);
        return;
    }
    auto location = result.response.headers.get("Location");
    // A 3xx reply without a Location header is not a redirect here and falls through to be shown
    // as a page.
    if (status >= 300 && status < 400 && location) {
        URLRequest next = URLRequest::requestWithURL(resolveURL(load->request.url, *location));
        // Only these two statuses repeat the method and body. After the others, such as 302, a
        // posted form goes on as a fresh request without its body.
        if (status == 307 || status == 308) {
            next.method = load->request.method;
            next.body = load->request.body;
        }
        // The sixteenth redirect is still followed and the seventeenth ends the load. The limit is
        // tested before the delegate is asked, and ended after it, because the answer may come
        // from a delegate that has just stopped this load.
        if (++load->redirects > kMaxRedirects || !ask(next, WebViewNavigationType::Other) || load->ended ||
            !isWeb(next.scheme())) {
            if (load->ended) return;
            WebError error{WebError::kFrameLoadInterrupted, "Frame load interrupted", next.url};
            endFrame(load, &error);
            return;
        }
        load->request = next;
        request_ = next;
        // The redirect's target replaces the current entry instead of adding one, so going back
        // does not land on the redirecting address.
        if (!history_.empty()) history_[historyIndex_] = next;
        fetch(load);
        return;
    }
    showDocument(result.response.body);
    // Must be set before the frames are requested, because checkComplete ignores the page in any
    // other state.
    readyState_ = "interactive";
    for (const auto& src : document_->iframes) {
        loadSubframe(resolveURL(request_.url, src));
        // A delegate call made for this frame may have ended the page's load; the remaining frames
        // then go unrequested.
        if (load->ended) return;
    }
    // A page without frames, or with all of them refused, has no frame end to trigger this check.
    checkComplete();
}

void WebView::loadSubframe(const std::string& url) {
    URLRequest request = URLRequest::requestWithURL(url);
    // Set to the page's address, not the frame's own, so a delegate can tell a frame's request
    // from the page's.
    request.mainDocumentURL = request_.url;
    if (!ask(request, WebViewNavigationType::Other) || !isWeb(request.scheme())) return;
    auto load = std::make_shared<FrameLoad>();
    load->request = request;
    // Registered only once allowed, so a refused frame does not hold up the page.
    loads_.push_back(load);
    if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
    if (load->ended) return;
    fetch(load);
}

// Ends a load once, with an error or, when error is null, as finished. The caller must pass a
// pointer of its own, not a reference to an element of loads_ or to mainLoad_, since both are
// changed here while load is still in use.
void WebView::endFrame(const std::shared_ptr<FrameLoad>& load, const WebError* error) {
    if (load->ended) return;
    load->ended = true;
    // Taken out before the delegate is called, so isLoading no longer counts this load during the
    // callback.
    loads_.erase(std::remove(loads_.begin(), loads_.end(), load), loads_.end());
    if (load->main) {
        // Cleared before the frames are ended below, so the checkComplete call each of them makes
        // finds no main load to finish.
        mainLoad_.reset();
        // The frames of a document that did not come are dropped with it.
        if (error) {
            for (auto& other : std::vector<std::shared_ptr<FrameLoad>>(loads_)) {
                if (other->operation) other->operation->cancel();
                WebError cancelled{-999, "cancelled", other->request.url};
                endFrame(other, &cancelled);
            }
            readyState_ = "complete";
        }
    }
    if (auto d = delegate_.lock()) {
        if (error) {
            d->webView(*this, *error);
        } else {
            d->webViewDidFinishLoad(*this);
        }
    }
    // This may have been the last frame the page was waiting for.
    if (!load->main) checkComplete();
}

// The main frame ends once its document is read and no frame of it loads.
void WebView::checkComplete() {
    auto main = mainLoad_;
    if (!main || readyState_ != "interactive") return;
    // The main load is itself in the list, so a size of one means that no frame is left.
    if (loads_.size() > 1) return;
    // Set before the listeners' frames are requested: if one ends during that loop, the nested
    // call stops at the state test above.
    readyState_ = "complete";
    // Moved to a local because the loop calls the delegate, which may change loadListeners_.
    auto listeners = std::move(loadListeners_);
    loadListeners_.clear();
    // The load event: each listener's hidden frame is requested now.
    for (const auto& url : listeners) loadSubframe(resolveURL(request_.url, url));
    // The page ends without waiting for the listeners' frames, which can finish after it. The
    // comparison covers a delegate that stopped or replaced the page during the loop.
    if (mainLoad_ == main) endFrame(main, nullptr);
}

// Recognises two expressions and one form of load listener by their text; everything else gives an
// empty string. A listener added once the page is complete is ignored, as its load event has
// passed.
std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    const std::string code = trimText(script);
    if (code == "document.readyState") return readyState_;
    if (code == "document.title") return title_;
    const std::string frame = loadListenerFrame(script);
    if (!frame.empty() && readyState_ != "complete") loadListeners_.push_back(frame);
    return {};
}

void WebView::showDocument(const std::string& html) {
    // Replaced before parsing, so a body that cannot be parsed leaves an empty page and not the
    // previous one.
    document_ = std::make_unique<Document>();
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), request_.url.c_str(), "UTF-8", options);
    if (doc) {
        Reader reader(*document_);
        reader.walk(xmlDocGetRootElement(doc), -1);
        // Text after the last block element is still pending at this point.
        reader.flush();
        xmlFreeDoc(doc);
    }
    title_ = document_->title;
    scrollView_->setContentOffset({0, 0});
    buildViews();
}

void WebView::buildViews() {
    // Iterates over a copy, since removal changes the scroll view's list. Only labels and buttons
    // are removed, so subviews of other kinds stay.
    for (const auto& view : std::vector<std::shared_ptr<View>>(scrollView_->subviews())) {
        if (std::dynamic_pointer_cast<Label>(view) || std::dynamic_pointer_cast<Button>(view))
            view->removeFromSuperview();
    }
    linkButtons_.clear();
    formButtons_.clear();
    // Bounds narrower than both margins would otherwise give a negative width. A width of 320
    // leaves 296.
    const double width = std::max(0.0, bounds().size.width - 2 * kWebMargin);
    // The running top of the next view, including an 8-point gap after each. A title 20 high moves
    // it from 12 to 40, a link then takes it to 78 and a form button to 126, which becomes the
    // content height.
    double y = kWebMargin;
    auto addLabel = [&](const std::string& text, const Font& font) {
        auto label = std::make_shared<Label>(Rect{kWebMargin, y, width, 0});
        label->setText(text);
        label->setFont(font);
        label->setTextColor(Color::blackColor());
        label->setNumberOfLines(0);
        Size size = label->sizeThatFits({width, 10000});
        label->setFrame({kWebMargin, y, width, size.height});
        scrollView_->addSubview(label);
        y += size.height + 8;
    };
    if (!document_->title.empty()) addLabel(document_->title, Font::boldSystemFont(17));
    for (size_t i = 0; i < document_->blocks.size(); ++i) {
        const auto& block = document_->blocks[i];
        using Kind = Document::Block::Kind;
        if (block.kind == Kind::Heading) {
            addLabel(block.text, Font::boldSystemFont(16));
        } else if (block.kind == Kind::Text || block.kind == Kind::Title) {
            addLabel(block.text, Font::systemFont(14));
        } else if (block.kind == Kind::Link) {
            auto button = Button::buttonWithType(ButtonType::Custom);
            button->setFrame({kWebMargin, y, width, 30});
            button->setTitle(block.text.empty() ? block.href : block.text, ControlStateNormal);
            button->setTitleColor(Color::rgb255(0, 80, 200), ControlStateNormal);
            button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
            // Copied for the action, because the block goes away when the next document replaces
            // this one.
            const std::string href = block.href;
            button->addAction(ControlEventTouchUpInside, [handle = handles_.handle(), href](Control&) {
                if (WebView* self = handle.get()) self->followLink(href);
            });
            scrollView_->addSubview(button);
            linkButtons_.push_back(button);
            y += 38;
        } else {
            auto button = Button::buttonWithType(ButtonType::Custom);
            button->setFrame({kWebMargin, y, width, 40});
            button->setTitle(block.text, ControlStateNormal);
            button->setTitleColor(Color::whiteColor(), ControlStateNormal);
            button->setBackgroundColor(Color::rgb255(40, 120, 220));
            button->layer()->setCornerRadius(4);
            const size_t form = block.form;
            const std::string name = block.name, value = block.value;
            button->addAction(ControlEventTouchUpInside, [handle = handles_.handle(), form, name, value](Control&) {
                if (WebView* self = handle.get()) self->submitForm(form, name, value);
            });
            scrollView_->addSubview(button);
            formButtons_.push_back(button);
            y += 48;
        }
    }
    scrollView_->setContentSize({bounds().size.width, y});
}

void WebView::followLink(const std::string& href) {
    // Resolved when tapped, against the address reached after redirects.
    URLRequest request = URLRequest::requestWithURL(resolveURL(request_.url, href));
    navigate(std::move(request), WebViewNavigationType::LinkClicked, true);
}

void WebView::submitForm(size_t formIndex, const std::string& buttonName, const std::string& buttonValue) {
    if (formIndex >= document_->forms.size()) return;
    const auto& form = document_->forms[formIndex];
    std::string query;
    auto append = [&](const std::string& k, const std::string& v) {
        if (!query.empty()) query += "&";
        query += percentEncode(k) + "=" + percentEncode(v);
    };
    for (const auto& [k, v] : form.fields) append(k, v);
    if (!buttonName.empty()) append(buttonName, buttonValue);
    std::string action = resolveURL(request_.url, form.action);
    URLRequest request;
    if (form.method == "POST") {
        request = URLRequest::requestWithURL(action);
        request.method = "POST";
        request.body = query;
    } else {
        action = withoutFragment(action);
        action = action.substr(0, action.find('?'));
        request = URLRequest::requestWithURL(query.empty() ? action : action + "?" + query);
    }
    navigate(std::move(request), WebViewNavigationType::FormSubmitted, true);
}

}  // namespace qv
