#pragma once
// What the script runner asks of the window's views: which show a text,
// which take touches, and the description of them all that `dump` writes
// (see ScriptRunner.h).
#include <memory>
#include <string>

#include "platform/base/JsonFwd.h"

namespace qv {

class Control;
class HeadlessHost;
class View;
class Window;

namespace scriptviews {

// Whether the view shows the text or is labelled with it for accessibility:
// what tap-text taps and wait-text waits for.
bool showsText(const View& v, const std::string& text);

// Whether the front-most visible view showing the text takes touches: its
// centre lies on the window, a touch there reaches it (or the control it is
// part of), and no control on the way up is disabled.
bool frontMostTakesTouches(HeadlessHost& host, Window& window, const std::string& text);

// The control a caption belongs to: an image-only control on the window
// (no text of its own) right above the caption, with the caption's centre
// under its width. A caption inside a control belongs to that control and
// gets none here.
std::shared_ptr<Control> captionControl(const HeadlessHost& host, const View& caption);

// Whether a touch at the control's centre reaches it and it acts on touches.
bool controlTakesTouches(Window& window, const std::shared_ptr<Control>& control);

// The visible views of the window, laid out first, in drawing order (the
// array `dump` writes).
Json visibleViewsJson(const std::shared_ptr<Window>& window);

}  // namespace scriptviews
}  // namespace qv
