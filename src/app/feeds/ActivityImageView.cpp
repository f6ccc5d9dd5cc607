/*
 * Shows a looping, self-turning row of activity pictures. A reply to loadData rebuilds the list
 * and tells the delegate, and setActivityImageView then turns that list into pages, dots and a
 * running timer. Timer turns and drags both move the scroll view's offset, from which the current
 * dot, the wrap-around jump and the tapped activity are all worked out.
 */
#include "app/feeds/ActivityImageView.h"

#include <cmath>

#include "app/data/API.h"
#include "app/data/ActivityModel.h"
#include "app/data/WeakReceiver.h"
#include "app/toolkit/UIImageViewNetworking.h"
#include "platform/base/Json.h"
#include "platform/base/Timer.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace qv {

std::shared_ptr<ActivityImageView> ActivityImageView::create(const Rect& frame) {
    // Building is a separate step because it calls shared_from_this, which works only once a
    // shared_ptr owns the object, so not in the constructor.
    auto banner = View::make<ActivityImageView>(frame);
    banner->build();
    return banner;
}

ActivityImageView::ActivityImageView(const Rect& frame) : View(frame) {}

ActivityImageView::~ActivityImageView() {
    if (timer_) timer_->invalidate();
    if (api_) api_->cancel();
    if (scrollView_) scrollView_->setDelegate({});
}

void ActivityImageView::build() {
    auto self = std::static_pointer_cast<ActivityImageView>(shared_from_this());
    api_ = apiForWeakReceiver(self, &ActivityImageView::apiDataReceived, relay_);
    scrollView_ = View::make<ScrollView>(bounds());
    scrollView_->setUserInteractionEnabled(true);
    scrollView_->setPagingEnabled(true);
    scrollView_->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(self));
    scrollView_->setShowsHorizontalScrollIndicator(false);
    addSubview(scrollView_);
}

// Offsets are counted in screen widths, so the banner must be as wide as the screen;
// setActivityImageView sets that frame.
double ActivityImageView::pageWidth() const { return Screen::mainScreen().bounds().width(); }

void ActivityImageView::loadData() {
    if (api_) api_->api_GetUnderwayActivityList();
}

void ActivityImageView::clear() {
    activityList_.clear();
    // The loops walk copies of the subview lists, because removing a view changes the list it sits
    // in.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(scrollView_->subviews())) sub->removeFromSuperview();
    for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews())) {
        if (std::dynamic_pointer_cast<PageControl>(sub)) sub->removeFromSuperview();
    }
    pageControl_.reset();
    pauseActivityTimer();
}

void ActivityImageView::apiDataReceived(ServerConnection& api, const Json*) {
    // A failed reply returns before clear(), so the banner keeps its present list and pages. A
    // good reply without an array leaves the list empty, and the delegate is still told.
    if (api.hasError() || api.statusCode() != 200) return;
    clear();
    const Json& data = api.arr();
    if (data.is_array()) {
        for (const Json& item : data) {
            if (auto model = ActivityModel::initWithJsonDict(item)) activityList_.push_back(std::move(model));
        }
    }
    if (activityList_.size() > 1) {
        // Both copies are taken before the insertion, which changes what front() is. Activities A,
        // B become B, A, B, A. A single activity gets no copies, so the list holds 0, 1 or at
        // least 4 entries, which is why the other methods test for 4.
        auto first = activityList_.front()->deepCopy();
        auto last = activityList_.back()->deepCopy();
        activityList_.insert(activityList_.begin(), last);
        activityList_.push_back(first);
    }
    if (auto d = delegate_.lock()) d->activityViewDataReceived(*this);
}

void ActivityImageView::setActivityImageView() {
    if (activityList_.empty()) return;
    const double W = pageWidth();
    setFrame({0, 0, W, kBannerHeight});
    scrollView_->setFrame(frame());
    // Pages of an earlier layout go first, so that a repeated call doesn't stack new ones over
    // them.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(scrollView_->subviews())) sub->removeFromSuperview();
    const double width = bounds().width();
    const double height = bounds().height();
    // The banner owns the scroll view, which holds the pages and their recognizers; a strong
    // reference in the tap handler would close that ring and keep the banner alive.
    std::weak_ptr<View> weak = weak_from_this();
    for (size_t i = 0; i < activityList_.size(); ++i) {
        auto image = View::make<ImageView>(Rect{static_cast<double>(i) * width, 0, width, height});
        image->setUserInteractionEnabled(true);
        image->setContentMode(ContentMode::ScaleAspectFill);
        image->setClipsToBounds(true);
        image->setAccessibilityLabel(activityList_[i]->activityName);
        if (!activityList_[i]->goingActivityImageUrl.empty()) {
            UIImageViewNetworking::setImageWithURL(image, activityList_[i]->goingActivityImageUrl);
        }
        image->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
            if (g.state() != GestureRecognizerState::Ended) return;
            if (auto self = std::static_pointer_cast<ActivityImageView>(weak.lock())) self->tapAction();
        }));
        scrollView_->addSubview(image);
    }
    const size_t n = activityList_.size();
    scrollView_->setContentSize({width * static_cast<double>(n), 0});
    // With end copies, page 0 shows the last activity, so the view starts one page in, on the
    // first.
    scrollView_->setContentOffset({n >= 4 ? W : 0, 0}, false);
    if (n >= 4) {
        if (pageControl_) pageControl_->removeFromSuperview();
        pageControl_ = View::make<PageControl>(Rect{0, height - 20, width, 10});
        // The two copies get no dot: five entries make three dots.
        pageControl_->setNumberOfPages(static_cast<int>(n) - 2);
        pageControl_->setCurrentPage(0);
        addSubview(pageControl_);
        startActivityTimer();
    }
}

void ActivityImageView::startActivityTimer() {
    // Does nothing while a timer is running, so repeated calls never leave two timers turning
    // pages.
    if (timer_ || activityList_.size() <= 1) return;
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = Timer::scheduled(kTurnInterval, true, [weak](Timer& timer) {
        auto self = std::static_pointer_cast<ActivityImageView>(weak.lock());
        if (!self) {
            timer.invalidate();
            return;
        }
        self->nextImage();
    });
}

void ActivityImageView::pauseActivityTimer() {
    if (!timer_) return;
    timer_->setFireDate(Timer::distantFuture());
    timer_->invalidate();
    // The timer is dropped, not suspended; hasTimer() turns false and the next start waits a full
    // interval.
    timer_.reset();
}

void ActivityImageView::nextImage() {
    if (activityList_.size() < 4) return;
    const double W = pageWidth();
    // Rounds down to a page edge, so a turn begun between pages still lands on one. With W = 320,
    // an offset of 400 gives floor(720 / 320) = 2, thus 640.
    const double x = std::floor((scrollView_->contentOffset().x + scrollView_->frame().width()) / W) * W;
    scrollView_->setContentOffset({x, 0}, true);
}

void ActivityImageView::scrollViewDidScroll(ScrollView& scrollView) {
    const size_t n = activityList_.size();
    if (n < 4 || !pageControl_) return;
    const double W = pageWidth();
    const double x = scrollView.contentOffset().x;
    // Reaching an end copy jumps without animation to the real page with the same picture. With 5
    // entries and W = 320, offset 1280 becomes 320 and offset 0 becomes 960. Neither target meets
    // either condition again, so one jump settles it.
    if (x >= W * static_cast<double>(n - 1)) {
        scrollView.setContentOffset({W, 0}, false);
    } else if (x <= 0) {
        scrollView.setContentOffset({W * static_cast<double>(n - 2), 0}, false);
    }
    // Reads the offset again after a possible jump and picks the page covering the middle of the
    // view. Pages 1 to 3 of five entries map to dots 0 to 2; page 4, the copy of the first, gives
    // dot 0, and page 0 gives the last dot.
    const int page = static_cast<int>(std::floor((scrollView.contentOffset().x + W / 2) / W));
    const int pages = pageControl_->numberOfPages();
    if (page > pages) {
        pageControl_->setCurrentPage(0);
    } else if (page <= 0) {
        pageControl_->setCurrentPage(pages - 1);
    } else {
        pageControl_->setCurrentPage(page - 1);
    }
}

void ActivityImageView::scrollViewWillBeginDragging(ScrollView&) { pauseActivityTimer(); }

void ActivityImageView::scrollViewDidEndDragging(ScrollView&, bool) { startActivityTimer(); }

void ActivityImageView::tapAction() {
    const double W = pageWidth();
    if (W <= 0 || activityList_.empty()) return;
    const double raw = std::floor(scrollView_->contentOffset().x / W);
    // An offset pulled left of the first page gives -1, which must be caught before the cast to an
    // unsigned index.
    if (raw < 0) return;
    const size_t index = static_cast<size_t>(raw);
    if (index >= activityList_.size()) return;
    // The index counts the end copies too; a tap on one passes on a deep copy of the activity it
    // repeats.
    if (auto d = delegate_.lock()) d->activityViewToActivityController(activityList_[index]);
}

}  // namespace qv
