/*
 * Drives the application from script lines by doing what a user would do: tapping, typing and
 * waiting for the screen to answer. Each command is a parser, which checks the line and fills
 * ScriptArguments, and a handler, which relies on that check and reports failure through the
 * reason string. The login ways share openChooser and tapEntry, then part into the phone screen,
 * the web pages or a plain wait for the login state. The waits poll a condition while the loop
 * runs and give up at a bound, so a handler looks at the state again afterwards to tell success
 * from timeout.
 */
#include "app/root/ScriptCommands.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/accounts/LoginAlertView.h"
#include "app/accounts/LoginEngine.h"
#include "app/accounts/LoginPhoneView.h"
#include "app/accounts/LoginPhoneViewController.h"
#include "app/accounts/QVLoginObject.h"
#include "app/capture/QVRecorderViewController.h"
#include "app/core/AppSetting.h"
#include "app/engine/LEAnimeEngine.h"
#include "app/messenger/LoginViewController.h"
#include "app/root/NetworkScriptCommand.h"
#include "platform/gl/GLContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace qv {
namespace {

// How long a step may take: a reply of the service, a screen coming up.
constexpr double kStepBound = 20;
// Typed by phoneLogin when the line gives a number without a code.
constexpr const char* kStandInCode = "123456";

// Splits on runs of whitespace, so "  a   b " gives two words and a blank line gives an empty
// list, which the parsers refuse.
std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Quotes the toast now on screen for a failure reason, or falls back to the given words when there
// is none or it is empty.
std::string toastOr(const HeadlessHost& host, const std::string& otherwise) {
    auto toast = host.shownToast();
    return toast && !toast->empty() ? "\"" + *toast + "\" shown" : otherwise;
}

// Opens the chooser from the top screen and waits for its fade-in.
bool openChooser(HeadlessHost& host, std::string* reason) {
    auto& gate = LoginEngine::shareInstance();
    gate.showLoginAlertFrom(host.topViewController(), nullptr);
    // The flag is polled because the chooser need not be up when the call above returns.
    if (!HeadlessHost::runUntil([&] { return gate.isLoginAlertShown(); }, kStepBound)) {
        *reason = "the login chooser did not show";
        return false;
    }
    // The flag can be set while the chooser is still fading in, so the length of the fade is
    // waited out before anything is tapped.
    HeadlessHost::runFor(LoginEngine::kFadeDuration);
    return true;
}

// Taps one entry of the chooser, which openChooser must have brought up first, since popView is
// used without a check. The index is the entry's position among the chooser's buttons; a position
// past the end or a hidden button fails with the entry's name in the reason.
bool tapEntry(HeadlessHost& host, int index, const char* name, std::string* reason) {
    auto popView = LoginEngine::shareInstance().popView();
    const auto& buttons = popView->marrayButtons();
    if (index >= static_cast<int>(buttons.size()) || buttons[index]->isHidden()) {
        *reason = std::string("the chooser shows no ") + name + " entry";
        return false;
    }
    if (!host.tap(*buttons[index])) {
        *reason = std::string("cannot tap the ") + name + " entry";
        return false;
    }
    return true;
}

// Focuses the field with a tap, then types. The focus is checked in between so that the text
// cannot go to another field; a failure of any of the three steps gives the same reason, naming
// the field by its placeholder.
bool typeInto(HeadlessHost& host, TextField& field, const std::string& text, std::string* reason) {
    if (!host.tap(field) || !field.isFirstResponder() || !host.typeText(text)) {
        *reason = "cannot type into the field \"" + field.placeholder() + "\"";
        return false;
    }
    return true;
}

// Signs in through the phone screen in a fixed order: chooser, phone entry, number, code request,
// code, login button. Each step depends on the one before, and the first that fails ends the
// command with its own reason.
bool phoneLogin(HeadlessHost& host, const std::string& number, const std::string& code, std::string* reason) {
    if (!openChooser(host, reason) || !tapEntry(host, LoginAlertView::kEntryPhone, "phone", reason)) return false;
    std::shared_ptr<LoginPhoneViewController> screen;
    const bool shown = HeadlessHost::runUntil(
        [&] {
            // Looked up anew on every poll, so screen ends up null if another controller is on top
            // when the time runs out.
            screen = std::dynamic_pointer_cast<LoginPhoneViewController>(host.topViewController());
            // The screen's stack has finished coming up, as a user would wait.
            auto stack = screen ? screen->navigationController() : nullptr;
            return stack && !stack->isBeingPresented() && screen->loginView() && screen->loginView()->window();
        },
        kStepBound);
    if (!shown) {
        *reason = "the phone login screen did not appear";
        return false;
    }
    auto view = screen->loginView();
    if (!typeInto(host, *view->fieldPhone(), number, reason)) return false;
    // Checked after the number is typed, so a number that leaves the button disabled fails here at
    // once instead of after a wait of up to 20 seconds for an answer.
    if (!view->buttonPasswordView()->isEnabled()) {
        *reason = "the code button stays disabled for \"" + number + "\"";
        return false;
    }
    host.tap(*view->buttonPasswordView());
    // Until the countdown starts or the answer shows as a toast (it fades
    // after a while, so it is read while it shows).
    std::string answer;
    // The result is not used: the view's type, read below, decides whether a code was sent, and
    // the toast only supplies the words of the reason.
    HeadlessHost::runUntil(
        [&] {
            auto toast = host.shownToast();
            // The progress toast is no answer, so it is passed over and the wait goes on.
            if (toast && *toast != LoginPhoneView::kSending) answer = *toast;
            return view->type() == LoginPhoneView::kTypeCounting || !answer.empty();
        },
        kStepBound);
    if (view->type() != LoginPhoneView::kTypeCounting) {
        *reason = "no code was sent: " + (answer.empty() ? std::string("no answer") : "\"" + answer + "\" shown");
        return false;
    }
    if (!typeInto(host, *view->fieldPassword(), code, reason)) return false;
    if (!view->buttonLoginView()->isEnabled()) {
        *reason = "the login button stays disabled";
        return false;
    }
    host.tap(*view->buttonLoginView());
    // From here on only a weak reference is kept, so that this function does not hold the screen
    // in memory while waiting for it to go away.
    std::weak_ptr<LoginPhoneViewController> weak = screen;
    screen.reset();
    std::string refusal;
    const bool done = HeadlessHost::runUntil(
        [&] {
            auto toast = host.shownToast();
            // These three toasts belong to a login that is going well, and the one about the sent
            // code may still be showing from the step before. Whatever else appears is taken as a
            // refusal.
            if (toast && *toast != LoginPhoneView::kLoggingIn && *toast != LoginPhoneView::kSent &&
                *toast != LoginPhoneView::kLoginSucceed) {
                refusal = *toast;
            }
            auto s = weak.lock();
            // Being logged in is not enough: the phone screen must also be gone or out of its
            // window, so that the next command does not meet it still on top. A refusal ends the
            // wait at once.
            return (AppSetting::isLogin() && (!s || !s->view()->window())) || !refusal.empty();
        },
        kStepBound);
    // A refusal also ends the wait with done set, so both have to be tested.
    if (!done || !refusal.empty()) {
        *reason = "no login: " + (refusal.empty() ? std::string("no answer") : "\"" + refusal + "\" shown");
        return false;
    }
    return true;
}

// Serves the entries that need no screen of ours after the tap: it picks the entry and waits for
// the login state to change.
bool otherLogin(HeadlessHost& host, int index, const char* name, std::string* reason) {
    if (!openChooser(host, reason) || !tapEntry(host, index, name, reason)) return false;
    // Until the login, or the failure toast (read while it shows).
    std::string refusal;
    HeadlessHost::runUntil(
        [&] {
            auto toast = host.shownToast();
            // Only the failure toast counts as a refusal here; other toasts let the wait go on. If
            // time runs out without it, toastOr reports whatever is showing then.
            if (toast && *toast == QVLoginObject::kLoginFailed) refusal = *toast;
            return AppSetting::isLogin() || !refusal.empty();
        },
        kStepBound);
    // The login state has the last word, so a failure toast does not undo a login that is in place
    // by now.
    if (!AppSetting::isLogin()) {
        *reason = std::string("no login through the ") + name +
                  " way: " + (refusal.empty() ? toastOr(host, "nothing answered") : "\"" + refusal + "\" shown");
        return false;
    }
    return true;
}

// Without the messenger application the chooser's messenger entry opens the
// web login: the page's sign-in, then the confirmation, as a user would tap.
// Each step waits for a page of its own: a tap sends the form on the next
// turn of the loop, so until then the page just pressed still shows.
bool webPageStep(HeadlessHost& host, const std::shared_ptr<LoginViewController>& screen, const char* step,
                 std::string* pressed, std::string* reason) {
    // Both are filled by the poll below, so after a successful wait they describe the very button
    // and page that met the condition.
    std::shared_ptr<Button> button;
    std::string page;
    const bool shown = HeadlessHost::runUntil(
        [&] {
            auto web = screen->webView();
            if (!web || web->isLoading()) return false;
            // Laid out first: a layout pass draws the page's buttons anew,
            // and a button taken before it is no longer on screen.
            if (auto window = host.window()) window->layoutIfNeeded();
            // A page that has finished loading may still offer no form button; the wait goes on
            // until one is there, and the first is taken.
            if (web->formButtons().empty()) return false;
            button = web->formButtons()[0];
            if (!button->window()) return false;
            // The address and the button's title together identify a step, so two pages at one
            // address still differ if their buttons read differently. The line break keeps the key
            // from being empty, so the empty value passed for the first step matches no page.
            page = web->request().url + "\n" + button->currentTitle().value_or("");
            return page != *pressed;
        },
        kStepBound);
    if (!shown || !host.tap(*button)) {
        *reason = std::string("the web login shows no ") + step + " button";
        return false;
    }
    *pressed = page;
    return true;
}

// Signs in through the messenger entry. Either the login arrives directly or the web login comes
// up, and then its two pages are pressed in turn before the final wait for the login state.
bool messengerLogin(HeadlessHost& host, std::string* reason) {
    if (!openChooser(host, reason) || !tapEntry(host, LoginAlertView::kEntryQuelmo, "messenger", reason)) return false;
    std::shared_ptr<LoginViewController> page;
    HeadlessHost::runUntil(
        [&] {
            page = std::dynamic_pointer_cast<LoginViewController>(host.topViewController());
            // Page stays null when the login arrives without the web screen, and the two page
            // steps are then skipped. A page still sliding in is not ready to be tapped.
            return AppSetting::isLogin() || (page && !page->isBeingPresented());
        },
        kStepBound);
    // Carries the key of the page last pressed from one step to the next, which keeps the confirm
    // step from pressing the sign-in page a second time.
    std::string pressed;
    if (page && (!webPageStep(host, page, "sign-in", &pressed, reason) ||
                 !webPageStep(host, page, "confirm", &pressed, reason))) {
        return false;
    }
    // Released before the last wait, so that this function does not keep the web screen alive
    // while it closes.
    page.reset();
    if (!HeadlessHost::runUntil([] { return AppSetting::isLogin(); }, kStepBound)) {
        *reason = "no login through the messenger way: " + toastOr(host, "nothing answered");
        return false;
    }
    return true;
}

// The ways of the chooser other than the phone: the word, the entry and its name.
struct OtherWay {
    // What the script line says; name below is the wording used in failure reasons, and index the
    // position tapEntry looks up among the chooser's buttons.
    const char* word;
    int index;
    const char* name;
};
constexpr OtherWay kOtherWays[] = {{"messenger", LoginAlertView::kEntryQuelmo, "messenger"},
                                   {"wechat", LoginAlertView::kEntryWeixin, "WeChat"},
                                   {"qq", LoginAlertView::kEntryQQ, "QQ"},
                                   {"weibo", LoginAlertView::kEntryWeibo, "Weibo"}};

// Returns a pointer into the constant table, valid for the whole run, or null for a word that is
// no such way; loginCommand then takes the word as a phone number. The match is exact, so "WeChat"
// is not found.
const OtherWay* otherWay(const std::string& word) {
    for (const OtherWay& way : kOtherWays)
        if (word == way.word) return &way;
    return nullptr;
}

// "PHONE [CODE]", or one of the other ways alone.
bool parseLogin(const std::string& rest, ScriptArguments* args, std::string* reason) {
    // Only the count of words is checked: "wechat" alone passes, "wechat 1" is refused below, and
    // the number and code themselves are left for the login screen to judge.
    args->words = wordsOf(rest);
    if (args->words.empty() || args->words.size() > 2) {
        *reason = "expects a phone number (and a code), or messenger, wechat, qq or weibo";
        return false;
    }
    if (const OtherWay* way = otherWay(args->words[0]); way && args->words.size() != 1) {
        *reason = std::string("login ") + way->word + " takes nothing more";
        return false;
    }
    return true;
}

// Counts on parseLogin having left one or two words, since the first is read without a check.
bool loginCommand(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    const auto& words = args.words;
    if (const OtherWay* way = otherWay(words[0])) {
        // The messenger entry may lead through web pages that need taps of their own, so it does
        // not share otherLogin with the rest.
        if (way->index == LoginAlertView::kEntryQuelmo) return messengerLogin(host, reason);
        return otherLogin(host, way->index, way->name, reason);
    }
    return phoneLogin(host, words[0], words.size() == 2 ? words[1] : kStandInCode, reason);
}

// "SECONDS": one number from 0 to 3600.
bool parseSeconds(const std::string& rest, ScriptArguments* args, std::string* reason) {
    const auto words = wordsOf(rest);
    char* end = nullptr;
    // With any other count of words, end stays null; the count is tested first in the condition
    // below, so null is not dereferenced.
    const double seconds = words.size() == 1 ? std::strtod(words[0].c_str(), &end) : NAN;
    // The whole word must be a number: "2.5" passes, while "5s" leaves end at the "s" and is
    // refused. The range is written as a negated test so that NaN, which fails every comparison,
    // is refused too, along with -1 and 3601.
    if (words.size() != 1 || *end != '\0' || !(seconds >= 0 && seconds <= 3600)) {
        *reason = "expects seconds (0 to 3600)";
        return false;
    }
    // Read back as numbers[0] by both wait commands.
    args->numbers = {seconds};
    return true;
}

// Until the recording screen is on top and a press of its record button
// would begin recording at once.
bool waitCameraCommand(const ScriptArguments& args, HeadlessHost& host, std::string* reason) {
    const double seconds = args.numbers[0];
    std::shared_ptr<QVRecorderViewController> screen;
    const bool ready = HeadlessHost::runUntil(
        [&] {
            screen = std::dynamic_pointer_cast<QVRecorderViewController>(host.topViewController());
            auto stack = screen ? screen->navigationController() : nullptr;
            // A screen whose stack is still being presented does not count, even if it is already
            // in a window and its recorder is ready.
            return screen && screen->view()->window() && !(stack && stack->isBeingPresented()) &&
                   screen->readyToRecord();
        },
        seconds);
    if (!ready) {
        // Names the first condition that was missing at the last poll: no recording screen, then
        // no pictures arriving, and otherwise a button that is not ready.
        std::ostringstream s;
        if (!screen) s << "no recording screen on top after " << seconds << " s";
        else if (!screen->recorder() || !screen->recorder()->receivesVideo())
            s << "no pictures from the camera after " << seconds << " s";
        else s << "the record button takes no press after " << seconds << " s";
        *reason = s.str();
        return false;
    }
    // What a segment just written posted (its listing among the recorded
    // ones) is in before the next line.
    HeadlessHost::runFor(0);
    return true;
}

// Until the effects engine plays, the first picture of its play shown in
// the preview.
bool waitPreviewCommand(const ScriptArguments& args, HeadlessHost&, std::string* reason) {
    const double seconds = args.numbers[0];
    // A GL display that cannot start ends the wait at once: no preview plays.
    HeadlessHost::runUntil(
        [] { return LEAnimeEngine::sharedInstance().running() || !GLContext::displayFailure().empty(); }, seconds);
    LEAnimeEngine& engine = LEAnimeEngine::sharedInstance();
    // Asked again after the wait, whose result is not kept, because the wait also ends on a
    // display failure. A play that is running counts as success whatever ended it.
    if (engine.running()) return true;
    // When the engine knows why GL failed, that is reported in place of the elapsed time.
    const std::string failure = engine.glFailure();
    std::ostringstream s;
    if (!failure.empty()) s << "no preview can play: " << failure;
    else s << "no preview playing after " << seconds << " s";
    *reason = s.str();
    return false;
}

}  // namespace

// Pairs each command's name and help text with its parser and handler. Both wait commands share
// parseSeconds, so they accept the same range.
void registerScriptCommands() {
    ScriptRunner::registerCommand(
        {"login",
         {{"PHONE [CODE]",
           "opens the login chooser from the top screen, picks the phone way and signs in on the phone screen as a "
           "user would (CODE: the SMS code, by default the stand-in service's \"123456\")"},
          {"messenger|wechat|qq|weibo", "opens the chooser and picks that way; the stand-in application answers"}},
         parseLogin,
         loginCommand});
    ScriptRunner::registerCommand(
        {"wait-camera",
         {{"SECONDS",
           "runs the loop until the recording screen is on top and a press of its record button would begin "
           "recording at once (the camera's pictures reach the recorder, the segment before is written and "
           "listed), at most SECONDS"}},
         parseSeconds,
         waitCameraCommand});
    ScriptRunner::registerCommand(
        {"wait-preview",
         {{"SECONDS",
           "runs the loop until the editor's preview plays, its first picture shown (the clip's decoders open and "
           "decode it away from the loop), at most SECONDS"}},
         parseSeconds,
         waitPreviewCommand});
    registerNetworkScriptCommand();
}

}  // namespace qv
