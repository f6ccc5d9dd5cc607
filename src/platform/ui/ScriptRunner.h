#pragma once
// Plays a script of user actions against a window: one command a line, run in
// order on the main run loop through the headless host, as a finger would.
// The commands (this list is ScriptRunner::help of the built-in table, and a
// test holds the two the same):
//
//   tap X Y                      a tap at window points
//   drag X1 Y1 X2 Y2 VELOCITY    a drag released at VELOCITY points per second
//   press X Y SECONDS            a touch held that long at window points
//   wheel X Y NOTCHES            the mouse wheel turned at window points (> 0:
//                                away from the person): a pinch where one can
//                                begin, else a scroll; fails when nothing moves
//   scroll-end X Y SECONDS       drags the list under the point (window points)
//                                up until it stays at its end, a page it loads
//                                there included, at most SECONDS
//   url URL                      an open-URL event from another application
//   tap-text TEXT                taps the front-most visible view showing TEXT
//                                (or labelled with it for accessibility); a
//                                caption beneath an image-only control taps
//                                that control, and fails when it is disabled
//   type TEXT                    types into the first responder
//   key return                   presses the return key of the first
//                                responder's keyboard (submits a search)
//   key escape                   presses Escape: leaves what is in front as its
//                                back, close or cancel button would; fails when
//                                nothing can be left
//   wait SECONDS                 runs the loop that long
//   wait-text TEXT SECONDS       runs the loop until a visible view shows TEXT
//                                (or is labelled with it), at most SECONDS
//   wait-no-text TEXT SECONDS    runs the loop until no visible view shows
//                                TEXT, at most SECONDS
//   wait-count COUNT TEXT SECONDS runs the loop until at least COUNT visible
//                                views show TEXT (or are labelled with it; a
//                                button and its title count once), at most
//                                SECONDS
//   wait-still SECONDS           runs the loop until nothing moves: no scroll
//                                view glides or bounces and no animation that
//                                ends runs (a screen sliding in) and no screen
//                                is being presented or dismissed, at most
//                                SECONDS
//   wait-enabled TEXT SECONDS    runs the loop until the front-most view
//                                showing TEXT takes touches, at most SECONDS
//   wait-file PATTERN SECONDS    runs the loop until a file or folder matches
//                                PATTERN (a shell pattern: *, ? and [...]), at
//                                most SECONDS
//   wait-no-file PATTERN SECONDS runs the loop until none matches, at most
//                                SECONDS
//   snapshot FILE                draws the window to a PNG
//   dump FILE                    writes the visible views as a JSON array, in
//                                drawing order: class, frame, clipFrame (what
//                                its clipping ancestors let it draw on), text,
//                                selected, enabled, backgroundColor when set,
//                                accessibilityLabel when set, image (true) for
//                                a button showing an image or a background
//                                image, pressable (true) for a control, a
//                                selectable row or cell or a view that answers
//                                a tap, with its accessibleName (its
//                                accessibility label, else the texts it and its
//                                subviews show); for a label, text field or
//                                text view also textFrame (where its characters
//                                lie), textColors (the inks they are drawn in),
//                                fontSize, and textShadow with textShadowRadius
//                                and textShadowOffset (the shadow along them),
//                                colours with their alpha as drawn
//
// TEXT runs to the end of the line (to the seconds, where a wait gives
// them) and matches a view's whole text; PATTERN runs to the seconds too,
// blanks kept. Points lie on the window; a wait is at most 3600 s. On a
// manual clock waits advance it; on any other they take that long while the
// loop runs, so replies from other threads arrive. Blank lines and lines
// starting with "#" are skipped. With QV_SCRIPT_TIMES in the environment,
// the end of each line is written to stderr with the wall clock's time and
// the longest time the main thread was held at once while the line ran
// ("longest step"), and before the first line the time the script starts. A
// failing command stops the script with "line N: <the line>: <reason>"; a
// word no command has gives "unknown command".
//
// Each command is one entry of a table: its word, its forms with their help,
// how its arguments are read and what it does. The application adds entries
// of its own (registerCommand) before a script runs, the same way; a
// built-in command word cannot be taken.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class HeadlessHost;
class Window;

// What a command's parser read from the rest of its line.
struct ScriptArguments {
    // The rest of the line (trimmed), or the TEXT or PATTERN before a wait's
    // seconds.
    std::string text;
    // The numbers read, in order (for a wait with a text: its COUNT, if any,
    // then its SECONDS).
    std::vector<double> numbers;
    // The words read, in order, for a parser that splits them.
    std::vector<std::string> words;
};

struct ScriptCommand {
    // The arguments as written after the word ("X Y"), and what the command
    // does with them: one line of the help each.
    struct Form {
        std::string arguments;
        std::string help;
    };
    // Reads the rest of the line (trimmed); false with the reason set.
    using Parser = std::function<bool(const std::string& rest, ScriptArguments* args, std::string* reason)>;
    // Does the work through the host playing the script (its window is
    // there); false with the reason set.
    using Action = std::function<bool(const ScriptArguments& args, HeadlessHost& host, std::string* reason)>;

    std::string word;
    std::vector<Form> forms;
    Parser parse;
    Action run;
    // Does its work and returns without running the loop: its whole time is
    // time the main thread was held ("longest step").
    bool actsAtOnce = false;
};

class ScriptRunner {
public:
    explicit ScriptRunner(std::shared_ptr<Window> window);
    ~ScriptRunner();

    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Adds (or replaces) a command of the application for every runner; one
    // with a built-in word is left out.
    static void registerCommand(ScriptCommand command);
    // The built-in commands, in the order of the help above, and those the
    // application added, in the order they were first added.
    static std::vector<ScriptCommand> builtInCommands();
    static std::vector<ScriptCommand> addedCommands();
    // The help of the commands: a line a form, "  WORD ARGUMENTS" and what it
    // does from the 32nd column, wrapped at 77 columns.
    static std::string help(const std::vector<ScriptCommand>& commands);

    // Parsers for commands that take what most do.
    // Exactly `count` numbers ("expects 2 numbers", "not a number: ten").
    static ScriptCommand::Parser numbers(size_t count);
    // A text of the whole rest, not empty (else the reason given).
    static ScriptCommand::Parser text(const std::string& whenEmpty);
    // "TEXT SECONDS": a text with blanks and a wait of at most 3600 s (else
    // "expects " + what + " and seconds").
    static ScriptCommand::Parser textAndSeconds(const std::string& what = "a text");

    // True when every command ran; otherwise false with the reason in *error
    // (error may be null). Ended waits (HeadlessHost::endWaits) stop the
    // script at the line under way, with kStoppedReason.
    static constexpr const char* kStoppedReason = "stopped, the program was asked to end";
    bool runFile(const std::string& path, std::string* error);
    bool runLines(const std::vector<std::string>& lines, std::string* error);

private:
    bool runCommand(const std::string& line, std::string* reason);

    std::shared_ptr<Window> window_;
    std::unique_ptr<HeadlessHost> host_;
};

}  // namespace qv
