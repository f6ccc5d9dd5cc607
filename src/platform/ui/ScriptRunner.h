#pragma once
// Plays a script of user actions against a window: one command a line, run in
// order on the main run loop through the headless host, as a finger would.
//
//   tap X Y                      a tap at window points
//   drag X1 Y1 X2 Y2 VELOCITY    a drag released at VELOCITY points per second
//   press X Y SECONDS            a touch held that long at window points
//   wheel X Y NOTCHES            the mouse wheel turned at window points (> 0:
//                                away from the person): a pinch where one can
//                                begin, else a scroll; fails when nothing moves
//   scroll-end X Y SECONDS       drags the list under the point (window
//                                points) up until it stays at its end, a
//                                page it loads there included, at most
//                                SECONDS
//   url URL                      an open-URL event from another application
//   tap-text TEXT                taps the front-most visible view showing TEXT
//                                (or labelled with it for accessibility); a
//                                caption beneath an image-only control taps
//                                that control, and fails when it is disabled
//   type TEXT                    types into the first responder
//   key return                   presses the return key of the first
//                                responder's keyboard (submits a search)
//   wait SECONDS                 runs the loop that long
//   wait-text TEXT SECONDS       runs the loop until a visible view shows TEXT (or
//                                is labelled with it), at most SECONDS
//   wait-no-text TEXT SECONDS    runs the loop until no visible view shows TEXT,
//                                at most SECONDS
//   wait-count COUNT TEXT SECONDS runs the loop until at least COUNT visible
//                                views show TEXT (or are labelled with it; a
//                                button and its title count once), at most
//                                SECONDS
//   wait-still SECONDS           runs the loop until nothing moves: no scroll
//                                view glides or bounces and no animation that
//                                ends runs (a screen sliding in), at most SECONDS
//   wait-enabled TEXT SECONDS    runs the loop until the front-most view showing
//                                TEXT takes touches, at most SECONDS
//   wait-file PATTERN SECONDS    runs the loop until a file or folder matches
//                                PATTERN (a shell pattern: *, ? and [...]),
//                                at most SECONDS
//   wait-no-file PATTERN SECONDS runs the loop until none matches, at most
//                                SECONDS
//   snapshot FILE                draws the window to a PNG
//   dump FILE                    writes the visible views as a JSON array, in
//                                drawing order: class, frame, clipFrame
//                                (what its clipping ancestors let it draw
//                                on), text,
//                                selected, enabled, backgroundColor when
//                                set, accessibilityLabel when set, image
//                                (true) for a button showing an image or a
//                                background image, pressable (true) for a
//                                control, a selectable row or cell or a view
//                                that answers a tap, with its accessibleName
//                                (its accessibility label, else the texts
//                                it and its subviews show); for a label, text field
//                                or text view also textFrame (where its
//                                characters lie), textColors (the inks they
//                                are drawn in), fontSize, and textShadow
//                                with textShadowRadius and textShadowOffset
//                                (the shadow along them), colours with their
//                                alpha as drawn
//
// TEXT runs to the end of the line (to the seconds, where a wait gives
// them) and matches a view's whole text; PATTERN runs to the seconds too,
// blanks kept. Points
// lie on the window; a wait is at most 3600 s. On a manual clock waits
// advance it; on any other they take that long while the loop runs, so
// replies from other threads arrive. Blank lines and lines starting with "#"
// are skipped. With QV_SCRIPT_TIMES in the environment, the end of each line
// is written to stderr with the wall clock's time and the longest time the
// main thread was held at once while the line ran ("longest step"), and
// before the first line the time the script starts. A failing command stops
// the script with "line N: <the line>: <reason>".
//
// The application may add commands of its own (registerCommand) before a
// script runs; a built-in command word cannot be taken.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class HeadlessHost;
class Window;

class ScriptRunner {
public:
    explicit ScriptRunner(std::shared_ptr<Window> window);
    ~ScriptRunner();

    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // A command of the application: gets the rest of the line (trimmed) and
    // the host that plays the script; false with the reason set on failure.
    using Command = std::function<bool(const std::string& args, HeadlessHost& host, std::string* reason)>;
    // Adds (or replaces) the command `word` for every runner.
    static void registerCommand(const std::string& word, Command command);

    // True when every command ran; otherwise false with the reason in *error
    // (error may be null).
    bool runFile(const std::string& path, std::string* error);
    bool runLines(const std::vector<std::string>& lines, std::string* error);

private:
    bool runCommand(const std::string& line, std::string* reason);

    std::shared_ptr<Window> window_;
    std::unique_ptr<HeadlessHost> host_;
};

}  // namespace qv
