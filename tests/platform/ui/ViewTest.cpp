#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "UiTestFixture.h"
#include "platform/base/Check.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"

namespace qv {
namespace {

class ViewTest : public UiTestFixture {};

// A touch must land on the front-most view that can take it, never on hidden,
// nearly transparent or interaction-disabled views (nor anything inside them).
TEST_F(ViewTest, HitTestingSkipsViewsThatTakeNoTouches) {
    auto back = View::make(Rect(0, 0, 200, 200));
    auto front = View::make(Rect(50, 50, 100, 100));
    auto child = View::make(Rect(10, 10, 20, 20));
    window->addSubview(back);
    window->addSubview(front);
    front->addSubview(child);
    EXPECT_EQ(window->hitTest({65, 65}, nullptr), child);
    EXPECT_EQ(window->hitTest({100, 100}, nullptr), front);
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
    } cases[] = {
        {"hidden", [&] { front->setHidden(true); }, [&] { front->setHidden(false); }},
        {"alpha", [&] { front->setAlpha(0.005); }, [&] { front->setAlpha(1); }},
        {"disabled", [&] { front->setUserInteractionEnabled(false); }, [&] { front->setUserInteractionEnabled(true); }},
    };
    for (auto& c : cases) {
        c.change();
        EXPECT_EQ(window->hitTest({65, 65}, nullptr), back) << c.name;
        c.undo();
    }
    // A subview sticking out of its superview is not hit outside the superview.
    auto outside = View::make(Rect(90, 90, 50, 50));
    front->addSubview(outside);
    EXPECT_EQ(window->hitTest({170, 170}, nullptr), back);
    // A transformed view is hit where it is drawn.
    auto turned = View::make(Rect(200, 300, 100, 20));
    window->addSubview(turned);
    turned->setTransform(AffineTransform::makeRotation(M_PI / 2));
    EXPECT_EQ(window->hitTest({250, 340}, nullptr), turned);
    EXPECT_NE(window->hitTest({210, 310}, nullptr), turned);
}

// Reordering must move the view, and removing the last reference's holder must not destroy it mid-call.
TEST_F(ViewTest, SubviewOrderAndRemoval) {
    auto parent = View::make(Rect(0, 0, 100, 100));
    auto a = View::make(), b = View::make(), c = View::make();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->insertSubview(c, 0);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    parent->bringSubviewToFront(c.get());
    EXPECT_EQ(parent->subviews().back(), c);
    parent->sendSubviewToBack(b.get());
    EXPECT_EQ(parent->subviews().front(), b);
    // Adding to another superview moves the view.
    auto other = View::make();
    other->addSubview(a);
    EXPECT_EQ(parent->subviews().size(), 2u);
    EXPECT_EQ(a->superview(), other);
    std::weak_ptr<View> weak = b;
    b.reset();
    parent->subviews().front()->removeFromSuperview();
    EXPECT_TRUE(weak.expired());
    // Tags are found depth first.
    c->setTag(7);
    EXPECT_EQ(parent->viewWithTag(7), c);
    EXPECT_EQ(parent->viewWithTag(8), nullptr);
}

// Autoresizing must share a size change among the flexible parts, and layout must run once per request.
TEST_F(ViewTest, AutoresizingAndLayout) {
    struct Counting : View {
        using View::View;
        int layouts = 0;
        void layoutSubviews() override { ++layouts; }
    };
    auto parent = std::make_shared<Counting>(Rect(0, 0, 100, 100));
    auto fill = View::make(Rect(10, 10, 80, 80));
    fill->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    auto pinned = View::make(Rect(70, 70, 20, 20));
    pinned->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin);
    parent->addSubview(fill);
    parent->addSubview(pinned);
    parent->layoutIfNeeded();
    int before = parent->layouts;
    parent->setFrame({0, 0, 200, 150});
    EXPECT_EQ(fill->frame(), Rect(10, 10, 180, 130));
    EXPECT_EQ(pinned->frame(), Rect(170, 120, 20, 20));
    parent->layoutIfNeeded();
    parent->layoutIfNeeded();
    EXPECT_EQ(parent->layouts, before + 1);
}

// Points must convert through nested frames, bounds origins and transforms.
TEST_F(ViewTest, CoordinateConversion) {
    auto a = View::make(Rect(10, 20, 100, 100));
    auto b = View::make(Rect(5, 5, 50, 50));
    window->addSubview(a);
    a->addSubview(b);
    EXPECT_EQ(b->convertPointTo({0, 0}, nullptr), (Point{15, 25}));
    a->setBounds({0, 10, 100, 100});
    EXPECT_EQ(b->convertPointTo({0, 0}, nullptr), (Point{15, 15}));
    EXPECT_EQ(b->convertPointFrom({15, 15}, nullptr), (Point{0, 0}));
    EXPECT_EQ(a->convertPointTo({1, 1}, b.get()), (Point{-4, -4}));
}

// A layer's contents must sit where its gravity puts them, its sublayers
// over them, and a rounded mask must cut everything at the corners.
TEST_F(ViewTest, LayerContentsGravitySublayersAndRoundedMask) {
    GraphicsContext pair({2, 1}, false, 1);  // red pixel, blue pixel
    pair.setFillColor(Color::redColor());
    pair.fillRect({0, 0, 1, 1});
    pair.setFillColor(Color::blueColor());
    pair.fillRect({1, 0, 1, 1});
    auto view = View::make(Rect(0, 0, 40, 40));
    view->layer()->setContents(pair.makeImage());
    view->layer()->setContentsGravity(ContentMode::ScaleAspectFit);
    auto corner = std::make_shared<Layer>();
    corner->setFrame({0, 0, 10, 10});
    corner->setBackgroundColor(Color::greenColor());
    view->layer()->addSublayer(corner);

    // The scaled contents are filtered: compare within a tolerance.
    auto near = [](const Color& got, const Color& want) {
        return std::abs(got.red - want.red) < 0.1 && std::abs(got.green - want.green) < 0.1 &&
               std::abs(got.blue - want.blue) < 0.1 && std::abs(got.alpha - want.alpha) < 0.1;
    };
    auto image = Renderer::render(*view, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelAt(20, 35).alpha, 0.0);  // below the fitted 40 x 20 band
    EXPECT_TRUE(near(image->pixelAt(10, 20), Color::redColor()));
    EXPECT_TRUE(near(image->pixelAt(30, 20), Color::blueColor()));
    EXPECT_EQ(image->pixelAt(1, 1), Color::greenColor());

    view->layer()->setCornerRadius(10);
    view->layer()->setMasksToBounds(true);
    image = Renderer::render(*view, 1);
    EXPECT_EQ(image->pixelAt(1, 1).alpha, 0.0);  // outside the rounded corner
    EXPECT_EQ(image->pixelAt(6, 6), Color::greenColor());
    EXPECT_TRUE(near(image->pixelAt(10, 20), Color::redColor()));
}

// The view tree belongs to the main thread: a worker that changes it (a
// subview added, a frame moved) is stopped at the change in the test
// builds, rather than racing the frame being drawn.
TEST_F(ViewTest, AWorkerChangingTheTreeIsStopped) {
    if (!checksAreFatal()) GTEST_SKIP() << "a failed check is only logged in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto parent = View::make(Rect(0, 0, 100, 100));
    auto child = View::make(Rect(0, 0, 10, 10));
    EXPECT_DEATH(std::thread([&] { parent->addSubview(child); }).join(),
                 "failed check: called on the main thread in insertSubview");
    EXPECT_DEATH(std::thread([&] { child->setFrame(Rect(1, 1, 10, 10)); }).join(),
                 "failed check: called on the main thread in setFrame");
    parent->addSubview(child);
    EXPECT_EQ(child->superviewPointer(), parent.get());
}

}  // namespace
}  // namespace qv
