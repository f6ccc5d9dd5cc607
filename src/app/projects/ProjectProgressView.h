#pragma once
// The day ring of a project page: a grey half-circle track with its two end
// marks and, over it, a pink arc that grows in one second from the left end
// to the project's share of its cycle (1/30 at least), with an end mark
// riding along the arc.
#include <memory>
#include <string>

#include "platform/ui/LayerAnimation.h"
#include "platform/ui/View.h"

namespace qv {

class ImageView;
class ProjectListModel;
class ShapeLayer;

class ProjectProgressView : public View, public AnimationDelegate {
public:
    static constexpr double kRingRadius = 103;
    static constexpr double kAnimationDuration = 1.0;

    explicit ProjectProgressView(const Rect& frame);
    std::string className() const override { return "ProjectProgressView"; }

    // Computes the share and draws the ring with its animation.
    void setProjectProgressView(const std::shared_ptr<ProjectListModel>& model);
    double progress() const { return progress_; }
    // The share of a project's cycle that the ring shows: current / cycle,
    // at least 1/30 and at most 1; a cycle of 0 days shows 1/30 with no day
    // done and the full ring otherwise.
    static double shareOf(const ProjectListModel& model);
    // The offset of the arc's end point from the ring's left end, for an
    // angle from the left end and a radius.
    static Size sizeWithAngle(double angle, double radius);

    // Removes the progress arc and draws the ring anew.
    const std::shared_ptr<ShapeLayer>& arcLayer();
    const std::shared_ptr<ImageView>& viewIcon();
    // The progress arc as drawn last, without drawing anew.
    const std::shared_ptr<ShapeLayer>& progressArc() const { return arcLayer_; }
    Point centerCircle() const { return centerCircle_; }
    Point pointStart() const { return pointStart_; }

    void animationDidStop(const LayerAnimation&, bool) override {}

private:
    void initLayer();
    void drawAnimationBG();
    void drawLineAnimation(ShapeLayer& layer);

    std::shared_ptr<ProjectListModel> pjModel_;
    double progress_ = 1.0 / 30;
    double gRadius_ = 105;
    double gDotAngle_ = 1.0 / 30;
    Size sizeCircle_{206, 105};
    Point centerCircle_;
    Point pointStart_;
    std::shared_ptr<ShapeLayer> arcLayer_;
    std::shared_ptr<ImageView> viewIcon_;
};

}  // namespace qv
