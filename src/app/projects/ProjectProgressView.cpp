/*
 * Draws a half ring and animates a project's progress along it. setProjectProgressView turns the
 * model into a share, arcLayer lays down the grey track and the arc for that share, and
 * drawLineAnimation then runs the stroke and the riding mark together. The share has to be stored
 * before the arc is built, because the arc's path and the mark's resting place are both computed
 * from it. All positions derive from the screen width, not from the view's frame.
 */
#include "app/projects/ProjectProgressView.h"

#include <algorithm>
#include <cmath>

#include "app/data/ProjectListModel.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"

namespace qv {
namespace {
constexpr const char* kEndDot = "project_detail_end_dot";
Color trackGrey() { return Color::rgb255(140, 140, 140); }
}  // namespace

ProjectProgressView::ProjectProgressView(const Rect& frame) : View(frame) {
    const double w = Screen::mainScreen().bounds().width();
    centerCircle_ = {w / 2, 105};
    // This is the ring's left end: on a 320 wide screen x is (320 - 210) / 2 + 2 = 57, which
    // equals the centre 160 less kRingRadius 103.
    pointStart_ = {(w - 2 * gRadius_) / 2 + 2, 105};
}

double ProjectProgressView::shareOf(const ProjectListModel& model) {
    const double minimum = 1.0 / 30;
    // A cycle of 0 days is settled before the division below.
    if (model.durationDay == 0) return model.currentDay > 0 ? 1.0 : minimum;
    const double p = static_cast<double>(model.currentDay) / static_cast<double>(model.durationDay);
    if (std::isnan(p)) return minimum;
    // Day 15 of 30 gives 0.5. Day 0 of 30 is raised to 1/30 so that a short arc still shows, and
    // day 45 of 30 is cut to 1.
    return std::clamp(p, minimum, 1.0);
}

// Width runs right from the left end and height runs up, so the caller subtracts the height from
// y. For radius 103, an angle of pi/2 gives {103, 103}, the top of the ring, and pi gives {206,
// 0}, the right end. Angles outside 0 to pi give no offset.
Size ProjectProgressView::sizeWithAngle(double a, double r) {
    if (a >= 0 && a <= M_PI / 2) return {r - r * std::cos(a), r * std::sin(a)};
    if (a > M_PI / 2 && a < M_PI) return {r + r * std::cos(M_PI - a), r * std::sin(M_PI - a)};
    if (a == M_PI) return {2 * r, 0};
    return {0, 0};
}

void ProjectProgressView::setProjectProgressView(const std::shared_ptr<ProjectListModel>& model) {
    pjModel_ = model;
    progress_ = model ? shareOf(*model) : 1.0 / 30;
    auto& arc = arcLayer();
    if (arc) drawLineAnimation(*arc);
}

const std::shared_ptr<ShapeLayer>& ProjectProgressView::arcLayer() {
    if (arcLayer_ && arcLayer_->superlayer()) arcLayer_->removeFromSuperlayer();
    initLayer();
    return arcLayer_;
}

void ProjectProgressView::drawAnimationBG() {
    // Works out to 3.5 / 210 = 1/60 radian. The track is shortened by twice that at both ends,
    // about 3.4 points, which leaves room for the end marks.
    const double delta = 3.5 / (2 * M_PI * gRadius_) * M_PI;
    auto track = std::make_shared<ShapeLayer>();
    track->setFrame(bounds());
    track->setPath(BezierPath::arc(centerCircle_, kRingRadius, M_PI + 2 * delta, 2 * M_PI - 2 * delta, true));
    track->setFillColor(std::nullopt);
    track->setStrokeColor(trackGrey());
    track->setLineWidth(3);
    layer()->addSublayer(track);

    auto dot = Image::named(kEndDot);
    // The 12 point fallback keeps the marks' frames usable when the image can't be loaded.
    const Size dotSize = dot ? dot->size() : Size{12, 12};
    auto left = View::make<ImageView>(dot);
    left->setFrame({0, 0, dotSize.width, dotSize.height});
    left->setBackgroundColor(Color::clearColor());
    left->setCenter(pointStart_);
    addSubview(left);
    auto right = View::make<ImageView>(Image::named("project_blank_icon"));
    right->setFrame({0, 0, dotSize.width, dotSize.height});
    right->setBackgroundColor(Color::clearColor());
    right->setCenter({pointStart_.x + sizeCircle_.width, 105});
    addSubview(right);

    const double w = Screen::mainScreen().bounds().width();
    auto zero = View::make<Label>(Rect{(w - 320) / 2, 87, 40, 34});
    zero->setText("0");
    zero->setTextAlignment(TextAlignment::Right);
    zero->setBackgroundColor(Color::clearColor());
    // Lighter than the track: a number that reads on the header's purple.
    zero->setTextColor(Color::rgb255(205, 205, 205));
    zero->setFont(Font::systemFont(14));
    addSubview(zero);
    auto tick = View::make<View>(Rect{zero->frame().maxX() + 2, 105, 12, 1});
    tick->setBackgroundColor(trackGrey());
    addSubview(tick);
    // The 210 spans the ring: on a 320 wide screen the left tick ends at 54 and this one starts at
    // 266, each 3 points outside the ring's ends at 57 and 263.
    auto tick2 = View::make<View>(Rect{tick->frame().maxX() + 2 + 210, 105, 12, 1});
    tick2->setBackgroundColor(trackGrey());
    addSubview(tick2);
}

void ProjectProgressView::initLayer() {
    drawAnimationBG();
    arcLayer_ = std::make_shared<ShapeLayer>();
    arcLayer_->setFrame({0, 0, sizeCircle_.width, sizeCircle_.height});
    // The arc starts 1/30 radian past the left end, level with the track. The smallest share ends
    // at pi/30, about 0.105 radian, so the path never shrinks to nothing.
    arcLayer_->setPath(BezierPath::arc(centerCircle_, kRingRadius, M_PI + gDotAngle_, (1 + progress_) * M_PI, true));
    arcLayer_->setFillColor(std::nullopt);
    arcLayer_->setStrokeColor(Color::rgb255(228, 142, 221));
    arcLayer_->setLineWidth(3);
    layer()->addSublayer(arcLayer_);
}

const std::shared_ptr<ImageView>& ProjectProgressView::viewIcon() {
    if (!viewIcon_) {
        auto dot = Image::named(kEndDot);
        const Size dotSize = dot ? dot->size() : Size{12, 12};
        viewIcon_ = View::make<ImageView>(dot);
        viewIcon_->setFrame({0, 0, dotSize.width, dotSize.height});
        viewIcon_->setBackgroundColor(Color::clearColor());
        addSubview(viewIcon_);
    }
    return viewIcon_;
}

void ProjectProgressView::drawLineAnimation(ShapeLayer& arc) {
    auto grow = LayerAnimation::basic("strokeEnd", 0.0, 1.0, kAnimationDuration);
    // shared_from_this needs the view to be owned by a shared_ptr, so this can't run from the
    // constructor.
    grow.delegate = std::static_pointer_cast<ProjectProgressView>(shared_from_this());
    arc.addAnimation(grow, "key");

    auto& icon = viewIcon();
    const Size offset = sizeWithAngle(progress_ * M_PI, kRingRadius);
    // The resting place is set before the ride starts. At a share of 0.5 it is {w / 2, 2}, the top
    // of the ring.
    icon->setCenter({pointStart_.x + offset.width, 105 - offset.height});
    LayerAnimation ride;
    ride.kind = LayerAnimationKind::Keyframe;
    ride.keyPath = "position";
    // The arc layer's frame starts at the view's origin, so its path serves for the icon's
    // position without conversion. Paced mode and the shared duration keep the mark moving evenly
    // while the stroke grows.
    ride.path = std::make_shared<BezierPath>(arc.path());
    ride.calculationMode = KeyframeCalculationMode::Paced;
    ride.duration = kAnimationDuration;
    // The icon's own position is the ride's end: once there, the ride goes.
    ride.removedOnCompletion = true;
    icon->layer()->addAnimation(ride, "icon_animation");
}

}  // namespace qv
