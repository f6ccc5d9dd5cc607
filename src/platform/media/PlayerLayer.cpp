#include "platform/media/PlayerLayer.h"

#include "platform/media/Player.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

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
    // A picture still being decoded is not new yet: the next frame looks again.
    auto player = player_.lock();
    const std::optional<uint64_t> picture = player ? player->readyPictureAtClock(presentationTime()) : 0;
    return picture && *picture != drawn_;
}

void PlayerLayer::drawInContext(GraphicsContext& context) {
    auto player = player_.lock();
    drawn_ = 0;
    auto image = player ? player->imageAtClock(presentationTime(), &drawn_) : nullptr;
    if (!image) return;
    const Rect b = bounds();
    const ContentMode mode = gravity_ == AVLayerVideoGravityResize         ? ContentMode::ScaleToFill
                             : gravity_ == AVLayerVideoGravityResizeAspect ? ContentMode::ScaleAspectFit
                                                                           : ContentMode::ScaleAspectFill;
    const Rect r = contentRect(mode, image->size(), b);
    context.saveState();
    context.clipToRect(b);
    context.drawImage(*image, r);
    context.restoreState();
}

}  // namespace qv
