/*
 * Runs a text script against a window, one command a line. A file is read whole, then each line is
 * trimmed and split into a command word and its rest; the word's parser turns the rest into a
 * ScriptArguments, and its action drives the HeadlessHost with them. Parsers and actions alike
 * report failure as false with a reason, and the first failing line ends the script. Built-in
 * commands are looked up before those the application added, which a mutex guards. Commands that
 * wait run the main loop until a condition holds or their seconds are up.
 */
#include "platform/ui/ScriptRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <glob.h>

#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Json.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopSteps.h"
#include "platform/ui/Control.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ScriptViews.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

using scriptviews::showsText;

// Unlike std::isspace this does not depend on the locale and takes any char value, the negative
// ones included that bytes of UTF-8 text have where char is signed.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The command word and what follows it (trimmed).
std::pair<std::string, std::string> splitCommand(const std::string& line) {
    // The line must come without leading blanks, as runLines passes it, else the command word
    // would be empty. "wait-text Sign in 5" gives "wait-text" and "Sign in 5".
    size_t i = 0;
    while (i < line.size() && !isSpace(line[i])) ++i;
    return {line.substr(0, i), trim(line.substr(i))};
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    // The stream skips runs of blanks, so "10   20" gives two words and an empty string gives
    // none.
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The whole word must be one finite number: "12px" fails because end stops at the p, "nan" and
// "inf" fail the isfinite test, and 1e999 overflows and sets errno. *out is left alone on failure.
bool parseNumber(const std::string& word, double* out) {
    if (word.empty()) return false;
    // strtod does not reset errno when it succeeds, so a value left by an earlier call would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    if (errno != 0 || end != word.c_str() + word.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// The longest wait a line may ask for.
constexpr double kLongestWaitSeconds = 3600;

bool validWait(double seconds, std::string* reason) {
    // Both limits are allowed: 0 and 3600 pass, -1 and 3601 fail. A NaN would slip through both
    // comparisons, but parseNumber has already refused it.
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
bool parseTextAndWait(const std::string& args, const std::string& what, std::string* text, double* seconds,
                      std::string* reason) {
    // For "Sign in 5" the cut is the blank before the 5, giving the text "Sign in" and 5 seconds.
    // A single word has no blank to cut at and fails. The arguments must come trimmed: a blank at
    // the end would leave an empty last word, which is no number.
    const size_t cut = args.find_last_of(" \t");
    if (cut == std::string::npos || !parseNumber(args.substr(cut + 1), seconds)) {
        *reason = "expects " + what + " and seconds";
        return false;
    }
    if (!validWait(*seconds, reason)) return false;
    *text = trim(args.substr(0, cut));
    if (text->empty()) {
        *reason = "expects " + what + " and seconds";
        return false;
    }
    return true;
}

// "COUNT TEXT SECONDS": a whole count of at least one, then a text and a wait.
bool parseCountTextAndWait(const std::string& rest, ScriptArguments* args, std::string* reason) {
    // The count is cut off the front and the remainder left to the parser shared with the other
    // text waits: "2 Add to list 5" gives the count 2, the text "Add to list" and 5 seconds.
    const size_t cut = rest.find_first_of(" \t");
    double count = 0;
    if (cut == std::string::npos || !parseNumber(rest.substr(0, cut), &count) || count < 1 ||
        count != std::floor(count)) {
        *reason = "expects a count, a text and seconds";
        return false;
    }
    double seconds = 0;
    if (!parseTextAndWait(trim(rest.substr(cut + 1)), "a text", &args->text, &seconds, reason)) return false;
    // runWaitCount reads the numbers in this order, the count first. The other text waits have
    // their seconds at index 0.
    args->numbers = {count, seconds};
    return true;
}

bool parseUrl(const std::string& rest, ScriptArguments* args, std::string* reason) {
    // Blanks are refused because the rest of the line is taken as a single address; its form is
    // not checked here.
    if (rest.empty() || rest.find_first_of(" \t") != std::string::npos) {
        *reason = "expects one URL";
        return false;
    }
    args->text = rest;
    return true;
}

bool parseKey(const std::string& rest, ScriptArguments* args, std::string* reason) {
    if (rest != "return" && rest != "escape") {
        *reason = rest.empty() ? "expects a key (return, escape)" : "unknown key: " + rest + " (return, escape)";
        return false;
    }
    args->text = rest;
    return true;
}

// A failed wait's reason: what did not come and after how long.
bool waitFailed(const std::string& what, double seconds, std::string* reason) {
    // The text passed in ends with a blank, as the number follows directly: "not shown after " and
    // 5 give "not shown after 5 s". The result is false in every case, so that a caller can return
    // it as its own.
    std::ostringstream s;
    s << what << seconds << " s";
    *reason = s.str();
    return false;
}

// Whether some file or folder matches the shell pattern (*, ? and [...]).
bool fileMatches(const std::string& pattern) {
    // Starting zeroed, the structure can be given to globfree even when glob failed. No match and
    // an error in reading both give a nonzero rc and count as no file. Sorting is left out since
    // only the existence of a match matters.
    glob_t found{};
    const int rc = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
    const bool any = rc == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

// The point of numbers i and i + 1, which must lie on the window.
bool pointOnWindow(const ScriptArguments& args, size_t i, const HeadlessHost& host, Point* point, std::string* reason) {
    *point = {args.numbers[i], args.numbers[i + 1]};
    if (!host.window()->bounds().contains(*point)) {
        *reason = "point outside the window";
        return false;
    }
    return true;
}

// The parser paired with this action in the table has already made sure that both numbers are
// there; pointOnWindow indexes them without a check. The other actions rely on their table entry
// in the same way.
bool runTap(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    Point p;
    if (!pointOnWindow(args, 0, host, &p, reason)) return false;
    host.tap(p);
    return true;
}

bool runDrag(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    Point from, to;
    if (!pointOnWindow(args, 0, host, &from, reason) || !pointOnWindow(args, 2, host, &to, reason)) return false;
    const double speed = args.numbers[4];
    if (speed < 0) {
        *reason = "velocity must not be negative";
        return false;
    }
    Point d{to.x - from.x, to.y - from.y};
    // A drag of 50 points allows at most 3000 points per second, which is 50 points in a sixtieth
    // of a second. The 1e-9 below keeps rounding from refusing a speed exactly at that limit.
    double length = std::hypot(d.x, d.y);
    // The finger lifts during its last frame of 1/60 s, which cannot be
    // longer than the whole drag.
    if (speed / 60 > length + 1e-9) {
        *reason = "velocity too high for the distance (at most 60 times it)";
        return false;
    }
    // Gives the drag's direction the length of the speed: from (0, 0) to (30, 40) the length is
    // 50, so 100 points per second become (60, 80). A drag of no length has no direction to divide
    // by and gets a zero velocity.
    Point velocity = length > 0 ? Point{d.x / length * speed, d.y / length * speed} : Point{};
    host.dragBy(from, d, velocity);
    return true;
}

bool runPress(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    Point p;
    // Everything is checked before the finger goes down, so a refused line leaves no touch behind.
    if (!pointOnWindow(args, 0, host, &p, reason) || !validWait(args.numbers[2], reason)) return false;
    host.touchDown(p);
    // The loop runs between the two touches so that timers fire while the finger is held.
    HeadlessHost::runFor(args.numbers[2]);
    host.touchUp(p);
    return true;
}

bool runWheel(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    Point p;
    if (!pointOnWindow(args, 0, host, &p, reason)) return false;
    if (!host.wheel(p, {0, args.numbers[2]})) {
        *reason = "nothing there pinches or scrolls that way";
        return false;
    }
    return true;
}

// The nearest list under the point that scrolls up and down (a row of
// pictures that scrolls sideways is passed over).
std::shared_ptr<ScrollView> verticalListAt(Window& window, Point p) {
    // Climbs from the view hit through its superviews. Content no wider than the bounds, give or
    // take half a point for rounding, marks a vertical list: 320 in 320 passes, while a row 900
    // wide in 320 does not and the climb goes on to the list around it. The height is not looked
    // at, so a list whose content fits entirely is returned too.
    for (auto v = window.hitTest(p, nullptr); v; v = v->superview()) {
        auto scroll = std::dynamic_pointer_cast<ScrollView>(v);
        if (scroll && scroll->contentSize().width <= scroll->bounds().width() + 0.5) return scroll;
    }
    return nullptr;
}

bool runScrollEnd(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    Point p;
    const double seconds = args.numbers[2];
    if (!pointOnWindow(args, 0, host, &p, reason) || !validWait(seconds, reason)) return false;
    auto list = verticalListAt(*host.window(), p);
    if (!list) {
        *reason = "nothing scrolls there";
        return false;
    }
    // The finger pulls the content up from the point towards the top of
    // the window, as far as is left, until the list stays at its end
    // (a page it loads on reaching the end shows and is scrolled too).
    const double deadline = RunLoop::main().now() + seconds;
    // How far the offset is from the end: content 2000 high with a bottom inset of 50 in bounds
    // 500 high ends at offset 1550, so at offset 1400 there are 150 points left. It is worked out
    // anew at each call because the content may grow, and is negative when the content is shorter
    // than the bounds.
    auto left = [&] {
        const double end = list->contentSize().height + list->contentInset().bottom - list->bounds().height();
        return end - list->contentOffset().y;
    };
    // The longest pull that keeps the finger on the window, one point short of its top: from y 400
    // in a window starting at 0 it is 399.
    const double reach = p.y - host.window()->bounds().minY() - 1;
    while (true) {
        // At the end, the content gets up to half a second to change its height, and the end
        // counts only if nothing is left to scroll after that. This comes before the deadline
        // test, so a list already at its end succeeds even with 0 seconds.
        if (left() <= 0.5) {
            const double height = list->contentSize().height;
            HeadlessHost::runUntil([&] { return list->contentSize().height != height; }, 0.5);
            if (left() <= 0.5) return true;
        }
        // No reason is given here because runLines puts its own in place once the waits are ended.
        if (HeadlessHost::waitsEnded()) return false;
        // The deadline is looked at once per round, between pulls. A point with less than one
        // point of reach could never scroll the list, so it fails at once instead of repeating
        // empty drags until time is up.
        if (RunLoop::main().now() >= deadline || reach < 1) return waitFailed("not at the end after ", seconds, reason);
        // A finger that moves less than a pan's threshold scrolls
        // nothing: what little is left is reached by pulling the
        // content down first and then up over both.
        if (left() < PanGestureRecognizer::kHysteresis + 1 && reach >= 3 * PanGestureRecognizer::kHysteresis) {
            // The condition on reach makes sure that the pull up that follows has room for more
            // than this pull down, all within the window.
            host.dragBy(p, {0, 2 * PanGestureRecognizer::kHysteresis});
            host.runUntilAtRest(std::max(0.0, deadline - RunLoop::main().now()));
        }
        // What is left is measured again here, so that a pull down just made is included. With
        // 1000 points left and a reach of 399, one drag covers 399 at most and the loop comes
        // round for the remainder.
        host.dragBy(p, {0, -std::min(left(), reach)});
        // The list must be at rest before its offset is read again. The remaining time is held at
        // zero or above, since the drag itself may have used it up.
        host.runUntilAtRest(std::max(0.0, deadline - RunLoop::main().now()));
    }
}

bool runUrl(const ScriptArguments& args, HeadlessHost&, std::string*) {
    // Whether the application takes it is its own business.
    ApplicationLifecycle::openURL(args.text, "");
    HeadlessHost::runFor(0);
    return true;
}

// Tries four targets in turn: a view showing the text that takes the touch at its own centre, a
// text input under the text, a control the text is the caption of, and last the view itself. The
// input has to come before the caption, since a placeholder may also lie beneath an image-only
// button.
bool runTapText(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    Window& window = *host.window();
    // Views showing the text or labelled with it for accessibility. The
    // last one drawn whose centre is on the window is the front-most;
    // among several, one that takes the touch at its centre wins.
    std::shared_ptr<View> target;
    std::shared_ptr<View> touchable;
    for (const auto& v : host.visibleViews()) {
        if (!showsText(*v, args.text)) continue;
        Rect b = v->bounds();
        // Only the centre counts: a view with just an edge on the window is passed over, because
        // the tap would land outside.
        Point c = v->toWindow({b.midX(), b.midY()});
        if (!window.bounds().contains(c)) continue;
        // Each match overwrites the one before, which leaves the last one drawn. Views with
        // interaction turned off are recorded here too, as a caption or a placeholder may be such
        // a view and the steps after the loop need it.
        target = v;
        if (!v->isUserInteractionEnabled()) continue;
        // The touch may land on a subview, such as the label inside a button, and still counts as
        // this view's. If something else covers the centre, the hit lies outside this view and the
        // view does not become touchable.
        auto hit = window.hitTest(c, nullptr);
        if (hit && (hit == v || hit->isDescendantOf(v.get()))) touchable = v;
    }
    if (!target) {
        *reason = "no visible view shows this text";
        return false;
    }
    if (touchable) {
        host.tap(*touchable);
        return true;
    }
    // A placeholder lying on a text input (the comment bar's "write a
    // comment"): a touch there reaches the input, which takes the keyboard;
    // the image-only button just above the field is not what is meant.
    {
        const Rect b = target->bounds();
        auto hit = window.hitTest(target->toWindow({b.midX(), b.midY()}), nullptr);
        if (hit && hit->canBecomeFirstResponder()) {
            host.tap(*target);
            return true;
        }
    }
    // A caption beneath an image-only button: a touch on the caption
    // reaches nothing that acts on it, so the button is what is meant.
    if (auto control = scriptviews::captionControl(host, *target)) {
        // A control that takes no touches makes the line fail, so that the script does not go on
        // as if the button had acted.
        if (!scriptviews::controlTakesTouches(window, control)) {
            *reason = "the control of this caption takes no touches";
            return false;
        }
        host.tap(*control);
        return true;
    }
    if (!host.tap(*target)) {
        *reason = "no visible view shows this text";
        return false;
    }
    return true;
}

bool runKey(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    if (args.text == "escape") {
        if (!host.pressEscape()) {
            *reason = "nothing in front can be left";
            return false;
        }
        return true;
    }
    // parseKey lets through only "return" and "escape", so what remains is return. A key added
    // there without a branch here would press return.
    if (!host.pressReturn()) {
        *reason = "nothing has the keyboard";
        return false;
    }
    return true;
}

bool runType(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    // The text as written after the command word, inner spaces kept.
    if (!host.typeText(args.text)) {
        *reason = "nothing has the keyboard";
        return false;
    }
    return true;
}

bool runWait(const ScriptArguments& args, HeadlessHost&, std::string* reason) {
    // numbers(1) checks no range, so the wait is checked here before the loop runs. Waits that
    // carry a text were already checked by their parser.
    if (!validWait(args.numbers[0], reason)) return false;
    HeadlessHost::runFor(args.numbers[0]);
    return true;
}

// wait-text (wanted) and wait-no-text.
bool waitForText(const ScriptArguments& args, HeadlessHost& host, bool wanted, std::string* reason) {
    const double seconds = args.numbers[0];
    const bool reached = HeadlessHost::runUntil(
        [&] {
            // One search serves both commands, over the views visible at each check. A match
            // answers wanted and no match answers its opposite: for wait-no-text a single match
            // gives false and the wait goes on, until a search finds none and gives true.
            for (const auto& v : host.visibleViews())
                if (showsText(*v, args.text)) return wanted;
            return !wanted;
        },
        seconds);
    if (!reached) return waitFailed(wanted ? "not shown after " : "still shown after ", seconds, reason);
    return true;
}

bool runWaitCount(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    const double count = args.numbers[0], seconds = args.numbers[1];
    bool reached = HeadlessHost::runUntil(
        [&] {
            // A button and the title label inside it are one.
            std::vector<const View*> shown;
            // This relies on a view coming before its subviews in the list: a button is already in
            // shown when its title arrives, and the title is then skipped as its descendant. A
            // button "Play" with its title and a separate label "Play" count as two.
            for (const auto& v : host.visibleViews()) {
                if (!showsText(*v, args.text)) continue;
                if (std::none_of(shown.begin(), shown.end(), [&](const View* o) { return v->isDescendantOf(o); }))
                    shown.push_back(v.get());
            }
            return static_cast<double>(shown.size()) >= count;
        },
        seconds);
    if (!reached) {
        // A stream writes the double 3 as "3", where std::to_string would give "3.000000".
        std::ostringstream s;
        s << "fewer than " << count << " shown after ";
        return waitFailed(s.str(), seconds, reason);
    }
    return true;
}

bool runWaitStill(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    if (!validWait(args.numbers[0], reason)) return false;
    if (!host.runUntilAtRest(args.numbers[0])) return waitFailed("still moving after ", args.numbers[0], reason);
    return true;
}

bool runWaitEnabled(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    const double seconds = args.numbers[0];
    auto& window = *host.window();
    // The text is looked up anew at each check, so the wait also covers a view that appears only
    // later or takes the place of another.
    if (!HeadlessHost::runUntil([&] { return scriptviews::frontMostTakesTouches(host, window, args.text); }, seconds))
        return waitFailed("not taking touches after ", seconds, reason);
    return true;
}

// wait-file (present) and wait-no-file.
bool waitForFile(const ScriptArguments& args, bool present, std::string* reason) {
    const double seconds = args.numbers[0];
    // The pattern is expanded again at each check. It may hold blanks, since the parser takes only
    // the last word as the seconds.
    if (!HeadlessHost::runUntil([&] { return fileMatches(args.text) == present; }, seconds))
        return waitFailed(present ? "no file matches after " : "a file still matches after ", seconds, reason);
    return true;
}

bool runSnapshot(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    std::string why;
    // The host may fail without saying why; the general text then keeps the script's message from
    // ending in nothing.
    if (!host.snapshot(args.text, &why)) {
        *reason = why.empty() ? "cannot write the snapshot" : why;
        return false;
    }
    return true;
}

bool runDump(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    const Json list = scriptviews::visibleViewsJson(host.window());
    std::string bytes;
    try {
        bytes = list.dump(2);
    } catch (const std::exception& e) {
        // A text that is not valid UTF-8 cannot go into JSON.
        *reason = std::string("cannot write the views: ") + e.what();
        return false;
    }
    bytes += '\n';
    if (!FileManager::writeFileAtomically(args.text, bytes)) {
        *reason = "cannot write " + args.text;
        return false;
    }
    return true;
}

// One entry of the built-in table.
ScriptCommand entry(std::string word, std::string arguments, std::string help, ScriptCommand::Parser parse,
                    ScriptCommand::Action run, bool actsAtOnce = false) {
    // The inner braces make a list with a single usage form. A command with several forms, such as
    // key, is written out in the table instead.
    return {std::move(word), {{std::move(arguments), std::move(help)}}, std::move(parse), std::move(run), actsAtOnce};
}

// The table is built on the first call and not changed afterwards, so it can be read without a
// lock and builtIn can return pointers into it.
const std::vector<ScriptCommand>& builtIns() {
    using R = ScriptRunner;
    // runLines reads this flag when it reports times: the running time of a command marked so is
    // weighed against the loop's longest step. The waits go without it, since they spend their
    // time in the loop and would otherwise look like one long hold.
    constexpr bool kAtOnce = true;
    static const auto* table = new std::vector<ScriptCommand>{
        // lives until the process ends
        entry("tap", "X Y", "a tap at window points", R::numbers(2), runTap, kAtOnce),
        entry("drag", "X1 Y1 X2 Y2 VELOCITY", "a drag released at VELOCITY points per second", R::numbers(5), runDrag),
        entry("press", "X Y SECONDS", "a touch held that long at window points", R::numbers(3), runPress),
        entry("wheel", "X Y NOTCHES",
              "the mouse wheel turned at window points (> 0: away from the person): a pinch where one can begin, "
              "else a scroll; fails when nothing moves",
              R::numbers(3), runWheel),
        entry("scroll-end", "X Y SECONDS",
              "drags the list under the point (window points) up until it stays at its end, a page it loads there "
              "included, at most SECONDS",
              R::numbers(3), runScrollEnd),
        entry("url", "URL", "an open-URL event from another application", parseUrl, runUrl, kAtOnce),
        entry("tap-text", "TEXT",
              "taps the front-most visible view showing TEXT (or labelled with it for accessibility); a caption "
              "beneath an image-only control taps that control, and fails when it is disabled",
              R::text("expects a text"), runTapText, kAtOnce),
        entry("type", "TEXT", "types into the first responder", R::text("expects a text"), runType, kAtOnce),
        {"key",
         {{"return", "presses the return key of the first responder's keyboard (submits a search)"},
          {"escape",
           "presses Escape: leaves what is in front as its back, close or cancel button would; fails when "
           "nothing can be left"}},
         parseKey,
         runKey,
         kAtOnce},
        entry("wait", "SECONDS", "runs the loop that long", R::numbers(1), runWait),
        entry("wait-text", "TEXT SECONDS",
              "runs the loop until a visible view shows TEXT (or is labelled with it), at most SECONDS",
              R::textAndSeconds(),
              [](const ScriptArguments& a, HeadlessHost& h, std::string* r) { return waitForText(a, h, true, r); }),
        entry("wait-no-text", "TEXT SECONDS", "runs the loop until no visible view shows TEXT, at most SECONDS",
              R::textAndSeconds(),
              [](const ScriptArguments& a, HeadlessHost& h, std::string* r) { return waitForText(a, h, false, r); }),
        entry("wait-count", "COUNT TEXT SECONDS",
              "runs the loop until at least COUNT visible views show TEXT (or are labelled with it; a button and "
              "its title count once), at most SECONDS",
              parseCountTextAndWait, runWaitCount),
        entry("wait-still", "SECONDS",
              "runs the loop until nothing moves: no scroll view glides or bounces and no animation that ends runs "
              "(a screen sliding in) and no screen is being presented or dismissed, at most SECONDS",
              R::numbers(1), runWaitStill),
        entry("wait-enabled", "TEXT SECONDS",
              "runs the loop until the front-most view showing TEXT takes touches, at most SECONDS",
              R::textAndSeconds(), runWaitEnabled),
        entry("wait-file", "PATTERN SECONDS",
              "runs the loop until a file or folder matches PATTERN (a shell pattern: *, ? and [...]), at most "
              "SECONDS",
              R::textAndSeconds("a file pattern"),
              [](const ScriptArguments& a, HeadlessHost&, std::string* r) { return waitForFile(a, true, r); }),
        entry("wait-no-file", "PATTERN SECONDS", "runs the loop until none matches, at most SECONDS",
              R::textAndSeconds("a file pattern"),
              [](const ScriptArguments& a, HeadlessHost&, std::string* r) { return waitForFile(a, false, r); }),
        entry("snapshot", "FILE", "draws the window to a PNG", R::text("expects a file"), runSnapshot, kAtOnce),
        entry("dump", "FILE",
              "writes the visible views as a JSON array, in drawing order: class, frame, clipFrame (what its "
              "clipping ancestors let it draw on), text, selected, enabled, backgroundColor when set, "
              "accessibilityLabel when set, image (true) for a button showing an image or a background image, "
              "pressable (true) for a control, a selectable row or cell or a view that answers a tap, with its "
              "accessibleName (its accessibility label, else the texts it and its subviews show); for a label, "
              "text field or text view also textFrame (where its characters lie), textColors (the inks they are "
              "drawn in), fontSize, and textShadow with textShadowRadius and textShadowOffset (the shadow along "
              "them), colours with their alpha as drawn",
              R::text("expects a file"), runDump, kAtOnce),
    };
    return *table;
}

const ScriptCommand* builtIn(const std::string& word) {
    const auto& table = builtIns();
    auto it = std::find_if(table.begin(), table.end(), [&](const ScriptCommand& c) { return c.word == word; });
    return it == table.end() ? nullptr : &*it;
}

// Made on first use and not destroyed, so commands can be registered from static initialisers in
// other source files, whatever order these run in, and the mutex is still there while the process
// ends.
std::mutex& addedMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Whoever uses the reference must hold addedMutex for as long as it is in use, because an addition
// may move the entries.
std::vector<ScriptCommand>& added() {
    static auto* table = new std::vector<ScriptCommand>();  // lives until the process ends
    return *table;
}

// The command of the word: a built-in one, else one the application added.
std::optional<ScriptCommand> findCommand(const std::string& word) {
    if (const ScriptCommand* command = builtIn(word)) return *command;
    // The command is returned as a copy and the lock ends with this function. The action therefore
    // runs unlocked, may register commands itself, and stays whole even if its entry is replaced
    // meanwhile.
    std::lock_guard<std::mutex> lock(addedMutex());
    for (const auto& command : added())
        if (command.word == word) return command;
    return std::nullopt;
}

}  // namespace

ScriptCommand::Parser ScriptRunner::numbers(size_t count) {
    // The count is captured by value because the parser outlives this call.
    return [count](const std::string& rest, ScriptArguments* args, std::string* reason) {
        auto w = words(rest);
        if (w.size() != count) {
            *reason = "expects " + std::to_string(count) + (count == 1 ? " number" : " numbers");
            return false;
        }
        // Numbers are added one by one, so a bad word can leave some behind; runCommand then skips
        // the action and drops the arguments. For a count of 2, "10 20" gives {10, 20}, "10 x"
        // fails at the x, and "10 20 30" fails before any word is parsed.
        args->numbers.clear();
        for (const auto& s : w) {
            double v = 0;
            if (!parseNumber(s, &v)) {
                *reason = "not a number: " + s;
                return false;
            }
            args->numbers.push_back(v);
        }
        return true;
    };
}

ScriptCommand::Parser ScriptRunner::text(const std::string& whenEmpty) {
    return [whenEmpty](const std::string& rest, ScriptArguments* args, std::string* reason) {
        if (rest.empty()) {
            *reason = whenEmpty;
            return false;
        }
        // splitCommand has trimmed the ends, so blanks inside the text are kept but it cannot
        // begin or end with one.
        args->text = rest;
        return true;
    };
}

ScriptCommand::Parser ScriptRunner::textAndSeconds(const std::string& what) {
    // The description goes into the message: "a file pattern" gives "expects a file pattern and
    // seconds". On success the text lies in text and the wait is the only number.
    return [what](const std::string& rest, ScriptArguments* args, std::string* reason) {
        double seconds = 0;
        if (!parseTextAndWait(rest, what, &args->text, &seconds, reason)) return false;
        args->numbers = {seconds};
        return true;
    };
}

void ScriptRunner::registerCommand(ScriptCommand command) {
    // A built-in word cannot be taken over: the addition is dropped without a sign to the caller.
    // An added word registered again replaces its entry in place and keeps its position in the
    // list.
    if (builtIn(command.word)) return;
    std::lock_guard<std::mutex> lock(addedMutex());
    auto& table = added();
    auto it = std::find_if(table.begin(), table.end(), [&](const ScriptCommand& c) { return c.word == command.word; });
    if (it != table.end()) *it = std::move(command);
    else table.push_back(std::move(command));
}

std::vector<ScriptCommand> ScriptRunner::builtInCommands() { return builtIns(); }

std::vector<ScriptCommand> ScriptRunner::addedCommands() {
    std::lock_guard<std::mutex> lock(addedMutex());
    // The copy is made before the lock is let go, so the caller can walk it freely while others
    // register commands.
    return added();
}

std::string ScriptRunner::help(const std::vector<ScriptCommand>& commands) {
    constexpr size_t kColumn = 31, kWidth = 77;
    std::string out;
    for (const auto& command : commands) {
        for (const auto& form : command.forms) {
            std::string line = "  " + command.word + (form.arguments.empty() ? "" : " " + form.arguments);
            // Pads up to the column where the help starts: "  tap X Y" is 9 characters long and
            // gets 22 blanks. A head of 31 characters or more gets a single blank, and its help
            // starts further right.
            line.append(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
            bool fresh = true;  // no word on the line yet: the next one goes there however long
            std::istringstream in(form.help);
            for (std::string word; in >> word; fresh = false) {
                // The 1 stands for the blank before the word: a line of 70 characters still takes
                // a word of 6, making 77, while one of 7 moves to a new line indented to the help
                // column.
                if (!fresh && line.size() + 1 + word.size() > kWidth) {
                    out += line + '\n';
                    line = std::string(kColumn, ' ') + word;
                } else {
                    line += (fresh ? "" : " ") + word;
                }
            }
            out += line + '\n';
        }
    }
    return out;
}

// The host is given window_, since the parameter is empty once moved from. Members are initialised
// in the order they are declared, so window_ must stay declared ahead of host_.
ScriptRunner::ScriptRunner(std::shared_ptr<Window> window)
    : window_(std::move(window)), host_(std::make_unique<HeadlessHost>(window_)) {}

// Defined where HeadlessHost's full definition is known, which unique_ptr needs to delete it.
ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::runFile(const std::string& path, std::string* error) {
    // Binary mode passes line ends through as they are; the carriage return left by a CRLF file
    // goes with the trim in runLines.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // getline stops the same way at the end of the file and on a read error, and bad() tells the
    // two apart. As no command has run yet, a script cut short by such an error is not carried out
    // in part.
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
    // The wall clock serves only for the printed stamps. Durations are taken from steady_clock,
    // which does not jump when the system's time is set.
    auto wallClock = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    if (stamp) std::fprintf(stderr, "script: %.3f start\n", wallClock());
    // What start-up left queued runs before the first command.
    RunLoop::main().drain();
    // The result is thrown away so that work done during start-up is not charged to the first
    // line.
    if (stamp) takeRunLoopStepTimes();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = trim(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        std::string reason;
        const auto began = std::chrono::steady_clock::now();
        // The waits were ended (the process is asked to end): the script
        // stops at the line it was at, or before the next.
        const bool ran = !HeadlessHost::waitsEnded() && runCommand(line, &reason);
        // Asked again after the command, since the waits may have been ended while it ran. Whether
        // it then returned true or failed with a reason of its own, the script reports that it was
        // stopped.
        if (HeadlessHost::waitsEnded()) reason = kStoppedReason;
        if (!ran || HeadlessHost::waitsEnded()) {
            if (error) *error = "line " + std::to_string(i + 1) + ": " + line + ": " + reason;
            return false;
        }
        if (stamp) {
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            const RunLoopStepTimes steps = takeRunLoopStepTimes();
            double longest = steps.longest;
            const auto command = findCommand(splitCommand(line).first);
            // Subtracting the loop's steps leaves the command's own work: a tap that took 30 ms,
            // 10 of them in loop steps, held the thread for 20 ms itself. The larger of this and
            // the longest step is printed.
            if (command && command->actsAtOnce) longest = std::max(longest, took - steps.total);
            std::fprintf(stderr, "script: %.3f line %zu done: %s (longest step %.1f ms)\n", wallClock(), i + 1,
                         line.c_str(), longest * 1000);
        }
    }
    if (error) error->clear();
    return true;
}

bool ScriptRunner::runCommand(const std::string& line, std::string* reason) {
    auto [word, rest] = splitCommand(line);
    // The actions dereference the host's window without a check, so a runner without one refuses
    // every command here.
    if (!window_) {
        *reason = "no window";
        return false;
    }
    auto command = findCommand(word);
    if (!command) {
        *reason = "unknown command";
        return false;
    }
    ScriptArguments args;
    // The action runs only if parsing succeeded, so it does not see half-filled arguments. They
    // are new for each line and nothing carries over. Both steps write the reason without a null
    // check, so the caller must pass a string.
    return command->parse(rest, &args, reason) && command->run(args, *host_, reason);
}

}  // namespace qv
