/*
 * Runs the pull-to-refresh band as a small state machine: a deep enough drag arms it, letting go
 * starts loading, and the owner's report of the end returns it to idle. The owner has to forward
 * its scroll callbacks in order, from the start of a drag through scrolling and release to the end
 * of the reload. setState alone changes the texts, arrow, spinner and visibility, while the scroll
 * handlers move the list's top inset around the base offset. The delegate is held weakly; without
 * one the band still changes state but nothing is reloaded.
 */
#include "app/toolkit/PLRRefreshTableHeaderView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/DateFormatting.h"
#include "app/toolkit/LayerSpin.h"
#include "platform/base/Bundle.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

namespace qv {

namespace {

// The list's inset with the band's top: the other edges are the owner's (a
// list that ends above a bar keeps its bottom inset through a refresh).
EdgeInsets withTop(const ScrollView& scrollView, double top) {
    EdgeInsets inset = scrollView.contentInset();
    inset.top = top;
    return inset;
}
constexpr double kFlipDuration = 0.18;

std::string localized(const std::string& key) { return Bundle::main().localizedString(key); }

std::shared_ptr<Layer> imageLayer(const Rect& frame, const std::string& name) {
    auto layer = std::make_shared<Layer>();
    layer->setFrame(frame);
    layer->setContentsGravity(ContentMode::ScaleAspectFit);
    layer->setContents(Image::named(name));
    layer->setContentsScale(Screen::mainScreen().scale());
    return layer;
}

// "%@" replaced by the value (the first occurrence).
std::string fillIn(std::string format, const std::string& value) {
    const auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}
}  // namespace

PLRRefreshTableHeaderView::PLRRefreshTableHeaderView(const Rect& frame, double contentOffset) : View(frame) {
    const double w = frame.width(), h = frame.height();
    setAutoresizingMask(AutoresizingFlexibleWidth);
    setBackgroundColor(Color::rgb255(228, 230, 233));

    // Both labels are placed from the bottom edge, the part a pull uncovers first, so a taller
    // frame adds blank band above them.
    lastUpdatedLabel_ = std::make_shared<Label>(Rect{0, h - 28, w, 20});
    lastUpdatedLabel_->setAutoresizingMask(AutoresizingFlexibleWidth);
    lastUpdatedLabel_->setFont(Font::systemFont(11));
    lastUpdatedLabel_->setTextColor(Color::rgb255(112, 118, 126));
    lastUpdatedLabel_->setBackgroundColor(Color::clearColor());
    lastUpdatedLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(lastUpdatedLabel_);

    statusLabel_ = std::make_shared<Label>(Rect{0, h - 48, w, 20});
    statusLabel_->setAutoresizingMask(AutoresizingFlexibleWidth);
    statusLabel_->setFont(Font::boldSystemFont(12));
    statusLabel_->setTextColor(Color::rgb255(88, 95, 105));
    statusLabel_->setBackgroundColor(Color::clearColor());
    statusLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(statusLabel_);

    arrowImage_ = imageLayer({112, h - 65, 13, 55}, "plr_refresh_arrow");
    layer()->addSublayer(arrowImage_);
    // Shares its centre with the arrow, 118.5 across and 37.5 above the bottom, so one takes the
    // other's place without a jump.
    loadingImage_ = imageLayer({110, h - 46, 17, 17}, "plr_refresh_loading");
    layer()->addSublayer(loadingImage_);

    pullDownStr_ = localized("Pull down to update");
    releaseStr_ = localized("Release to update");
    loadingStr_ = localized("Loading");
    // The three texts have to be loaded before this, since setState copies one into the label. No
    // delegate is set yet, so the time line starts out empty.
    setState(RefreshHeaderIdle);
    base_ = contentOffset;
}

bool PLRRefreshTableHeaderView::delegateIsLoading() {
    auto d = delegate_.lock();
    return d && d->plrRefreshTableHeaderDataSourceIsLoading(*this);
}

void PLRRefreshTableHeaderView::refreshLastUpdatedDate() {
    auto d = delegate_.lock();
    std::optional<double> date = d ? d->plrRefreshTableHeaderDataSourceLastUpdated(*this) : std::nullopt;
    // Clears just the label; the text stored by an earlier refresh stays in the defaults.
    if (!date) {
        lastUpdatedLabel_->setText("");
        return;
    }
    const std::string text =
        fillIn(localized("Last Refresh Time %@"), formatDate(*date, "yyyy-MM-dd hh:mm a", "en_US_POSIX"));
    lastUpdatedLabel_->setText(text);
    UserDefaults::standard().setString(kLastRefreshKey, text);
    // Written through at once on the store's writer, not on the main thread.
    UserDefaults::standard().flush({});
}

void PLRRefreshTableHeaderView::turnArrow(double angle, bool animated) {
    const AffineTransform from = arrowImage_->transform();
    const AffineTransform to = angle == 0 ? AffineTransform::identity() : AffineTransform::makeRotation(angle);
    if (animated) {
        LayerAnimation turn;
        turn.keyPath = "transform.rotation.z";
        // Recovers the present angle from the matrix: 0 for the identity, pi for an armed arrow.
        // It has to be read before the new transform is set below.
        turn.fromValue = std::atan2(from.b, from.a);
        turn.toValue = angle;
        turn.duration = kFlipDuration;
        arrowImage_->addAnimation(std::move(turn), "transform");
    }
    arrowImage_->setTransform(to);
}

void PLRRefreshTableHeaderView::setState(int s) {
    // Ends the spin of an earlier loading state, and keeps a repeated loading call from adding a
    // second one.
    loadingImage_->removeAllAnimations();
    switch (s) {
        case RefreshHeaderArmed:
            statusLabel_->setText(releaseStr_);
            turnArrow(std::numbers::pi, true);
            setHidden(false);
            break;
        case RefreshHeaderIdle:
            // Depends on state_ still holding the previous state: the arrow turns back with an
            // animation from armed, and is simply reset when coming from loading.
            if (state_ == RefreshHeaderArmed) turnArrow(0, true);
            statusLabel_->setText(pullDownStr_);
            loadingImage_->setHidden(true);
            arrowImage_->setHidden(false);
            arrowImage_->setTransform(AffineTransform::identity());
            refreshLastUpdatedDate();
            // When a drag backs out of the armed state, the next scroll callback beyond the show
            // distance brings the band back.
            setHidden(true);
            break;
        case RefreshHeaderLoading:
            statusLabel_->setText(loadingStr_);
            spinArrowImage(*loadingImage_);
            arrowImage_->setHidden(true);
            setHidden(false);
            break;
        default: break;
    }
    // Stored last because the idle case compares against the old value. A delegate asked for the
    // date during the switch therefore still reads the previous state.
    state_ = s;
}

void PLRRefreshTableHeaderView::plrRefreshScrollViewBeginScroll(ScrollView&) { scrollEnd_ = false; }

void PLRRefreshTableHeaderView::plrRefreshScrollViewDidScroll(ScrollView& scrollView) {
    const double y = scrollView.contentOffset().y;
    const double b = base_;
    // scrollEnd_ is set on release, so the list bouncing back does not bring an idle band into
    // view again.
    if (y < -kShowDistance - b && !scrollEnd_) setHidden(false);
    if (state_ == RefreshHeaderLoading) {
        // The inset follows the content between 0 and b + 60 during loading. With b = 64, y = -200
        // gives 124, y = -50 gives 50 and y = 10 gives 0.
        const double top = std::min(std::max(-y, 0.0), b + kLoadingInset);
        scrollView.setContentInset(withTop(scrollView, top));
        return;
    }
    // Movement after the finger has left neither arms nor disarms the band.
    if (!scrollView.isDragging()) return;
    const bool loading = delegateIsLoading();
    // With b = 64 the band arms below -129 and disarms between -129 and 0; at exactly -129 it
    // keeps its state, so it does not flicker there.
    if (state_ == RefreshHeaderArmed && y > -kTriggerDistance - b && y < 0 && !loading) {
        setState(RefreshHeaderIdle);
    } else if (state_ == RefreshHeaderIdle && y < -kTriggerDistance - b && !loading) {
        setState(RefreshHeaderArmed);
    }
    // Brings the inset back to the base if loading had changed it; a top inset of 0 is left as it
    // is.
    if (scrollView.contentInset().top != 0) scrollView.setContentInset(withTop(scrollView, b));
}

void PLRRefreshTableHeaderView::plrRefreshScrollViewDidEndDragging(ScrollView& scrollView) {
    scrollEnd_ = true;
    const bool loading = delegateIsLoading();
    // Decided by the offset, not by state_, and the limit itself counts: with b = 64, letting go
    // at exactly -129 starts a refresh.
    if (scrollView.contentOffset().y <= -kTriggerDistance - base_ && !loading) {
        // The delegate has to report the end of the reload after this call returns. An end
        // reported from inside it would be overwritten by the loading state set next, and the band
        // would keep spinning.
        if (auto d = delegate_.lock()) d->plrRefreshTableHeaderDidTriggerRefresh(*this);
        setState(RefreshHeaderLoading);
        const EdgeInsets inset = withTop(scrollView, base_ + kLoadingInset);
        View::animate(0.2, [&scrollView, inset] { scrollView.setContentInset(inset); });
    }
}

void PLRRefreshTableHeaderView::plrRefreshScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView) {
    // Only the top edge changes, so a bottom inset set by the owner during the reload is kept.
    const EdgeInsets inset = withTop(scrollView, base_);
    View::animate(0.3, [&scrollView, inset] { scrollView.setContentInset(inset); });
    // Asks the delegate for the refresh time again, so the new time has to be in place before the
    // owner reports the end.
    setState(RefreshHeaderIdle);
}

void PLRRefreshTableHeaderView::plrRefreshScrollViewDidEndDraggingWithRefreshButton(ScrollView& scrollView) {
    // Neither the offset nor a reload already running is checked here, so the caller has to avoid
    // starting a second one.
    if (auto d = delegate_.lock()) d->plrRefreshTableHeaderDidTriggerRefresh(*this);
    setState(RefreshHeaderLoading);
    const EdgeInsets inset = withTop(scrollView, base_ + kLoadingInset);
    View::animate(0.2, [&scrollView, inset] { scrollView.setContentInset(inset); });
}

}  // namespace qv
