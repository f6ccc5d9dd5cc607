#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SdlHost.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/AttributedString.h"
#include "SdlTestSupport.h"
#include "support/CountingView.h"
#include "UiTestFixture.h"

namespace qv {
namespace {

// The damage a window collected, as one box (empty when none).
Rect damageBox(Window& window) {
    Rect box;
    for (const auto& r : window.damage()) box = box.unionWith(r);
    return box;
}

bool covers(const Rect& outer, const Rect& inner) { return outer.intersection(inner) == inner.standardized(); }

class DamageTest : public UiTestFixture {
protected:
    // What a frame of the window host does before drawing.
    void settle() {
        Layer::damageMovingLayers();
        window->layoutIfNeeded();
        window->takeDamage();
    }
};

// Guards the damage rules: a still tree marks nothing; a change marks the
// place it showed and the place it shows, in window coordinates, and no
// more; a clipping ancestor bounds what a child marks.
TEST_F(DamageTest, ChangesMarkWhereTheyShowAndAStillTreeMarksNothing) {
    auto panel = View::make<View>(Rect{20, 100, 200, 150});
    panel->setBackgroundColor(Color::whiteColor());
    auto label = View::make<Label>(Rect{10, 10, 100, 20});
    label->setText("一");
    panel->addSubview(label);
    auto box = View::make<View>(Rect{120, 60, 40, 40});
    box->setBackgroundColor(Color::redColor());
    panel->addSubview(box);
    window->addSubview(panel);
    EXPECT_TRUE(covers(damageBox(*window), {20, 100, 200, 150})) << "a view added to the window marks its extent";

    settle();
    settle();
    EXPECT_FALSE(window->hasDamage()) << "a still tree";
    box->setFrame(box->frame());
    label->setText("一");
    panel->setBackgroundColor(Color::whiteColor());
    EXPECT_FALSE(window->hasDamage()) << "setting the same values changes nothing";

    // A label's text: the label alone, as far as its line reaches (a line
    // taller than the label is drawn centred on it, past its top and bottom).
    label->setText("二");
    ASSERT_EQ(window->damage().size(), 1u);
    const Rect reach = label->drawingExtent();
    EXPECT_TRUE(covers(reach, label->bounds()));
    EXPECT_EQ(window->damage()[0], Rect(30 + reach.x(), 110 + reach.y(), reach.width(), reach.height()));
    settle();

    // A move: the old and the new place.
    box->setFrame({140, 80, 40, 40});
    EXPECT_TRUE(covers(damageBox(*window), {140, 160, 40, 40}));
    EXPECT_TRUE(covers(damageBox(*window), {160, 180, 40, 40}));
    for (const auto& r : window->damage())
        EXPECT_TRUE(covers({140, 160, 60, 60}, r)) << "only where the box was and is";
    settle();

    // Hiding the panel marks it with what is inside; a change inside a
    // hidden view marks nothing.
    panel->setHidden(true);
    EXPECT_TRUE(covers(damageBox(*window), {20, 100, 200, 150}));
    settle();
    label->setText("三");
    box->setBackgroundColor(Color::blueColor());
    EXPECT_FALSE(window->hasDamage());
    panel->setHidden(false);
    EXPECT_TRUE(covers(damageBox(*window), {20, 100, 200, 150}));
    settle();

    // A child reaching past a clipping parent marks only the visible part.
    panel->setClipsToBounds(true);
    settle();
    auto wide = View::make<View>(Rect{150, 20, 200, 20});
    wide->setBackgroundColor(Color::greenColor());
    panel->addSubview(wide);
    EXPECT_EQ(damageBox(*window), Rect(170, 120, 50, 20));
    settle();

    // A view away from any window marks nothing, and taking it away marks
    // where it was.
    auto away = View::make<Label>(Rect{0, 0, 50, 20});
    away->setText("四");
    EXPECT_FALSE(window->hasDamage());
    box->removeFromSuperview();
    EXPECT_TRUE(covers(damageBox(*window), {160, 180, 40, 40}));
}

// Guards scrolling and running animations: a scroll marks the scroll view,
// an animating layer marks where it showed last frame and where it shows
// now, and once the animation ran out nothing moves any more.
TEST_F(DamageTest, ScrollingAndAnimationsMarkTheirOwnFrames) {
    auto scroll = View::make<ScrollView>(Rect{0, 64, 320, 200});
    scroll->setContentSize({320, 1000});
    auto row = View::make<View>(Rect{0, 300, 320, 44});
    row->setBackgroundColor(Color::grayColor());
    scroll->addSubview(row);
    window->addSubview(scroll);
    auto dot = std::make_shared<ShapeLayer>();
    dot->setPath(BezierPath::ovalInRect({0, 0, 20, 20}));
    window->layer()->addSublayer(dot);
    dot->setPosition({100, 400});
    settle();

    scroll->setContentOffset({0, 200});
    EXPECT_TRUE(covers({0, 64, 320, 200}, damageBox(*window)));
    EXPECT_FALSE(damageBox(*window).isEmpty());
    settle();

    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    dot->setPosition({200, 400});
    Transaction::commit();
    settle();
    advance(0.5);
    Layer::damageMovingLayers();
    const Rect moving = damageBox(*window);
    EXPECT_TRUE(covers(moving, {150 - 1, 400 - 1, 20 + 2, 20 + 2})) << "where it shows half-way";
    settle();
    advance(0.6);
    settle();
    Layer::damageMovingLayers();
    EXPECT_FALSE(window->hasDamage()) << "the animation ran out";
}

// Guards the partial redraw: after changes of every kind (text, moves,
// translucency, a shadow next to a change, a hidden view), the picture kept
// and redrawn where marked equals a full render, pixel for pixel.
TEST_F(DamageTest, ARedrawOfTheMarkedPartsEqualsAFullRender) {
    auto card = View::make<View>(Rect{40, 120, 200, 120});
    card->setBackgroundColor(Color::whiteColor());
    card->layer()->setCornerRadius(8);
    card->layer()->setShadowOpacity(0.5f);
    card->layer()->setShadowRadius(6);
    window->setBackgroundColor(Color::rgb255(230, 240, 250));
    window->addSubview(card);
    auto title = View::make<Label>(Rect{10, 10, 180, 24});
    title->setText("标题");
    card->addSubview(title);
    auto faded = View::make<View>(Rect{30, 300, 120, 60});
    faded->setBackgroundColor(Color::redColor());
    faded->setAlpha(0.5);
    window->addSubview(faded);
    auto label = View::make<Label>(Rect{30, 400, 200, 30});
    label->setText("一二三");
    window->addSubview(label);
    // A caption whose line is taller than it (a 14-point font on 14 points),
    // as under the editor's theme pictures: its glyphs reach past it.
    auto caption = View::make<Label>(Rect{200, 300, 60, 14});
    caption->setFont(Font::systemFont(14));
    caption->setText("阳光gy");
    window->addSubview(caption);

    window->layoutIfNeeded();
    window->takeDamage();
    GraphicsContext canvas(window->bounds().size, false, 2);
    Renderer::drawView(*window, canvas);

    auto step = [&](const char* what, const std::function<void()>& change) {
        change();
        window->layoutIfNeeded();
        auto rects = window->takeDamage();
        Renderer::redraw(*window, canvas, rects);
        auto kept = canvas.makeImage();
        auto full = Renderer::render(*window, 2);
        ASSERT_TRUE(kept && full);
        EXPECT_TRUE(kept->pixels() == full->pixels()) << what;
    };
    step("a label's text", [&] { label->setText("四五六七八"); });
    step("a caption taller than its label, moved", [&] { caption->setFrame({210, 320, 60, 14}); });
    step("a caption taller than its label, its text", [&] { caption->setText("雨中"); });
    step("a move next to the shadow", [&] { faded->setFrame({60, 200, 120, 60}); });
    step("a change inside the shadowed card", [&] { title->setText("新的标题"); });
    step("translucency", [&] { faded->setAlpha(0.8); });
    step("hidden", [&] { card->setHidden(true); });
    step("shown again", [&] { card->setHidden(false); });
    step("removed", [&] { label->removeFromSuperview(); });
}

// Counts the pixels where two pictures of the same size differ.
long differingPixels(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
    long n = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i) n += a.pixels()[i] != b.pixels()[i];
    return n;
}

// Guards changes whose drawn extent shrinks as they happen: the place the
// old drawing reached is marked too, not only the new one. A label whose
// line is taller than it, emptied (plain or attributed); a shape losing
// its stroke; and a tall label sliding in an animation, whose animated
// copy must reach as far as the label draws.
TEST_F(DamageTest, ChangesMarkWhereTheOldDrawingReachedAsWellAsTheNew) {
    window->setBackgroundColor(Color::whiteColor());
    struct Case {
        const char* what;
        std::function<std::function<void()>(Window&)> make;  // builds, returns the change
    };
    // A caption of a 20-point font on 10 points: its line reaches past it.
    auto tallLabel = [](Window& w) {
        auto label = View::make<Label>(Rect{40, 200, 120, 10});
        label->setFont(Font::systemFont(20));
        label->setText("阳光gyÅ");
        w.addSubview(label);
        return label;
    };
    auto strokedShape = [](Window& w) {
        auto shape = std::make_shared<ShapeLayer>();
        shape->setPath(BezierPath::ovalInRect({0, 0, 60, 60}));
        shape->setFillColor(std::nullopt);
        shape->setStrokeColor(Color::blueColor());
        shape->setLineWidth(8);
        shape->setFrame({100, 300, 60, 60});
        w.layer()->addSublayer(shape);
        return shape;
    };
    const std::vector<Case> cases = {
        {"a tall label emptied",
         [&](Window& w) {
             auto label = tallLabel(w);
             return [label] { label->setText(""); };
         }},
        {"a tall attributed label emptied",
         [&](Window& w) {
             auto label = tallLabel(w);
             label->setAttributedText(AttributedString("阳光gyÅ", {Font::systemFont(22), Color::redColor(), {}}));
             return [label] { label->setAttributedText(std::nullopt); };
         }},
        {"a tall attributed label given plain text",
         [&](Window& w) {
             auto label = tallLabel(w);
             label->setAttributedText(AttributedString("阳光gyÅ", {Font::systemFont(22), Color::redColor(), {}}));
             return [label] { label->setText("短"); };
         }},
        {"a stroke taken away",
         [&](Window& w) {
             auto shape = strokedShape(w);
             return [shape] { shape->setStrokeColor(std::nullopt); };
         }},
        {"a stroke given",
         [&](Window& w) {
             auto shape = strokedShape(w);
             shape->setStrokeColor(std::nullopt);
             return [shape] { shape->setStrokeColor(Color::greenColor()); };
         }},
        // Its text (or the ellipsis) reaches past its sides.
        {"a label narrower than a glyph, moved",
         [&](Window& w) {
             auto label = tallLabel(w);
             label->setFrame({65, 133.5, 1.5, 97});
             return [label] { label->setFrame({90, 150, 1.5, 97}); };
         }},
        // Its shadow falls where the card shows nothing else.
        {"a line past a shadowed card, faded out",
         [&](Window& w) {
             auto card = View::make<View>(Rect{20, 70, 280, 190});
             card->setBackgroundColor(Color::whiteColor());
             card->layer()->setShadowOpacity(1);
             card->layer()->setShadowOffset({2, 0});
             w.addSubview(card);
             auto label = View::make<Label>(Rect{84, -17, 164.5, 4.5});
             label->setFont(Font::systemFont(20));
             label->setText("阳光gyÅ");
             label->setClipsToBounds(true);
             card->addSubview(label);
             return [label] { label->setAlpha(0); };
         }},
        // The first frame of the animation shows it away from where it was.
        {"an animation that begins elsewhere",
         [&](Window& w) {
             auto box = View::make<View>(Rect{60, 300, 80, 80});
             box->setBackgroundColor(Color::redColor());
             w.addSubview(box);
             return [box] {
                 box->layer()->addAnimation(
                     LayerAnimation::keyframe("position", {Point{200, 200}, Point{100, 340}}, 0.5), "slide");
             };
         }},
    };
    // Draws a frame as the window host does; the pixels where the picture
    // kept differs from a full render (-1 when either is missing).
    auto staleAfterAFrame = [&](GraphicsContext& canvas) -> long {
        Layer::freezePresentationTime(RunLoop::main().now());
        Layer::damageMovingLayers();
        window->layoutIfNeeded();
        auto rects = window->takeDamage();
        Renderer::redraw(*window, canvas, rects);
        auto kept = canvas.makeImage();
        auto full = Renderer::render(*window, 2);
        Layer::thawPresentationTime();
        return kept && full ? differingPixels(*kept, *full) : -1;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& sub : window->subviews()) sub->removeFromSuperview();
        for (const auto& sub : window->layer()->sublayers()) sub->removeFromSuperlayer();
        auto change = c.make(*window);
        window->layoutIfNeeded();
        window->takeDamage();
        GraphicsContext canvas(window->bounds().size, false, 2);
        Renderer::drawView(*window, canvas);
        change();
        EXPECT_EQ(staleAfterAFrame(canvas), 0) << "stale pixels";
        for (const auto& sub : window->subviews()) sub->layer()->removeAllAnimations();
    }

    // The tall label sliding down: frame by frame, as the window host
    // draws them, the picture kept is the true one.
    for (const auto& sub : window->subviews()) sub->removeFromSuperview();
    for (const auto& sub : window->layer()->sublayers()) sub->removeFromSuperlayer();
    auto label = tallLabel(*window);
    window->layoutIfNeeded();
    window->takeDamage();
    GraphicsContext canvas(window->bounds().size, false, 2);
    Renderer::drawView(*window, canvas);
    View::animate(0.5, [&] { label->setFrame({40, 260, 120, 10}); });
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        advance(1.0 / 60);
        ASSERT_EQ(staleAfterAFrame(canvas), 0) << "stale pixels while the label slides";
    }
    EXPECT_FALSE(label->layer()->hasAnimations());
}

// Guards the redraw's pixels where parts cut through curved and slanted
// edges: a circle at a half point, a rounded card, a bordered rounded box,
// a turned box and a scaled picture drawn again under parts that cross
// them, overlap, or lie side by side, with nothing changed, give the full
// render's pixels exactly (a clip's side across such an edge, a clip of
// several rectangles, a clip that leaves out the rest of an edge's rows,
// or one that cuts a scaled picture, makes Cairo cover or sample its pixels
// a little otherwise).
TEST_F(DamageTest, RedrawnPartsThatCrossCurvesAndSlantsGiveTheFullRendersPixels) {
    window->setBackgroundColor(Color::rgb255(230, 240, 250));
    auto card = View::make<View>(Rect{20, 70, 280, 190});
    card->setBackgroundColor(Color::whiteColor());
    card->layer()->setCornerRadius(10);
    window->addSubview(card);
    auto circle = std::make_shared<ShapeLayer>();
    circle->setPath(BezierPath::ovalInRect({0, 0, 60, 60}));
    circle->setFillColor(Color::rgba(1, 0.5, 0, 0.5));
    circle->setStrokeColor(Color::blueColor());
    circle->setLineWidth(6);
    circle->setFrame({183.5, 19.5, 60, 60});
    card->layer()->addSublayer(circle);
    auto turned = View::make<View>(Rect{60, 330, 120, 80});
    turned->setBackgroundColor(Color::redColor());
    turned->setTransform(AffineTransform::makeRotation(0.3));
    window->addSubview(turned);
    auto bordered = View::make<View>(Rect{0, 430, 320, 120});
    bordered->setBackgroundColor(Color::rgb255(245, 245, 245));
    bordered->layer()->setCornerRadius(8);
    bordered->layer()->setBorderWidth(3);
    bordered->layer()->setBorderColor(Color::darkGrayColor());
    window->addSubview(bordered);
    std::vector<uint32_t> checks(120 * 120);
    for (size_t i = 0; i < checks.size(); ++i)
        checks[i] = ((i % 120 / 8 + i / 120 / 8) % 2) ? 0xFF3060C0u : 0xFFF0F0F0u;
    auto picture = View::make<ImageView>(Rect{123, 369.5, 77, 119.75});
    picture->setImage(Image::fromPixels(120, 120, std::move(checks), 2));
    window->addSubview(picture);
    window->layoutIfNeeded();
    window->takeDamage();
    auto full = Renderer::render(*window, 2);
    const std::vector<std::pair<const char*, std::vector<Rect>>> cases = {
        {"across the circle", {{215, 100, 20, 15}}},
        {"two parts overlapping beside the circle", {{32, 104, 150, 30}, {117, 76, 160, 166}}},
        {"side by side across the circle", {{200, 80, 30, 60}, {230, 80, 30, 60}}},
        {"across a rounded corner", {{15, 65, 12, 12}}},
        {"across the turned box", {{100, 340, 30, 30}}},
        {"around a bordered corner, the rest of its rows unchanged", {{300, 530, 20, 20}}},
        {"across a scaled picture", {{0, 428, 20, 50}}},
    };
    for (const auto& [what, parts] : cases) {
        SCOPED_TRACE(what);
        GraphicsContext canvas(window->bounds().size, false, 2);
        Renderer::drawView(*window, canvas);
        auto rects = parts;
        Renderer::redraw(*window, canvas, rects);
        auto kept = canvas.makeImage();
        ASSERT_TRUE(kept && full);
        EXPECT_EQ(differingPixels(*kept, *full), 0);
    }
}

using test::CountingView;

// Guards covering: a redraw skips what an opaque layer over it hides, and
// only that; with a cover that is translucent, inside a translucent or
// clipping parent, turned, rounded, shadowed, smaller than the change or
// hidden, what lies beneath is drawn. Either way the picture kept equals a
// full render.
TEST_F(DamageTest, AnOpaqueLayerHidesWhatLiesBeneathItFromARedrawAndNothingElse) {
    struct Case {
        const char* what;
        std::function<void(View& parent, View& cover)> make;
        bool hides;
    };
    const std::vector<Case> cases = {
        {"an opaque cover", [](View&, View&) {}, true},
        {"a translucent cover", [](View&, View& cover) { cover.setAlpha(0.6); }, false},
        {"a translucent colour", [](View&, View& cover) { cover.setBackgroundColor(Color::rgba(1, 1, 1, 0.5)); },
         false},
        {"no colour", [](View&, View& cover) { cover.setBackgroundColor(std::nullopt); }, false},
        {"inside a translucent parent", [](View& parent, View&) { parent.setAlpha(0.9); }, false},
        // A quarter turn keeps its edges on whole pixels.
        {"turned", [](View&, View& cover) { cover.setTransform(AffineTransform::makeRotation(M_PI / 2)); }, false},
        {"rounded", [](View&, View& cover) { cover.layer()->setCornerRadius(12); }, false},
        {"shadowed",
         [](View&, View& cover) {
             cover.layer()->setShadowOpacity(0.5f);
             cover.layer()->setShadowRadius(4);
         },
         false},
        {"smaller than the change",
         [](View&, View& cover) {
             cover.setFrame({0, 0, 200, 120});
         },
         false},
        {"clipped by its parent",
         [](View& parent, View&) {
             parent.setFrame({20, 100, 200, 150});
             parent.setClipsToBounds(true);
         },
         false},
        {"hidden", [](View&, View& cover) { cover.setHidden(true); }, false},
    };
    window->setBackgroundColor(Color::rgb255(230, 240, 250));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = window->subviews();
        for (const auto& sub : before) sub->removeFromSuperview();
        auto under = View::make<CountingView>(Rect{20, 100, 200, 200});
        window->addSubview(under);
        auto parent = View::make<View>(Rect{20, 100, 200, 200});
        window->addSubview(parent);
        auto cover = View::make<View>(Rect{0, 0, 200, 200});
        cover->setBackgroundColor(Color::whiteColor());
        parent->addSubview(cover);
        auto label = View::make<Label>(Rect{10, 80, 180, 30});
        label->setText("封面");
        cover->addSubview(label);
        c.make(*parent, *cover);
        window->layoutIfNeeded();
        window->takeDamage();
        GraphicsContext canvas(window->bounds().size, false, 2);
        Renderer::drawView(*window, canvas);

        under->setNeedsDisplay();
        label->setText("新的封面");
        window->layoutIfNeeded();
        auto rects = window->takeDamage();
        const int drawings = under->drawings;
        Renderer::redraw(*window, canvas, rects);
        EXPECT_EQ(under->drawings == drawings, c.hides) << "what lies beneath is drawn only where it shows";
        auto kept = canvas.makeImage();
        auto full = Renderer::render(*window, 2);
        ASSERT_TRUE(kept && full);
        EXPECT_TRUE(kept->pixels() == full->pixels());
    }
}

// A label that counts its drawings.
class CountingLabel : public Label {
public:
    using Label::Label;
    void drawRect(GraphicsContext& context, const Rect& rect) override {
        ++drawings;
        Label::drawRect(context, rect);
    }
    int drawings = 0;
};

// Guards the shadowed label over a changing picture: while only what lies
// beneath it changes, a redraw paints the label and its shadow as drawn
// before instead of drawing them again; any change to the label (text,
// colour, font, shadow, size, place, translucency) draws it anew, and
// every picture kept equals a full render.
TEST_F(DamageTest, AShadowedLabelOverAChangingPictureIsDrawnAgainOnlyWhenItChanges) {
    window->setBackgroundColor(Color::whiteColor());
    auto picture = View::make<View>(Rect{0, 100, 320, 320});
    picture->setBackgroundColor(Color::redColor());
    window->addSubview(picture);
    auto label = View::make<CountingLabel>(Rect{160, 12, 145, 20});
    label->setTextColor(Color::whiteColor());
    label->setTextAlignment(TextAlignment::Right);
    label->layer()->setShadowColor(Color::blackColor());
    label->layer()->setShadowOpacity(0.8f);
    label->layer()->setShadowOffset(Size{1, 1});
    label->layer()->setShadowRadius(0);
    label->setText("第 2 天");
    picture->addSubview(label);
    window->layoutIfNeeded();
    window->takeDamage();
    GraphicsContext canvas(window->bounds().size, false, 2);
    Renderer::drawView(*window, canvas);

    int shade = 0;
    auto nextPicture = [&] {
        shade = (shade + 37) % 256;
        picture->setBackgroundColor(Color::rgb255(shade, 255 - shade, 128));
    };
    // Redraws what was marked; whether the label was drawn, and the picture
    // kept is the true one.
    auto frame = [&](const char* what) {
        window->layoutIfNeeded();
        auto rects = window->takeDamage();
        const int before = label->drawings;
        Renderer::redraw(*window, canvas, rects);
        const bool drawn = label->drawings != before;
        auto kept = canvas.makeImage();
        auto full = Renderer::render(*window, 2);
        EXPECT_TRUE(kept && full && kept->pixels() == full->pixels()) << what;
        return drawn;
    };
    nextPicture();
    EXPECT_TRUE(frame("the first picture beneath"));
    for (int i = 0; i < 3; ++i) {
        nextPicture();
        EXPECT_FALSE(frame("another picture beneath")) << "the label is painted as kept";
    }
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"text", [&] { label->setText("第 3 天"); }},
        {"colour", [&] { label->setTextColor(Color::yellowColor()); }},
        {"font", [&] { label->setFont(Font::boldSystemFont(15)); }},
        {"attributed text", [&] { label->setAttributedText(AttributedString("第 30 天")); }},
        {"shadow colour", [&] { label->layer()->setShadowColor(Color::blueColor()); }},
        {"shadow offset",
         [&] {
             label->layer()->setShadowOffset(Size{2, 3});
         }},
        {"shadow radius", [&] { label->layer()->setShadowRadius(3); }},
        {"size",
         [&] {
             label->setFrame({150, 12, 155, 26});
         }},
        {"place",
         [&] {
             picture->setFrame({0, 110.5, 320, 320});
         }},
        {"translucency", [&] { label->setAlpha(0.5); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        nextPicture();
        EXPECT_TRUE(frame(what)) << "a change to the label draws it anew";
        nextPicture();
        EXPECT_FALSE(frame(what)) << "and then it is kept again";
    }
}

// Guards the window host: a still window draws and copies nothing, a
// change is drawn and shown, the kept frame is the true picture, and the
// damage check finds nothing to report.
// A frame keeps the extents it found; a change made while it draws (a
// view's drawing that sets its subviews) must not leave a stale one.
TEST_F(DamageTest, ExtentsKeptForAFrameFollowAChangeMadeDuringIt) {
    auto panel = View::make<View>(Rect{20, 100, 200, 150});
    auto child = View::make<View>(Rect{10, 10, 40, 40});
    child->setBackgroundColor(Color::redColor());
    panel->addSubview(child);
    window->addSubview(panel);
    auto moved = [&](const Rect& frame) {
        child->setFrame(frame);
        return panel->layer()->visibleExtent(true);
    };
    Layer::ExtentMemo memo;
    const Rect before = panel->layer()->visibleExtent(true);
    EXPECT_TRUE(covers(before, Rect{10, 10, 40, 40}));
    const Rect beyond = moved(Rect{180, 140, 60, 60});
    EXPECT_TRUE(covers(beyond, Rect{180, 140, 60, 60})) << "a child moved past its parent's bounds";
    child->setHidden(true);
    const Rect hidden = panel->layer()->visibleExtent(true);
    EXPECT_FALSE(hidden.intersects(Rect{201, 151, 30, 30})) << "a hidden child";
    // A copy showing an animation's values changes nothing in the tree.
    child->setHidden(false);
    (void)child->layer()->presentationLayer();
    EXPECT_EQ(panel->layer()->visibleExtent(true), beyond);
}

TEST_F(DamageTest, TheWindowHostDrawsOnlyWhenSomethingChanged) {
    prepareOffscreenSdl();
    setenv("QV_CHECK_DAMAGE", "1", 1);
    window->setBackgroundColor(Color::rgb255(240, 236, 228));
    auto label = View::make<Label>(Rect{20, 100, 200, 30});
    label->setText("静止");
    window->addSubview(label);
    SdlHost sdl(window);
    std::string error;
    ASSERT_TRUE(sdl.open("test", &error)) << error;
    const long mismatches = SdlHost::damageMismatches();
    sdl.pumpOnce();
    const long drawn = sdl.framesDrawn();
    for (int i = 0; i < 5; ++i) sdl.pumpOnce();
    EXPECT_EQ(sdl.framesDrawn(), drawn) << "a still window";
    EXPECT_GE(sdl.framesSkipped(), 5);

    label->setText("变了");
    sdl.pumpOnce();
    EXPECT_EQ(sdl.framesDrawn(), drawn + 1);
    auto full = Renderer::render(*window, 2);
    ASSERT_TRUE(sdl.lastFrame());
    EXPECT_TRUE(sdl.lastFrame()->pixels() == full->pixels());
    // The window shows that picture, every pixel of it (its colours: a
    // window has no alpha).
    auto shown = sdl.readWindowPixels();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->pixels().size(), full->pixels().size());
    long differing = 0;
    for (size_t i = 0; i < full->pixels().size(); ++i)
        differing += ((shown->pixels()[i] ^ full->pixels()[i]) & 0xFFFFFFu) != 0;
    EXPECT_EQ(differing, 0) << "pixels the window shows otherwise than drawn";
    EXPECT_EQ(SdlHost::damageMismatches(), mismatches);
    sdl.close();
    unsetenv("QV_CHECK_DAMAGE");
}

}  // namespace
}  // namespace qv
