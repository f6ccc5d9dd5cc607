#include "platform/ui/ScriptRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <glob.h>

#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Json.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopSteps.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The command word and what follows it (trimmed).
std::pair<std::string, std::string> splitCommand(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && !isSpace(line[i])) ++i;
    return {line.substr(0, i), trim(line.substr(i))};
}

// Built-in commands that do their work and return without waiting on the
// loop: their whole time is time the main thread was held.
bool actsAtOnce(const std::string& command) {
    static const char* const words[] = {"tap", "tap-text", "type", "key", "url", "snapshot", "dump"};
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return command == w; });
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool parseNumber(const std::string& word, double* out) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    if (errno != 0 || end != word.c_str() + word.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Numbers of a command that takes exactly `count` of them.
bool parseNumbers(const std::string& args, size_t count, std::vector<double>* out, std::string* reason) {
    auto w = words(args);
    if (w.size() != count) {
        *reason = "expects " + std::to_string(count) + (count == 1 ? " number" : " numbers");
        return false;
    }
    out->clear();
    for (const auto& s : w) {
        double v = 0;
        if (!parseNumber(s, &v)) {
            *reason = "not a number: " + s;
            return false;
        }
        out->push_back(v);
    }
    return true;
}

// The longest wait a line may ask for.
constexpr double kLongestWaitSeconds = 3600;

bool validWait(double seconds, std::string* reason) {
    if (seconds < 0) {
        *reason = "seconds must not be negative";
        return false;
    }
    if (seconds > kLongestWaitSeconds) {
        *reason = "seconds must be at most 3600";
        return false;
    }
    return true;
}

// "TEXT SECONDS": the text may hold blanks, the wait is the last word.
bool parseTextAndWait(const std::string& args, std::string* text, double* seconds, std::string* reason) {
    const size_t cut = args.find_last_of(" \t");
    if (cut == std::string::npos || !parseNumber(args.substr(cut + 1), seconds)) {
        *reason = "expects a text and seconds";
        return false;
    }
    if (!validWait(*seconds, reason)) return false;
    *text = trim(args.substr(0, cut));
    if (text->empty()) {
        *reason = "expects a text and seconds";
        return false;
    }
    return true;
}

// Whether some file or folder matches the shell pattern (*, ? and [...]).
bool fileMatches(const std::string& pattern) {
    glob_t found{};
    const int rc = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
    const bool any = rc == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

bool selectedState(const View& v) {
    if (auto* c = dynamic_cast<const Control*>(&v)) return c->isSelected();
    if (auto* c = dynamic_cast<const TableViewCell*>(&v)) return c->isSelected();
    if (auto* c = dynamic_cast<const CollectionViewCell*>(&v)) return c->isSelected();
    return false;
}

// A label switched off (the caption of a control that is off) says so too:
// it is drawn faded, as the control is.
bool enabledState(const View& v) {
    if (auto* c = dynamic_cast<const Control*>(&v)) return c->isEnabled();
    if (auto* l = dynamic_cast<const Label*>(&v)) return l->isEnabled();
    return true;
}

// Whether the view shows the text or is labelled with it for accessibility:
// what tap-text taps and wait-text waits for.
bool showsText(const View& v, const std::string& text) {
    auto shown = v.displayedText();
    return (shown && *shown == text) || v.accessibilityLabel() == text;
}

// Whether a touch on the view does what a person asks for: a control, a
// row of a list that can be selected, or a view that answers a tap.
bool pressable(const View& v) {
    if (!v.isUserInteractionEnabled()) return false;
    if (dynamic_cast<const Control*>(&v)) return true;
    if (dynamic_cast<const TableViewCell*>(&v) || dynamic_cast<const CollectionViewCell*>(&v)) {
        for (auto s = v.superview(); s; s = s->superview()) {
            if (auto* table = dynamic_cast<const TableView*>(s.get())) return table->allowsSelection();
            if (auto* collection = dynamic_cast<const CollectionView*>(s.get())) return collection->allowsSelection();
        }
        return false;
    }
    return std::any_of(v.gestureRecognizers().begin(), v.gestureRecognizers().end(), [](const auto& r) {
        return r->isEnabled() && dynamic_cast<const TapGestureRecognizer*>(r.get());
    });
}

// What a screen reader says for a view: its accessibility label, else the
// texts it and its shown subviews show (a subview with a label of its own
// says that), in drawing order, one blank apart.
void shownTexts(const View& v, std::string* out) {
    if (v.isHidden() || v.alpha() <= 0) return;
    auto say = [out](const std::string& text) {
        if (!out->empty()) *out += ' ';
        *out += text;
    };
    if (!v.accessibilityLabel().empty()) return say(v.accessibilityLabel());
    if (auto text = v.displayedText(); text && !text->empty()) say(*text);
    for (const auto& s : v.subviews()) {
        // A button's title is its text already.
        if (auto* button = dynamic_cast<const Button*>(&v); button && s.get() == button->titleLabel().get()) continue;
        shownTexts(*s, out);
    }
}

std::string accessibleName(const View& v) {
    std::string out;
    shownTexts(v, &out);
    return out;
}

// Every view drawn, in drawing order (hidden and transparent branches left out).
void collectVisible(const std::shared_ptr<View>& v, std::vector<std::shared_ptr<View>>* out) {
    if (v->isHidden() || v->alpha() <= 0) return;
    out->push_back(v);
    for (const auto& s : v->subviews()) collectVisible(s, out);
}

Rect screenFrame(const View& v, const Window& w) {
    Rect r = v.convertRectTo(v.bounds(), nullptr);
    if (&v == &w) r = w.frame();
    else r.origin = {r.origin.x + w.frame().x(), r.origin.y + w.frame().y()};
    return r;
}

// The view's opacity as drawn: its own alpha times its ancestors'.
double drawnAlpha(const View& v) {
    double a = v.alpha();
    for (auto s = v.superview(); s; s = s->superview()) a *= s->alpha();
    return a;
}

// What of the window the view's clipping ancestors let it draw on.
Rect clipFrame(const View& v, const Window& w) {
    Rect r = w.frame();
    for (auto s = v.superview(); s; s = s->superview())
        if (s->clipsToBounds()) r = r.intersection(screenFrame(*s, w));
    return r;
}

Json colourJson(const Color& c) {
    return {{"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"alpha", c.alpha}};
}

// Where a text view's characters are drawn (its bounds' coordinates) and
// in which colours and size: for a label its lines' box, for a text field
// its line (the typed text or the placeholder), for a text view its lines
// below the top inset. Nothing for other views.
struct TextInk {
    Rect box;
    std::vector<Color> colours;
    double fontSize = 0;
};

Rect lineBox(const Rect& lines, double width, TextAlignment alignment) {
    const double w = std::min(width, lines.width());
    double x = lines.minX();
    if (alignment == TextAlignment::Center) x += (lines.width() - w) / 2;
    if (alignment == TextAlignment::Right) x += lines.width() - w;
    return {x, lines.minY(), w, lines.height()};
}

std::optional<TextInk> textInk(const View& v) {
    if (const auto* label = dynamic_cast<const Label*>(&v)) {
        if (label->text().empty()) return std::nullopt;
        TextInk ink;
        ink.box = lineBox(label->textRectForBounds(label->bounds()), label->sizeThatFits({0, 0}).width,
                          label->textAlignment());
        ink.fontSize = label->font().pointSize();
        Color base = label->isHighlighted() && label->highlightedTextColor() ? *label->highlightedTextColor()
                                                                            : label->textColor();
        auto shown = [&](Color c) { return label->isEnabled() ? c : c.withAlpha(c.alpha * 0.44); };
        ink.colours.push_back(shown(base));
        if (const auto& attributed = label->attributedText()) {
            // Each colour some character is drawn in, once.
            ink.colours.clear();
            for (size_t i = 0; i < attributed->length(); ++i) {
                const Color c = shown(attributed->colorAt(i, base));
                if (std::find(ink.colours.begin(), ink.colours.end(), c) == ink.colours.end()) ink.colours.push_back(c);
            }
        }
        return ink;
    }
    if (const auto* field = dynamic_cast<const TextField*>(&v)) {
        const bool empty = field->text().empty();
        if (empty && field->placeholder().empty()) return std::nullopt;
        TextLayoutOptions o;
        o.font = field->font();
        const Rect lines = field->textRectForBounds(field->bounds());
        o.maxWidth = lines.width();
        o.numberOfLines = 1;
        const Size size = TextLayout(empty ? field->placeholder() : field->text(), o).size();
        const double h = std::min(size.height, lines.height());
        TextInk ink;
        ink.box = lineBox({lines.x(), lines.y() + (lines.height() - h) / 2, lines.width(), h}, size.width,
                          field->textAlignment());
        // The placeholder's own grey when it has no colour (TextField).
        ink.colours.push_back(empty ? field->placeholderColor().value_or(Color::withWhite(0.44)) : field->textColor());
        ink.fontSize = field->font().pointSize();
        return ink;
    }
    if (const auto* view = dynamic_cast<const TextView*>(&v)) {
        if (view->text().empty()) return std::nullopt;
        TextLayoutOptions o;
        o.font = view->font();
        const EdgeInsets& inset = view->textContainerInset();
        o.maxWidth = std::max(1.0, view->bounds().width() - inset.left - inset.right);
        o.lineBreakMode = LineBreakMode::WordWrap;
        const Size size = TextLayout(view->text(), o).size();
        TextInk ink;
        ink.box = lineBox({inset.left, inset.top, o.maxWidth, size.height}, size.width,
                          view->textAlignment());
        ink.colours.push_back(view->textColor());
        ink.fontSize = view->font().pointSize();
        return ink;
    }
    return std::nullopt;
}

// Whether the front-most visible view showing the text takes touches: its
// centre lies on the window, a touch there reaches it (or the control it is
// part of), and no control on the way up is disabled.
bool frontMostTakesTouches(HeadlessHost& host, Window& window, const std::string& text) {
    std::shared_ptr<View> front;
    Point centre;
    const Rect area = window.bounds();
    for (const auto& v : host.visibleViews()) {
        if (!showsText(*v, text)) continue;
        Rect b = v->bounds();
        Point c = v->toWindow({b.midX(), b.midY()});
        if (!area.contains(c)) continue;
        front = v;
        centre = c;
    }
    if (!front) return false;
    auto hit = window.hitTest(centre, nullptr);
    if (!hit || !(hit == front || hit->isDescendantOf(front.get()) || front->isDescendantOf(hit.get()))) return false;
    for (auto v = front; v; v = v->superview()) {
        if (auto* c = dynamic_cast<const Control*>(v.get()); c && !c->isEnabled()) return false;
    }
    for (auto v = hit; v; v = v->superview()) {
        if (auto* c = dynamic_cast<const Control*>(v.get()); c && !c->isEnabled()) return false;
    }
    return hit->isUserInteractionEnabled();
}

// Whether `outer` is `inner` or holds it.
bool holds(const View& outer, const View& inner) { return &outer == &inner || inner.isDescendantOf(&outer); }

// The control a caption belongs to: an image-only control on the window
// (no text of its own) right above the caption, with the caption's centre
// under its width. A caption inside a control belongs to that control and
// gets none here.
std::shared_ptr<Control> captionControl(const HeadlessHost& host, const View& caption) {
    for (auto v = caption.superview(); v; v = v->superview())
        if (dynamic_cast<const Control*>(v.get())) return nullptr;
    const Rect c = caption.convertRectTo(caption.bounds(), nullptr);
    // How far the caption may sit below its control's lower edge.
    constexpr double kLargestGap = 12;
    std::shared_ptr<Control> best;
    double bestGap = 0;
    for (const auto& v : host.visibleViews()) {
        auto control = std::dynamic_pointer_cast<Control>(v);
        if (!control || holds(*control, caption) || holds(caption, *control)) continue;
        if (auto text = control->displayedText(); text && !text->empty()) continue;
        const Rect f = control->convertRectTo(control->bounds(), nullptr);
        if (f.width() <= 0 || f.height() <= 0) continue;
        const double gap = c.minY() - f.maxY();
        if (gap > kLargestGap || f.maxY() > c.midY() || f.minY() >= c.minY()) continue;
        if (c.midX() < f.minX() || c.midX() > f.maxX()) continue;
        if (!best || std::abs(gap) < bestGap) {
            best = control;
            bestGap = std::abs(gap);
        }
    }
    return best;
}

// Whether a touch at the control's centre reaches it and it acts on touches.
bool controlTakesTouches(Window& window, const std::shared_ptr<Control>& control) {
    const Rect b = control->bounds();
    const Point centre = control->toWindow({b.midX(), b.midY()});
    if (!window.bounds().contains(centre)) return false;
    auto hit = window.hitTest(centre, nullptr);
    if (!hit || !holds(*control, *hit)) return false;
    for (std::shared_ptr<View> v = control; v; v = v->superview()) {
        if (auto* c = dynamic_cast<const Control*>(v.get()); c && !c->isEnabled()) return false;
        if (!v->isUserInteractionEnabled()) return false;
    }
    return true;
}

}  // namespace

ScriptRunner::ScriptRunner(std::shared_ptr<Window> window)
    : window_(std::move(window)), host_(std::make_unique<HeadlessHost>(window_)) {}

ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::runFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    return runLines(lines, error);
}

bool ScriptRunner::runLines(const std::vector<std::string>& lines, std::string* error) {
    // With QV_SCRIPT_TIMES set, the script's start and each line's end go to
    // stderr with the wall clock, so that waits can be measured from outside.
    // Each line also tells the longest time the main thread was held at once
    // while it ran: the loop's longest unit of work, or the line's own work
    // for a command that acts at once (a tap runs what it sets off before it
    // returns, as the handling of one event would).
    const bool stamp = std::getenv("QV_SCRIPT_TIMES") != nullptr;
    auto wallClock = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    if (stamp) std::fprintf(stderr, "script: %.3f start\n", wallClock());
    // What start-up left queued runs before the first command.
    RunLoop::main().drain();
    if (stamp) takeRunLoopStepTimes();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = trim(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        std::string reason;
        const auto began = std::chrono::steady_clock::now();
        if (!runCommand(line, &reason)) {
            if (error) *error = "line " + std::to_string(i + 1) + ": " + line + ": " + reason;
            return false;
        }
        if (stamp) {
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            const RunLoopStepTimes steps = takeRunLoopStepTimes();
            double longest = steps.longest;
            if (actsAtOnce(splitCommand(line).first)) longest = std::max(longest, took - steps.total);
            std::fprintf(stderr, "script: %.3f line %zu done: %s (longest step %.1f ms)\n", wallClock(), i + 1,
                         line.c_str(), longest * 1000);
        }
    }
    if (error) error->clear();
    return true;
}

namespace {

std::mutex& commandsMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::map<std::string, ScriptRunner::Command>& commands() {
    static auto* table = new std::map<std::string, ScriptRunner::Command>();  // lives until the process ends
    return *table;
}

ScriptRunner::Command extraCommand(const std::string& word) {
    std::lock_guard<std::mutex> lock(commandsMutex());
    auto it = commands().find(word);
    return it == commands().end() ? ScriptRunner::Command() : it->second;
}

}  // namespace

void ScriptRunner::registerCommand(const std::string& word, Command command) {
    std::lock_guard<std::mutex> lock(commandsMutex());
    commands()[word] = std::move(command);
}

bool ScriptRunner::runCommand(const std::string& line, std::string* reason) {
    auto [command, args] = splitCommand(line);
    if (!window_) {
        *reason = "no window";
        return false;
    }
    std::vector<double> n;
    Rect area = window_->bounds();

    if (command == "tap") {
        if (!parseNumbers(args, 2, &n, reason)) return false;
        Point p{n[0], n[1]};
        if (!area.contains(p)) {
            *reason = "point outside the window";
            return false;
        }
        host_->tap(p);
        return true;
    }
    if (command == "press") {
        if (!parseNumbers(args, 3, &n, reason)) return false;
        Point p{n[0], n[1]};
        if (!area.contains(p)) {
            *reason = "point outside the window";
            return false;
        }
        if (!validWait(n[2], reason)) return false;
        host_->touchDown(p);
        HeadlessHost::runFor(n[2]);
        host_->touchUp(p);
        return true;
    }
    if (command == "wheel") {
        if (!parseNumbers(args, 3, &n, reason)) return false;
        Point p{n[0], n[1]};
        if (!area.contains(p)) {
            *reason = "point outside the window";
            return false;
        }
        if (!host_->wheel(p, {0, n[2]})) {
            *reason = "nothing there pinches or scrolls that way";
            return false;
        }
        return true;
    }
    if (command == "scroll-end") {
        if (!parseNumbers(args, 3, &n, reason)) return false;
        Point p{n[0], n[1]};
        if (!area.contains(p)) {
            *reason = "point outside the window";
            return false;
        }
        if (!validWait(n[2], reason)) return false;
        std::shared_ptr<ScrollView> list;
        // The nearest one that scrolls up and down (a row of pictures that
        // scrolls sideways is passed over).
        for (auto v = window_->hitTest(p, nullptr); v && !list; v = v->superview()) {
            auto scroll = std::dynamic_pointer_cast<ScrollView>(v);
            if (scroll && scroll->contentSize().width <= scroll->bounds().width() + 0.5) list = scroll;
        }
        if (!list) {
            *reason = "nothing scrolls there";
            return false;
        }
        // The finger pulls the content up from the point towards the top of
        // the window, as far as is left, until the list stays at its end
        // (a page it loads on reaching the end shows and is scrolled too).
        const double deadline = RunLoop::main().now() + n[2];
        auto left = [&] {
            const double end = list->contentSize().height + list->contentInset().bottom - list->bounds().height();
            return end - list->contentOffset().y;
        };
        const double reach = p.y - area.minY() - 1;
        while (true) {
            if (left() <= 0.5) {
                const double height = list->contentSize().height;
                HeadlessHost::runUntil([&] { return list->contentSize().height != height; }, 0.5);
                if (left() <= 0.5) return true;
            }
            if (RunLoop::main().now() >= deadline || reach < 1) {
                std::ostringstream s;
                s << "not at the end after " << n[2] << " s";
                *reason = s.str();
                return false;
            }
            // A finger that moves less than a pan's threshold scrolls
            // nothing: what little is left is reached by pulling the
            // content down first and then up over both.
            if (left() < PanGestureRecognizer::kHysteresis + 1 && reach >= 3 * PanGestureRecognizer::kHysteresis) {
                host_->dragBy(p, {0, 2 * PanGestureRecognizer::kHysteresis});
                host_->runUntilAtRest(std::max(0.0, deadline - RunLoop::main().now()));
            }
            host_->dragBy(p, {0, -std::min(left(), reach)});
            host_->runUntilAtRest(std::max(0.0, deadline - RunLoop::main().now()));
        }
    }
    if (command == "url") {
        if (args.empty() || args.find_first_of(" \t") != std::string::npos) {
            *reason = "expects one URL";
            return false;
        }
        // Whether the application takes it is its own business.
        ApplicationLifecycle::openURL(args, "");
        HeadlessHost::runFor(0);
        return true;
    }
    if (command == "drag") {
        if (!parseNumbers(args, 5, &n, reason)) return false;
        Point from{n[0], n[1]}, to{n[2], n[3]};
        if (!area.contains(from) || !area.contains(to)) {
            *reason = "point outside the window";
            return false;
        }
        double speed = n[4];
        if (speed < 0) {
            *reason = "velocity must not be negative";
            return false;
        }
        Point d{to.x - from.x, to.y - from.y};
        double length = std::hypot(d.x, d.y);
        // The finger lifts during its last frame of 1/60 s, which cannot be
        // longer than the whole drag.
        if (speed / 60 > length + 1e-9) {
            *reason = "velocity too high for the distance (at most 60 times it)";
            return false;
        }
        Point velocity = length > 0 ? Point{d.x / length * speed, d.y / length * speed} : Point{};
        host_->dragBy(from, d, velocity);
        return true;
    }
    if (command == "tap-text") {
        if (args.empty()) {
            *reason = "expects a text";
            return false;
        }
        // Views showing the text or labelled with it for accessibility. The
        // last one drawn whose centre is on the window is the front-most;
        // among several, one that takes the touch at its centre wins.
        std::shared_ptr<View> target;
        std::shared_ptr<View> touchable;
        for (const auto& v : host_->visibleViews()) {
            if (!showsText(*v, args)) continue;
            Rect b = v->bounds();
            Point c = v->toWindow({b.midX(), b.midY()});
            if (!area.contains(c)) continue;
            target = v;
            if (!v->isUserInteractionEnabled()) continue;
            auto hit = window_->hitTest(c, nullptr);
            if (hit && (hit == v || hit->isDescendantOf(v.get()))) touchable = v;
        }
        if (!target) {
            *reason = "no visible view shows this text";
            return false;
        }
        if (touchable) {
            host_->tap(*touchable);
            return true;
        }
        // A caption beneath an image-only button: a touch on the caption
        // reaches nothing that acts on it, so the button is what is meant.
        if (auto control = captionControl(*host_, *target)) {
            if (!controlTakesTouches(*window_, control)) {
                *reason = "the control of this caption takes no touches";
                return false;
            }
            host_->tap(*control);
            return true;
        }
        if (!host_->tap(*target)) {
            *reason = "no visible view shows this text";
            return false;
        }
        return true;
    }
    if (command == "key") {
        if (args != "return") {
            *reason = args.empty() ? "expects a key (return)" : "unknown key: " + args + " (return)";
            return false;
        }
        if (!host_->pressReturn()) {
            *reason = "nothing has the keyboard";
            return false;
        }
        return true;
    }
    if (command == "type") {
        if (args.empty()) {
            *reason = "expects a text";
            return false;
        }
        // The text as written after the command word, inner spaces kept.
        if (!host_->typeText(args)) {
            *reason = "nothing has the keyboard";
            return false;
        }
        return true;
    }
    if (command == "wait") {
        if (!parseNumbers(args, 1, &n, reason)) return false;
        if (!validWait(n[0], reason)) return false;
        HeadlessHost::runFor(n[0]);
        return true;
    }
    if (command == "wait-text" || command == "wait-no-text") {
        std::string text;
        double seconds = 0;
        if (!parseTextAndWait(args, &text, &seconds, reason)) return false;
        const bool wanted = command == "wait-text";
        bool reached = HeadlessHost::runUntil(
            [&] {
                for (const auto& v : host_->visibleViews())
                    if (showsText(*v, text)) return wanted;
                return !wanted;
            },
            seconds);
        if (!reached) {
            std::ostringstream s;
            s << (wanted ? "not shown after " : "still shown after ") << seconds << " s";
            *reason = s.str();
            return false;
        }
        return true;
    }
    if (command == "wait-count") {
        // COUNT, then the text and the seconds.
        const size_t cut = args.find_first_of(" \t");
        double count = 0;
        std::string text;
        double seconds = 0;
        if (cut == std::string::npos || !parseNumber(args.substr(0, cut), &count) || count < 1 ||
            count != std::floor(count)) {
            *reason = "expects a count, a text and seconds";
            return false;
        }
        if (!parseTextAndWait(trim(args.substr(cut + 1)), &text, &seconds, reason)) return false;
        bool reached = HeadlessHost::runUntil(
            [&] {
                // A button and the title label inside it are one.
                std::vector<const View*> shown;
                for (const auto& v : host_->visibleViews()) {
                    if (!showsText(*v, text)) continue;
                    if (std::none_of(shown.begin(), shown.end(), [&](const View* o) { return v->isDescendantOf(o); }))
                        shown.push_back(v.get());
                }
                return static_cast<double>(shown.size()) >= count;
            },
            seconds);
        if (!reached) {
            std::ostringstream s;
            s << "fewer than " << count << " shown after " << seconds << " s";
            *reason = s.str();
            return false;
        }
        return true;
    }
    if (command == "wait-still") {
        if (!parseNumbers(args, 1, &n, reason)) return false;
        if (!validWait(n[0], reason)) return false;
        if (!host_->runUntilAtRest(n[0])) {
            std::ostringstream s;
            s << "still moving after " << n[0] << " s";
            *reason = s.str();
            return false;
        }
        return true;
    }
    if (command == "wait-enabled") {
        std::string text;
        double seconds = 0;
        if (!parseTextAndWait(args, &text, &seconds, reason)) return false;
        bool enabled =
            HeadlessHost::runUntil([&] { return frontMostTakesTouches(*host_, *window_, text); }, seconds);
        if (!enabled) {
            std::ostringstream s;
            s << "not taking touches after " << seconds << " s";
            *reason = s.str();
            return false;
        }
        return true;
    }
    if (command == "wait-file" || command == "wait-no-file") {
        std::string pattern;
        double seconds = 0;
        if (!parseTextAndWait(args, &pattern, &seconds, reason)) {
            if (*reason == "expects a text and seconds") *reason = "expects a file pattern and seconds";
            return false;
        }
        const bool present = command == "wait-file";
        if (!HeadlessHost::runUntil([&] { return fileMatches(pattern) == present; }, seconds)) {
            std::ostringstream s;
            s << (present ? "no file matches after " : "a file still matches after ") << seconds << " s";
            *reason = s.str();
            return false;
        }
        return true;
    }
    if (command == "snapshot") {
        if (args.empty()) {
            *reason = "expects a file";
            return false;
        }
        std::string why;
        if (!host_->snapshot(args, &why)) {
            *reason = why.empty() ? "cannot write the snapshot" : why;
            return false;
        }
        return true;
    }
    if (command == "dump") {
        if (args.empty()) {
            *reason = "expects a file";
            return false;
        }
        window_->layoutIfNeeded();
        std::vector<std::shared_ptr<View>> views;
        collectVisible(window_, &views);
        auto list = Json::array();
        for (const auto& v : views) {
            Rect f = screenFrame(*v, *window_);
            auto text = v->displayedText();
            auto rect = [](const Rect& r) {
                return Json{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
            };
            Json entry = {{"class", v->className()},
                          {"frame", rect(f)},
                          {"clipFrame", rect(clipFrame(*v, *window_))},
                          {"text", text ? Json(*text) : Json(nullptr)},
                          {"selected", selectedState(*v)},
                          {"enabled", enabledState(*v)}};
            if (auto* button = dynamic_cast<const Button*>(v.get());
                button && (button->currentImage() || button->currentBackgroundImage()))
                entry["image"] = true;
            if (!v->accessibilityLabel().empty()) entry["accessibilityLabel"] = v->accessibilityLabel();
            if (pressable(*v)) {
                entry["pressable"] = true;
                entry["accessibleName"] = accessibleName(*v);
            }
            const double alpha = drawnAlpha(*v);
            if (auto background = v->backgroundColor(); background && background->alpha > 0 && !background->pattern)
                entry["backgroundColor"] = colourJson(background->withAlpha(background->alpha * alpha));
            if (auto ink = textInk(*v)) {
                Rect box = v->convertRectTo(ink->box, nullptr);
                box.origin = {box.origin.x + window_->frame().x(), box.origin.y + window_->frame().y()};
                entry["textFrame"] = rect(box);
                auto colours = Json::array();
                for (const auto& c : ink->colours) colours.push_back(colourJson(c.withAlpha(c.alpha * alpha)));
                entry["textColors"] = colours;
                entry["fontSize"] = ink->fontSize;
                // A shadow drawn along the characters: its colour and how
                // far it spreads (its blur radius and offset).
                const auto& layer = *v->layer();
                if (layer.shadowOpacity() > 0 && layer.shadowColor().alpha > 0) {
                    entry["textShadow"] =
                        colourJson(layer.shadowColor().withAlpha(layer.shadowColor().alpha * layer.shadowOpacity()));
                    entry["textShadowRadius"] = layer.shadowRadius();
                    entry["textShadowOffset"] =
                        Json{{"width", layer.shadowOffset().width}, {"height", layer.shadowOffset().height}};
                }
            }
            list.push_back(std::move(entry));
        }
        std::string bytes;
        try {
            bytes = list.dump(2);
        } catch (const std::exception& e) {
            // A text that is not valid UTF-8 cannot go into JSON.
            *reason = std::string("cannot write the views: ") + e.what();
            return false;
        }
        bytes += '\n';
        if (!FileManager::writeFileAtomically(args, bytes)) {
            *reason = "cannot write " + args;
            return false;
        }
        return true;
    }
    if (auto extra = extraCommand(command)) return extra(args, *host_, reason);
    *reason = "unknown command";
    return false;
}

}  // namespace qv
