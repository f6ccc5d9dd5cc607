// Guards the window's partial redraws against changes that mark the wrong
// damage: a view tree is changed at random (text, colours, strokes, hidden,
// frames, transforms, corners, shadows, animations, scrolling, order), and
// frame by frame the picture the window host keeps (redrawn only where
// damage was marked) must equal a full render of the same tree, pixel for
// pixel. A failing sequence is shrunk to the fewest steps that still fail
// and printed, each step as the call it makes.
//
// The suite runs a few fixed seeds. To run others, or longer:
//   QV_DAMAGE_SEED=first seed (default 1), QV_DAMAGE_RUNS=how many seeds
//   from it (default 3), QV_DAMAGE_STEPS=steps per seed (default 150),
//   QV_DAMAGE_SHRINK_SECONDS=how long a failure may be shrunk (default 60).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SdlHost.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "SdlTestSupport.h"
#include "UiTestFixture.h"
#include "support/TestPaths.h"

namespace qv {
namespace {

// A value counts only if the whole text is a decimal number of zero or more: "12x", "-1", an empty
// or an unset variable give the fallback. Zero is accepted, so QV_DAMAGE_RUNS=0 runs no seed at
// all.
long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return end && *end == 0 && n >= 0 ? n : fallback;
}

// The tree the steps change. Views and shapes are named by their index, so
// that a step means the same in any sequence it is replayed in.
struct Scene {
    std::shared_ptr<Window> window;
    // The index here is the view's name in every step and in the printed report. makeScene fills
    // it in a fixed order, and a removed view keeps its place, so this also keeps it alive until
    // it is put back.
    std::vector<std::shared_ptr<View>> views;
    std::vector<std::shared_ptr<View>> parents;  // where each view was put first
    std::vector<std::shared_ptr<ShapeLayer>> shapes;
    std::vector<std::shared_ptr<Layer>> shapeParents;
    // The same object as views[5], kept with its own type for setContentOffset.
    std::shared_ptr<ScrollView> scroll;
    std::vector<std::shared_ptr<const Image>> images;

    // Null for an index past the views or for a view that is not a label. apply() asks for every
    // step, also for targets 14 and 15, which name shapes, so both cases come up in normal runs.
    Label* label(int i) const {
        return i < static_cast<int>(views.size()) ? dynamic_cast<Label*>(views[static_cast<size_t>(i)].get()) : nullptr;
    }
};

// Seven texts, indexed directly by a step's choice, which randomStep draws from 0 to 6. A change
// in the count has to be made there too.
const char* const kTexts[] = {"",           "一",     "标题文字", "阳光gyÅ", "很长很长的一行文字会被截断在这里吧",
                              "两行\n文字", "第 3 天"};
// Indexed by choice % 5, so choices 5 and 6 give 9 and 14 again.
const double kFontSizes[] = {9, 14, 17, 20, 28};
// None, then colours: opaque, translucent, clear.
std::optional<Color> colourOf(int i) {
    switch (i) {
        case 0: return std::nullopt;
        case 1: return Color::whiteColor();
        case 2: return Color::redColor();
        case 3: return Color::rgba(0, 0.6, 0.2, 0.4);
        case 4: return Color::darkGrayColor();
        case 5: return Color::rgb255(250, 200, 40);
        default: return Color::clearColor();
    }
}
// Names for the report, in the order of colourOf's cases. The two must change together, or a
// printed step would name another colour than the one it sets.
const char* const kColourNames[] = {"none", "white", "red", "green 0.4", "dark gray", "yellow", "clear"};
constexpr int kColours = 7;

// Checks of 8 by 8 pixels, starting with b at the top left: pixel (0, 0) has the even sum 0 and
// gets b, pixel (8, 0) has the sum 1 and gets a.
std::shared_ptr<const Image> makeImage(int w, int h, uint32_t a, uint32_t b) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y * w + x)] = ((x / 8 + y / 8) % 2) ? a : b;
    return Image::fromPixels(w, h, std::move(px), 2);
}

// Builds the same tree on each call, which is what makes replays comparable. The order of the
// add() calls gives the views their indices, and kLabels, the scroll and picture targets in
// randomStep and the literal 14s below rely on it: a view added in the middle shifts them all.
Scene makeScene() {
    Scene s;
    s.window = std::make_shared<Window>();
    s.window->makeKeyAndVisible();
    s.window->setBackgroundColor(Color::rgb255(230, 240, 250));
    // Records the view and its first parent at the same index, so that a RemoveOrAdd step can find
    // where to put it back. Returns the view so it can serve as a parent in turn.
    auto add = [&](std::shared_ptr<View> v, const std::shared_ptr<View>& parent) {
        parent->addSubview(v);
        s.views.push_back(v);
        s.parents.push_back(parent);
        return v;
    };
    // Only makes the label. The caller passes it to add(), which gives it its index.
    auto label = [](const Rect& r, const char* text, double size) {
        auto l = View::make<Label>(r);
        l->setFont(Font::systemFont(size));
        l->setText(text);
        return l;
    };
    std::shared_ptr<View> window = s.window;
    auto panel = add(View::make<View>(Rect{20, 70, 280, 190}), window);  // 0
    panel->setBackgroundColor(Color::whiteColor());
    panel->layer()->setCornerRadius(10);
    add(label({12, 10, 220, 24}, "标题", 17), panel);                // 1
    add(label({12, 44, 150, 10}, "阳光gyÅ", 20), panel);             // 2: a line taller than the label
    auto box = add(View::make<View>(Rect{190, 60, 60, 60}), panel);  // 3
    box->setBackgroundColor(Color::redColor());
    // Reaches down to 280 + 70 = 350 while the scroll view starts at 330, so a translucent view
    // lies partly under another one from the start.
    auto faded = add(View::make<View>(Rect{30, 280, 120, 70}), window);  // 4
    faded->setBackgroundColor(Color::blueColor());
    faded->setAlpha(0.6);
    s.scroll = View::make<ScrollView>(Rect{0, 330, 320, 220});
    // The content is 900 high in a view of 220, so offsets run from 0 to 680, the range randomStep
    // draws from.
    s.scroll->setContentSize({320, 900});
    s.scroll->setBackgroundColor(Color::rgb255(245, 245, 245));
    add(s.scroll, window);                                              // 5
    auto row0 = add(View::make<View>(Rect{0, 40, 320, 44}), s.scroll);  // 6
    row0->setBackgroundColor(Color::lightGrayColor());
    // Outside the visible part at first: it starts at 300 in a view 220 high, so it comes into
    // sight once the offset passes 80 and has left again at 344.
    auto row1 = add(View::make<View>(Rect{0, 300, 320, 44}), s.scroll);  // 7
    row1->setBackgroundColor(Color::rgb255(200, 220, 255));
    add(label({15, 10, 200, 24}, "第一行", 17), row0);  // 8
    add(label({15, 10, 200, 24}, "第二行", 17), row1);  // 9
    s.images = {makeImage(120, 120, 0xFF3060C0u, 0xFFF0F0F0u), makeImage(60, 90, 0xFFC03030u, 0x80FFFF00u)};
    auto image = View::make<ImageView>(Rect{220, 270, 80, 80});
    image->setImage(s.images[0]);
    add(image, window);                                                     // 10
    // Its label's frame runs from 60 to 180 in a view 120 wide, so 60 points lie beyond the edge.
    // A Clips step can turn the clipping off and on again, which hides or shows that part without
    // the label itself changing.
    auto clipper = add(View::make<View>(Rect{150, 480, 120, 60}), window);  // 11
    clipper->setBackgroundColor(Color::rgb255(180, 230, 180));
    clipper->setClipsToBounds(true);
    add(label({60, 20, 120, 30}, "伸出去的文字", 17), clipper);                // 12
    // Starts at 520, above the clipper's lower edge at 540, so the two overlap by 20 points.
    auto multi = label({10, 520, 300, 40}, "第一行字\n第二行字\n第三行", 14);  // 13
    multi->setNumberOfLines(0);
    add(multi, window);

    // Adds a free layer, one without a view, and names it by its place in shapes. The 6 point
    // stroke is centred on a path that touches the frame, so it paints 3 points outside the
    // layer's own frame.
    auto shape = [&](const std::shared_ptr<Layer>& parent, const Rect& frame, BezierPath path) {
        auto l = std::make_shared<ShapeLayer>();
        l->setPath(std::move(path));
        l->setFrame(frame);
        l->setFillColor(Color::rgba(1, 0.5, 0, 0.5));
        l->setStrokeColor(Color::blueColor());
        l->setLineWidth(6);
        parent->addSublayer(l);
        s.shapes.push_back(l);
        s.shapeParents.push_back(parent);
    };
    // Shape 0 hangs in the panel's layer, so whatever moves, turns, fades or removes view 0 acts
    // on it as well. Shape 1 sits in the window's layer and is independent of the views.
    shape(panel->layer(), {110, 100, 60, 60}, BezierPath::ovalInRect({0, 0, 60, 60}));
    shape(s.window->layer(), {230, 420, 50, 50}, BezierPath::roundedRect({0, 0, 50, 50}, 8));
    return s;
}

// One change, or one frame: what it does is fixed when it is made.
struct Step {
    // Each kind has a case in apply() and one in describe(), and those with special ranges have
    // one in randomStep(). A new kind belongs between Frame and Kinds.
    enum Kind {
        Frame,
        Text,
        AttributedText,
        LabelFont,
        LabelColour,
        Lines,
        Background,
        Alpha,
        Hidden,
        Move,
        Turn,
        Corner,
        Clips,
        Border,
        Shadow,
        Animate,
        Scroll,
        Order,
        RemoveOrAdd,
        Picture,
        Stroke,
        Fill,
        LineWidth,
        StrokeEnd,
        ShapeAnimate,
        ShapeMove,
        Spin,
        StopAnimations,
        // The number of kinds, not a step. As Frame is 0, 1 + pick(Kinds - 1) gives every kind
        // except Frame and stays below Kinds.
        Kinds
    };
    Kind kind = Frame;
    // A view's index, or 0 or 1 for a shape in the shape kinds. Spin and StopAnimations can act on
    // either and count the shapes on from the views: 14 and 15 are shapes 0 and 1.
    int target = 0;
    // Selects a text, font, colour, on or off, or a variant of the kind, mostly through a modulo
    // in apply() and describe().
    int choice = 0;
    // Numbers whose meaning depends on the kind: a rectangle for Move, a time in seconds in a for
    // Frame, opacity, radius and offset for Shadow. Their order matters, as Steps are also built
    // by position.
    double a = 0, b = 0, c = 0, d = 0;
};

// The indices of the labels in makeScene. Label steps use the pointer from Scene::label()
// unchecked, so each entry has to be a label, and the count has to match pick(6) in randomStep.
const int kLabels[] = {1, 2, 8, 9, 12, 13};

Rect rectOf(const Step& s) { return {s.a, s.b, s.c, s.d}; }

// Default stream precision, six digits, so 1/60 prints as 0.0166667. Printed steps are for
// reading; an exact rerun goes through the seed.
std::string fmt(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}
std::string rectText(const Rect& r) {
    return "{" + fmt(r.x()) + ", " + fmt(r.y()) + ", " + fmt(r.width()) + ", " + fmt(r.height()) + "}";
}

// The choice decides which of the numbers are read: a for a rotation, b for a scale, c and d for a
// translation. The others stay unused. transformText must keep the same cases.
AffineTransform transformOf(const Step& s) {
    switch (s.choice) {
        case 0: return AffineTransform::identity();
        case 1: return AffineTransform::makeRotation(s.a);
        case 2: return AffineTransform::makeScale(s.b, s.b);
        default: return AffineTransform::makeTranslation(s.c, s.d);
    }
}
std::string transformText(const Step& s) {
    switch (s.choice) {
        case 0: return "identity";
        case 1: return "rotation " + fmt(s.a);
        case 2: return "scale " + fmt(s.b);
        default: return "translation " + fmt(s.c) + ", " + fmt(s.d);
    }
}

// Draws common values for every field first, then lets the switch narrow them for the kinds that
// need it; kinds without a case, such as Move or Hidden, use the common ones. The draws come from
// one generator in sequence, so an added or removed draw changes all later steps of a seed, and a
// seed noted earlier then stands for another sequence.
Step randomStep(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Whole and half points, and now and then a quarter.
    auto coord = [&](double lo, double hi) {
        // At two pixels a point, half points fall on whole pixels and quarters between them, so
        // the rarer quarters bring in edges that cover a pixel partly.
        const double q = pick(6) == 0 ? 0.25 : 0.5;
        // Rounds the distance from lo, not the value itself. For coord(-20, 280), a draw of 101.3
        // with q = 0.5 becomes round(202.6) * 0.5 = 101.5, and the result is 81.5.
        return lo + std::round(std::uniform_real_distribution<double>(0, hi - lo)(rng) / q) * q;
    };
    Step s;
    // About one step in three is a frame.
    s.kind = pick(3) == 0 ? Step::Frame : static_cast<Step::Kind>(1 + pick(Step::Kinds - 1));
    // Has to equal the number of views makeScene adds. describe() and apply() hold the same count
    // as the literals 14 and 13.
    const int views = 14;
    s.target = pick(views);
    s.choice = pick(7);
    s.a = coord(-20, 280);
    s.b = coord(-20, 400);
    s.c = coord(0, 200);
    s.d = coord(0, 120);
    switch (s.kind) {
        case Step::Frame: {
            // The short times land inside the animations below; 0.6 outlasts the 0.4 s view
            // animation and the 0.3 s transaction in a single frame, but not the 1 s fade out and
            // back.
            const double dts[] = {1.0 / 60, 0.05, 0.2, 0.6};
            s.a = dts[pick(4)];
            break;
        }
        case Step::Text:
        case Step::AttributedText:
        case Step::LabelFont:
        case Step::LabelColour:
        case Step::Lines: s.target = kLabels[pick(6)]; break;
        case Step::Alpha: s.a = pick(4) / 3.0; break;
        case Step::Turn:
        case Step::Animate:
            s.choice = pick(4);
            s.a = std::uniform_real_distribution<double>(-3.2, 3.2)(rng);
            s.b = 0.5 + pick(5) * 0.25;
            s.c = coord(-40, 40);
            s.d = coord(-40, 40);
            // Drawn again with a wider range: choice % 4 selects what is animated and a choice of
            // 4 or more the linear curve. So 1 and 5 both animate alpha, 5 linearly, while the
            // centre, 3, has no linear variant.
            if (s.kind == Step::Animate) s.choice = pick(7);
            break;
        case Step::Corner: s.a = pick(3) * 8; break;
        case Step::Border: s.a = pick(3) * 1.5; break;
        case Step::Shadow:
            s.a = pick(3) / 2.0;
            s.b = pick(3) * 3;
            s.c = pick(5) - 2;
            s.d = pick(5) - 2;
            break;
        case Step::Scroll:
            s.target = 5;
            // 680 is the furthest offset, the content's 900 less the view's 220.
            s.a = coord(0, 680);
            s.choice = pick(2);
            break;
        // Has to be the image view, as apply() casts the target to ImageView without a check.
        case Step::Picture: s.target = 10; break;
        case Step::Stroke:
        case Step::Fill:
        case Step::LineWidth:
        case Step::StrokeEnd:
        case Step::ShapeAnimate:
        // The shape kinds share these ranges: widths 0 to 12 by threes in a, stroke ends 0 to 1 by
        // quarters in b, and a position in c and d.
        case Step::ShapeMove:
            s.target = pick(2);
            s.a = pick(5) * 3;
            s.b = pick(5) / 4.0;
            s.c = coord(0, 260);
            s.d = coord(0, 200);
            s.choice = pick(kColours);
            if (s.kind == Step::ShapeAnimate) s.choice = pick(4);
            break;
        case Step::Spin:
            s.target = pick(views + 2);  // the last two: the shapes
            s.choice = pick(4);
            break;
        case Step::StopAnimations: s.target = pick(views + 2); break;
        default: break;
    }
    return s;
}

// Has to mirror apply() case by case, with the same modulos and replacement colours, because the
// printed steps are what a failure is reproduced from by hand.
std::string describe(const Step& s) {
    const std::string view = "view " + std::to_string(s.target);
    const std::string shape = "shape " + std::to_string(s.target);
    switch (s.kind) {
        case Step::Frame: return "a frame " + fmt(s.a) + " s later";
        case Step::Text: return view + " setText(\"" + kTexts[s.choice] + "\")";
        case Step::AttributedText:
            return view + (s.choice == 0 ? std::string(" setAttributedText(none)")
                                         : " setAttributedText(\"" + std::string(kTexts[s.choice]) + "\", font " +
                                               fmt(kFontSizes[s.choice % 5]) + ")");
        case Step::LabelFont: return view + " setFont(" + fmt(kFontSizes[s.choice % 5]) + ")";
        // Choice 0 means no colour, which a text colour cannot be, so it stands for dark gray here
        // as in apply().
        case Step::LabelColour: return view + " setTextColor(" + kColourNames[s.choice == 0 ? 4 : s.choice] + ")";
        case Step::Lines: return view + " setNumberOfLines(" + std::to_string(s.choice % 3) + ")";
        case Step::Background: return view + " setBackgroundColor(" + kColourNames[s.choice] + ")";
        case Step::Alpha: return view + " setAlpha(" + fmt(s.a) + ")";
        case Step::Hidden: return view + (s.choice % 2 ? " setHidden(true)" : " setHidden(false)");
        case Step::Move: return view + " setFrame(" + rectText(rectOf(s)) + ")";
        case Step::Turn: return view + " setTransform(" + transformText(s) + ")";
        case Step::Corner: return view + " cornerRadius " + fmt(s.a);
        case Step::Clips: return view + (s.choice % 2 ? " setClipsToBounds(true)" : " setClipsToBounds(false)");
        case Step::Border: return view + " border " + fmt(s.a) + " " + kColourNames[s.choice == 0 ? 2 : s.choice];
        case Step::Shadow:
            return view + " shadow opacity " + fmt(s.a) + " radius " + fmt(s.b) + " offset " + fmt(s.c) + "," +
                   fmt(s.d);
        case Step::Animate: {
            const std::string head = view + " animate 0.4 s: ";
            switch (s.choice % 4) {
                case 0: return head + "setFrame(" + rectText({s.c + 100, s.d + 200, 80, 40}) + ")";
                case 1: return head + "setAlpha(" + fmt(s.b / 2) + ")";
                // Filled by position: kind, target, choice 1 for a rotation, then the four
                // numbers. Only a, the angle, is used. apply() builds the same Step.
                case 2: return head + "setTransform(" + transformText({Step::Turn, 0, 1, s.a, s.b, s.c, s.d}) + ")";
                default: return head + "setCenter(+" + fmt(s.c) + ", +" + fmt(s.d) + ")";
            }
        }
        case Step::Scroll:
            return "scroll setContentOffset({0, " + fmt(s.a) + "}, " + (s.choice ? "animated" : "at once") + ")";
        case Step::Order: return view + (s.choice % 2 ? " to the front" : " to the back");
        case Step::RemoveOrAdd: return view + " removed, or put back";
        case Step::Picture:
            return "image view: picture " + std::to_string(s.choice % 3) + ", mode " + std::to_string(s.choice % 4);
        case Step::Stroke: return shape + " setStrokeColor(" + kColourNames[s.choice] + ")";
        case Step::Fill: return shape + " setFillColor(" + kColourNames[s.choice] + ")";
        case Step::LineWidth: return shape + " setLineWidth(" + fmt(s.a) + ")";
        case Step::StrokeEnd: return shape + " setStrokeEnd(" + fmt(s.b) + ") setStrokeStart(" + fmt(s.b / 3) + ")";
        case Step::ShapeAnimate: {
            const std::string head = shape + " in a 0.3 s transaction: ";
            switch (s.choice) {
                case 0: return head + "setPosition({" + fmt(s.c) + ", " + fmt(s.d) + "})";
                case 1: return head + "setOpacity(" + fmt(s.b) + ")";
                case 2: return head + "setStrokeEnd(" + fmt(s.b) + ")";
                default: return head + "setLineWidth(" + fmt(s.a) + ")";
            }
        }
        case Step::ShapeMove: return shape + " setPosition({" + fmt(s.c) + ", " + fmt(s.d) + "})";
        case Step::Spin:
            return (s.target < 14 ? view : "shape " + std::to_string(s.target - 14)) +
                   (s.choice == 0   ? " spins for ever"
                    : s.choice == 1 ? " fades out and back (0.5 s, autoreversed)"
                    : s.choice == 2 ? " slides from elsewhere along three keyframes (0.6 s)"
                                    : " fades in from nothing (0.5 s)");
        case Step::StopAnimations:
            return (s.target < 14 ? view : "shape " + std::to_string(s.target - 14)) + " removeAllAnimations()";
        default: return "?";
    }
}

// Makes the change without drawing or moving the clock, and draws no random numbers, so a sequence
// does the same in each replay. Some kinds start from the tree's present state (centre, position,
// superview), so dropping an earlier step can change what a later one does.
void apply(const Step& s, Scene& scene) {
    // Targets 14 and 15 are held at 13 only to keep the index valid. The kinds that use them, Spin
    // and StopAnimations, choose the shape's layer themselves.
    View& view = *scene.views[static_cast<size_t>(std::min(s.target, 13))];
    ShapeLayer& shape = *scene.shapes[static_cast<size_t>(s.target % 2)];
    // Null for most steps; only the label kinds use it, and their targets come from kLabels.
    Label* label = scene.label(s.target);
    switch (s.kind) {
        // Nothing to change: replay() advances the clock and draws after this returns.
        case Step::Frame: break;
        case Step::Text: label->setText(kTexts[s.choice]); break;
        case Step::AttributedText:
            if (s.choice == 0) label->setAttributedText(std::nullopt);
            else
                label->setAttributedText(AttributedString(
                    kTexts[s.choice], {Font::systemFont(kFontSizes[s.choice % 5]), Color::redColor(), {}}));
            break;
        case Step::LabelFont: label->setFont(Font::systemFont(kFontSizes[s.choice % 5])); break;
        // colourOf(0) is empty and must not be dereferenced, so choice 0 takes another colour. The
        // border below does the same with red.
        case Step::LabelColour: label->setTextColor(*colourOf(s.choice == 0 ? 4 : s.choice)); break;
        case Step::Lines: label->setNumberOfLines(s.choice % 3); break;
        case Step::Background: view.setBackgroundColor(colourOf(s.choice)); break;
        case Step::Alpha: view.setAlpha(s.a); break;
        case Step::Hidden: view.setHidden(s.choice % 2); break;
        case Step::Move: view.setFrame(rectOf(s)); break;
        case Step::Turn: view.setTransform(transformOf(s)); break;
        case Step::Corner: view.layer()->setCornerRadius(s.a); break;
        case Step::Clips: view.setClipsToBounds(s.choice % 2); break;
        case Step::Border:
            view.layer()->setBorderWidth(s.a);
            view.layer()->setBorderColor(*colourOf(s.choice == 0 ? 2 : s.choice));
            break;
        case Step::Shadow:
            view.layer()->setShadowOpacity(static_cast<float>(s.a));
            view.layer()->setShadowRadius(s.b);
            view.layer()->setShadowOffset({s.c, s.d});
            break;
        case Step::Animate: {
            // Read before the animation changes anything, so the new centre is an offset from
            // where the view was.
            const Point centre = view.center();
            View::animate(0.4, 0, s.choice >= 4 ? AnimationOptionCurveLinear : AnimationOptionNone, [&] {
                switch (s.choice % 4) {
                    case 0: view.setFrame({s.c + 100, s.d + 200, 80, 40}); break;
                    case 1: view.setAlpha(s.b / 2); break;
                    case 2: view.setTransform(transformOf({Step::Turn, 0, 1, s.a, s.b, s.c, s.d})); break;
                    default: view.setCenter({centre.x + s.c, centre.y + s.d}); break;
                }
            });
            break;
        }
        case Step::Scroll: scene.scroll->setContentOffset({0, s.a}, s.choice != 0); break;
        case Step::Order:
            // A view that a RemoveOrAdd step took out has no superview, and the step then does
            // nothing.
            if (auto parent = view.superview()) {
                if (s.choice % 2) parent->bringSubviewToFront(&view);
                else parent->sendSubviewToBack(&view);
            }
            break;
        case Step::RemoveOrAdd:
            // Toggles: a view in the tree is taken out, one outside goes back to its first parent.
            // That parent may itself be out of the tree, in which case the view returns to sight
            // only together with it.
            if (view.superview()) view.removeFromSuperview();
            else if (scene.parents[static_cast<size_t>(s.target)]->window() || s.target < 14)
                scene.parents[static_cast<size_t>(s.target)]->addSubview(scene.views[static_cast<size_t>(s.target)]);
            break;
        case Step::Picture: {
            auto& image = static_cast<ImageView&>(view);
            // Picture and mode come from the same choice by different modulos: 4 gives picture 1
            // with ScaleToFill, 5 no picture with ScaleAspectFit.
            const int which = s.choice % 3;
            image.setImage(which == 2 ? nullptr : scene.images[static_cast<size_t>(which)]);
            const ContentMode modes[] = {ContentMode::ScaleToFill, ContentMode::ScaleAspectFit, ContentMode::Center,
                                         ContentMode::TopLeft};
            image.setContentMode(modes[s.choice % 4]);
            break;
        }
        case Step::Stroke: shape.setStrokeColor(colourOf(s.choice)); break;
        case Step::Fill: shape.setFillColor(colourOf(s.choice)); break;
        case Step::LineWidth: shape.setLineWidth(s.a); break;
        case Step::StrokeEnd:
            shape.setStrokeEnd(s.b);
            // A third of the end, so this step leaves the start at or before the end: 0.75 gives
            // the stroke from 0.25 to 0.75.
            shape.setStrokeStart(s.b / 3);
            break;
        case Step::ShapeAnimate:
            // Changes to a free layer inside a transaction animate implicitly, here over 0.3 s.
            // The Stroke, Fill, LineWidth and StrokeEnd steps run without a transaction and take
            // effect at once.
            Transaction::begin();
            Transaction::setAnimationDuration(0.3);
            switch (s.choice) {
                case 0: shape.setPosition({s.c, s.d}); break;
                case 1: shape.setOpacity(static_cast<float>(s.b)); break;
                // Leaves the start as it was, so the end can pass below it: after a StrokeEnd step
                // with 1 the start is 1/3, and an end of 0.25 lies before it.
                case 2: shape.setStrokeEnd(s.b); break;
                default: shape.setLineWidth(s.a); break;
            }
            Transaction::commit();
            break;
        case Step::ShapeMove:
            Transaction::begin();
            // Without this the move would animate like the one in ShapeAnimate; here the shape has
            // to jump in a single frame.
            Transaction::setDisableActions(true);
            shape.setPosition({s.c, s.d});
            Transaction::commit();
            break;
        case Step::Spin: {
            Layer& layer = s.target < 14 ? *view.layer() : *scene.shapes[static_cast<size_t>(s.target - 14)];
            LayerAnimation a;
            if (s.choice == 0) {
                a = LayerAnimation::basic("transform.rotation.z", 0.0, 2 * M_PI, 1.5);
                // Does not run out, so it lasts until a StopAnimations step or until another Spin
                // step on the same layer replaces it.
                a.repeatCount = HUGE_VAL;
            } else if (s.choice == 1) {
                a = LayerAnimation::basic("opacity", 1.0, 0.2, 0.5);
                // Out in 0.5 s and back in 0.5 s, so it runs for 1 s in all.
                a.autoreverses = true;
            } else if (s.choice == 2) {
                const Point p = layer.position();
                // The last keyframe is the layer's own position, so there is no jump when the
                // animation ends and the model value shows again.
                a = LayerAnimation::keyframe("position", {Point{p.x + 30, p.y - 20}, Point{p.x - 15, p.y + 25}, p},
                                             0.6);
            } else {
                a = LayerAnimation::basic("opacity", 0.0, 1.0, 0.5);
            }
            // All variants share one key, so a second Spin on a layer replaces the first, possibly
            // halfway through.
            layer.addAnimation(std::move(a), "spin");
            break;
        }
        case Step::StopAnimations:
            (s.target < 14 ? *view.layer() : *scene.shapes[static_cast<size_t>(s.target - 14)]).removeAllAnimations();
            break;
        default: break;
    }
}

struct Mismatch {
    // 0 also stands for the opening frame, and the number of steps for the closing one, so it can
    // be one past the last index.
    size_t step = 0;  // the frame step after which the picture was wrong
    // -1 when the pictures could not be compared, because one was missing or their sizes differed.
    // The box is then empty.
    long pixels = 0;
    Rect box;  // device pixels
};

// runSeeds() draws a sequence per seed and hands it to replay(), which looks for the first wrong
// frame. If there is one, shrink() calls replay() again and again with fewer steps, and a last
// replay of the shortest sequence yields the pictures to save.
class RandomDamageTest : public UiTestFixture {
protected:
    // The window's pixels a point (QV_DAMAGE_SCALE gives another).
    double scale = 2;

    void SetUp() override {
        // SDL has to be set up before a replay opens its window.
        prepareOffscreenSdl();
        UiTestFixture::SetUp();
    }

    // Replays the steps on a fresh tree in a fresh window host, a frame
    // drawn at the start, after each frame step and at the end; the first
    // frame whose kept picture differs from a full render.
    std::optional<Mismatch> replay(const std::vector<Step>& steps) {
        // Work still queued from before must not run during this replay, or the same steps could
        // give different results.
        RunLoop::main().cancelAll();
        std::optional<Mismatch> found;
        {
            // The scene and its host live in this inner block, so both are gone before the queue
            // is cleared once more and the fixture's window is made key.
            Scene scene = makeScene();
            SdlHost sdl(scene.window);
            sdl.setScale(scale);
            std::string error;
            if (!sdl.open("random damage", &error)) {
                ADD_FAILURE() << error;
                // A window that does not open fails the test at once but is no mismatch, so the
                // caller does not start shrinking.
                return std::nullopt;
            }
            auto frame = [&](size_t at) {
                sdl.pumpOnce();
                auto kept = sdl.lastFrame();
                // The reference: the same tree drawn whole, without regard to the damage that was
                // marked.
                auto full = Renderer::render(*scene.window, scale);
                if (!kept || !full || kept->pixels().size() != full->pixels().size()) {
                    found = Mismatch{at, -1, {}};
                    return;
                }
                const int w = full->pixelWidth();
                long n = 0;
                // Starts inside out, with the minimum at the far edge and the maximum at -1, so
                // the first differing pixel sets all four sides.
                int x0 = w, y0 = full->pixelHeight(), x1 = -1, y1 = -1;
                for (size_t i = 0; i < full->pixels().size(); ++i) {
                    if (kept->pixels()[i] == full->pixels()[i]) continue;
                    ++n;
                    // Pixels are stored row by row: with a width of 100, index 250 is x = 50, y =
                    // 2.
                    const int x = static_cast<int>(i % static_cast<size_t>(w)),
                              y = static_cast<int>(i / static_cast<size_t>(w));
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
                if (!n) return;
                // Both edges are included, hence the + 1: a single wrong pixel gives a box of 1 by
                // 1.
                found = Mismatch{at, n, {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)}};
                // Each failing replay overwrites these, also the many during shrinking, while a
                // passing one leaves them alone.
                keptPicture = kept;
                fullPicture = full;
            };
            // Draws the untouched tree first, so that the later frames have a kept picture to
            // update.
            frame(0);
            for (size_t i = 0; i < steps.size() && !found; ++i) {
                apply(steps[i], scene);
                // Changes between two frame steps pile up and are drawn together, so one frame may
                // have to cover the damage of many.
                if (steps[i].kind != Step::Frame) continue;
                clock->advance(steps[i].a);
                frame(i);
            }
            if (!found) {
                // Let everything run out.
                clock->advance(3);
                frame(steps.size());
            }
            sdl.close();
        }
        // Drops what this replay's views and animations left in the queue before the next replay
        // or test starts.
        RunLoop::main().cancelAll();
        // makeScene() made its own window key; this gives the place back to the fixture's window.
        window->makeKeyAndVisible();
        return found;
    }

    // The pictures of the last frame found wrong.
    std::shared_ptr<Image> keptPicture, fullPicture;

    // Removes steps while the replay still fails: halves, then quarters,
    // down to single steps, until none can go (or the time is up).
    std::vector<Step> shrink(std::vector<Step> steps, Mismatch& last, double seconds) {
        // Checked before each try, so a replay already under way is finished and the total can run
        // slightly over.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Steps after the wrong frame were not applied and can go at once: a failure at step 40 of
        // 150 leaves 41. The minimum covers a failure in the closing frame, whose index is the
        // number of steps.
        steps.resize(std::min(steps.size(), last.step + 1));
        // With 41 steps the chunks are 20, 10, 5, 2 and 1. There is no end condition: passes with
        // single steps repeat while one of them still removes something, since a step may become
        // removable only after another has gone.
        for (size_t chunk = std::max<size_t>(1, steps.size() / 2);; chunk = std::max<size_t>(1, chunk / 2)) {
            bool removed = false;
            for (size_t at = 0; at < steps.size();) {
                if (std::chrono::steady_clock::now() > deadline) return steps;
                std::vector<Step> fewer(steps.begin(), steps.begin() + static_cast<long>(at));
                // Leaves out the steps from at up to at + chunk; the minimum cuts the last chunk
                // short at the end of the list.
                fewer.insert(fewer.end(), steps.begin() + static_cast<long>(std::min(steps.size(), at + chunk)),
                             steps.end());
                // Any mismatch counts, even another than the first one found. On success at stays
                // put, because the steps behind the removed chunk have moved up to it.
                if (auto m = replay(fewer)) {
                    steps = std::move(fewer);
                    // The shorter sequence may fail at an earlier frame, so its tail is cut as
                    // well.
                    steps.resize(std::min(steps.size(), m->step + 1));
                    // Keeps the caller's mismatch in line with the steps returned, as the report
                    // prints both together.
                    last = *m;
                    removed = true;
                } else {
                    // The chunk is needed for the failure, so it stays and the next one is tried.
                    at += chunk;
                }
            }
            if (chunk == 1 && !removed) return steps;
        }
    }

    // Runs the seeds from QV_DAMAGE_SEED (else `first`) for QV_DAMAGE_RUNS
    // (else `runs`) at QV_DAMAGE_SCALE (else `atScale`).
    void runSeeds(long first, long runs, double atScale) {
        // Variables that are set win over the arguments in both tests below, so with seed, runs
        // and scale all given the two run the same thing.
        first = envNumber("QV_DAMAGE_SEED", first);
        runs = envNumber("QV_DAMAGE_RUNS", runs);
        // atof gives 0 for text that is not a number, so such a value, like zero or a negative
        // one, leaves the test's own scale.
        if (const char* s = std::getenv("QV_DAMAGE_SCALE")) atScale = std::atof(s) > 0 ? std::atof(s) : atScale;
        scale = atScale;
        const long count = envNumber("QV_DAMAGE_STEPS", 150);
        const double shrinkSeconds = static_cast<double>(envNumber("QV_DAMAGE_SHRINK_SECONDS", 60));
        for (long seed = first; seed < first + runs; ++seed) {
            // Printed and flushed before the run, so the seed is known even if the run crashes.
            std::cout << "random damage: seed " << seed << ", " << count << " steps at scale " << scale
                      << " (again: QV_DAMAGE_SEED=" << seed << " QV_DAMAGE_RUNS=1 QV_DAMAGE_STEPS=" << count
                      << " QV_DAMAGE_SCALE=" << scale << ")" << std::endl;
            std::mt19937 rng(static_cast<unsigned>(seed));
            std::vector<Step> steps;
            // All steps are drawn before the first is applied, so the tree has no influence on
            // them. A larger QV_DAMAGE_STEPS extends a seed's sequence and leaves its beginning
            // unchanged.
            for (long i = 0; i < count; ++i) steps.push_back(randomStep(rng));
            auto failed = replay(steps);
            if (!failed) continue;
            // A copy for shrink() to update; failed keeps the first mismatch for the count in the
            // report.
            Mismatch last = *failed;
            const auto fewest = shrink(steps, last, shrinkSeconds);
            std::ostringstream out;
            out << "seed " << seed << " at scale " << scale << ": the window kept " << last.pixels
                << " stale pixels in " << rectText(last.box) << " (device pixels) after these " << fewest.size()
                << " steps (of " << failed->step + 1 << " to the first failure):\n";
            for (const auto& s : fewest) out << "  " << describe(s) << "\n";
            // The pictures of that frame, to look at.
            if (replay(fewest) && keptPicture && fullPicture) {
                const std::string base =
                    std::string(qv::test::buildDir()) + "/random_damage_seed" + std::to_string(seed);
                for (const auto& [picture, name] :
                     {std::pair{keptPicture, "_kept.png"}, std::pair{fullPicture, "_full.png"}}) {
                    const auto png = picture->pngData();
                    std::ofstream(base + name, std::ios::binary)
                        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
                }
                out << "the kept and the true picture: " << base << "_kept.png, " << base << "_full.png\n";
            }
            // Does not end the test, so the remaining seeds still run and report their own
            // failures.
            ADD_FAILURE() << out.str();
        }
    }
};

TEST_F(RandomDamageTest, KeptWindowPicturesEqualAFullRenderWhateverChanges) { runSeeds(1, 3, 2); }

// A window on a display of other pixels a point: damage rounded out to
// whole pixels at a fractional scale still covers every change.
TEST_F(RandomDamageTest, AtAFractionalScaleToo) { runSeeds(101, 2, 1.25); }

}  // namespace
}  // namespace qv
