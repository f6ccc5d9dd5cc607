#include "platform/media/PlayerLayer.h"

#include <algorithm>
#include <cmath>

#include "platform/media/Player.h"
#include "platform/media/WindowPicture.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace qv {

std::shared_ptr<PlayerLayer> PlayerLayer::playerLayerWithPlayer(const std::shared_ptr<Player>& player) {
    auto layer = std::shared_ptr<PlayerLayer>(new PlayerLayer());
    layer->player_ = player;
    return layer;
}

std::shared_ptr<Layer> PlayerLayer::clone() const { return std::shared_ptr<Layer>(new PlayerLayer(*this)); }

bool PlayerLayer::isReadyForDisplay() const {
    auto player = player_.lock();
    auto item = player ? player->currentItem() : nullptr;
    return item && item->status() == PlayerItemStatus::ReadyToPlay;
}

void PlayerLayer::setPlayer(const std::shared_ptr<Player>& player) {
    player_ = player;
    heldAt_.reset();
    foundIn_ = 0;
    setNeedsDisplay();
}

void PlayerLayer::setVideoGravity(const std::string& gravity) {
    if (gravity == AVLayerVideoGravityResize || gravity == AVLayerVideoGravityResizeAspect ||
        gravity == AVLayerVideoGravityResizeAspectFill) {
        gravity_ = gravity;
        setNeedsDisplay();
    }
}

bool PlayerLayer::hasNewContent() {
    // A picture still being decoded is not new yet: the next frame looks
    // again, and this one keeps the picture on screen (see drawInContext).
    auto player = player_.lock();
    const double now = presentationTime();
    // A window's frame: the pictures are for a person watching.
    const std::optional<uint64_t> picture = player ? player->readyPictureAtClock(now, isPresentationTimeFrozen()) : 0;
    heldAt_.reset();
    if (!picture) {
        if (isPresentationTimeFrozen()) heldAt_ = now;
        return false;
    }
    if (*picture == drawn_) return false;
    announced_ = *picture;
    return true;
}

bool PlayerLayer::changesByItself() {
    auto player = player_.lock();
    if (player && player->rate() != 0 && isReadyForDisplay()) return true;
    // Paused or gone: the picture of the time (none without a player),
    // while it is being decoded or until a frame found it new (drawn, or
    // nowhere to be seen).
    const std::optional<uint64_t> picture = player ? player->readyPictureAtClock(presentationTime(), true) : 0;
    return !picture || (*picture != drawn_ && *picture != announced_);
}

double PlayerLayer::nextChangeByItself(double now) {
    auto player = player_.lock();
    if (!player) return now;
    const std::optional<uint64_t> picture = player->readyPictureAtClock(now, isPresentationTimeFrozen());
    // One still to be drawn (or found new by a frame): the next frame.
    if (!picture || (*picture != drawn_ && *picture != announced_)) return now;
    const auto next = player->nextPictureClock(now);
    // A little past the start, so that the frame then surely finds it.
    return next ? *next + 1e-4 : now;
}

Size PlayerLayer::Shown::size() const {
    if (rows) return rows->size();
    return image ? image->size() : Size{};
}

PlayerLayer::Shown PlayerLayer::picture() {
    auto player = player_.lock();
    const double now = presentationTime();
    const bool frame = isPresentationTimeFrozen();
    if (player && drawnPicture_ && heldAt_ && *heldAt_ == now && frame) {
        // The window's frame found the picture of its time still being
        // decoded: all of it shows the picture drawn before.
        return drawnPicture_;
    }
    // A window's frame asks more than once: what covers what (opaqueExtent),
    // each redrawn part's walk, the damage check's whole drawing. The
    // decoder may add or drop pictures meanwhile; every ask of the frame
    // shows the picture the first found, or the walks would leave beneath
    // a picture that went missing what they skipped as covered by it.
    if (player && frame && foundIn_ == Layer::presentationFrame()) return drawnPicture_;
    drawn_ = 0;
    drawnPicture_ = {};
    foundIn_ = 0;
    if (!player) return drawnPicture_;
    if (frame) foundIn_ = Layer::presentationFrame();
    if (frame) drawnPicture_.rows = player->windowPictureAtClock(now, &drawn_);
    if (!drawnPicture_.rows) drawnPicture_.image = player->imageAtClock(now, &drawn_);
    return drawnPicture_;
}

Rect PlayerLayer::pictureRect(Size size) const {
    const ContentMode mode = gravity_ == AVLayerVideoGravityResize         ? ContentMode::ScaleToFill
                             : gravity_ == AVLayerVideoGravityResizeAspect ? ContentMode::ScaleAspectFit
                                                                           : ContentMode::ScaleAspectFill;
    return contentRect(mode, size, bounds());
}

std::pair<int, int> PlayerLayer::rowsLetShow(const Rect& shown, int pixelHeight) const {
    // Rows a picture may scroll by between two of its pictures, converted
    // ahead all the same.
    constexpr int kSpareRows = 32;
    const std::pair<int, int> all{0, pixelHeight};
    if (shown.height() <= 0 || pixelHeight <= 0) return all;
    Rect picture = shown, let = shown.intersection(bounds());
    // Up the tree as a drawing walks it: a view's layer is inside its
    // superview's, any other inside its superlayer.
    auto above = [](const Layer& layer) -> const Layer* {
        if (const View* view = layer.owningView()) {
            const View* up = view->superviewPointer();
            return up ? up->layer().get() : nullptr;
        }
        return layer.superlayer().get();  // the tree holds it
    };
    const Layer* layer = this;
    for (const Layer* up = above(*layer); up; up = above(*layer)) {
        const AffineTransform t = layer->toSuperlayer();
        if (t.b != 0 || t.c != 0) return all;
        picture = t.apply(picture);
        let = t.apply(let);
        if (up->masksToBounds()) let = let.intersection(up->bounds());
        layer = up;
    }
    // The window's own layer: what lies beyond its bounds is not seen.
    let = let.intersection(layer->bounds());
    if (let.isEmpty()) return {0, 0};
    const double rowsAPoint = pixelHeight / picture.height();
    const int first = static_cast<int>(std::floor((let.minY() - picture.minY()) * rowsAPoint)) - kSpareRows;
    const int last = static_cast<int>(std::ceil((let.maxY() - picture.minY()) * rowsAPoint)) + kSpareRows;
    return {std::clamp(first, 0, pixelHeight), std::clamp(last, 0, pixelHeight)};
}

Rect PlayerLayer::opaqueExtent() {
    Rect r = Layer::opaqueExtent();
    const Shown picture = this->picture();
    if (!picture) return r;
    const Rect shown = pictureRect(picture.size()).intersection(bounds());
    if (r.width() <= 0 || r.height() <= 0) return shown;
    // The larger of the two.
    return shown.width() * shown.height() >= r.width() * r.height() ? shown : r;
}

void PlayerLayer::drawInContext(GraphicsContext& context) {
    const Shown picture = this->picture();
    if (!picture) return;
    const Rect shown = pictureRect(picture.size());
    auto player = player_.lock();
    // A window's frame: the next pictures come at the size shown here.
    if (player && isPresentationTimeFrozen()) {
        const auto [first, last] = rowsLetShow(shown, static_cast<int>(std::lround(shown.height() * context.scale())));
        player->setWindowPictureWidth(static_cast<int>(std::lround(shown.width() * context.scale())), first, last);
    }
    context.saveState();
    context.clipToRect(bounds());
    // The rows go straight into the window where they fall on its pixels
    // one for one; elsewhere (a picture of another size, a move between
    // pixels, a translucent group) the picture's image is drawn.
    const WindowPicture* rows = picture.rows.get();
    const bool drawnAsRows = rows && context.drawOpaqueRows(shown, rows->width(), rows->height(),
                                                            [rows](int first, int last, uint32_t* out, int outStride) {
                                                                rows->rows(first, last, out, outStride);
                                                            });
    if (!drawnAsRows) {
        // A window's picture gets its image once, kept while it shows.
        if (!drawnPicture_.image) drawnPicture_.image = picture.rows->image();
        if (drawnPicture_.image) context.drawImage(*drawnPicture_.image, shown);
    }
    context.restoreState();
}

}  // namespace qv
