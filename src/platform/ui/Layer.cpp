#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/RunLoop.h"

namespace qv {

Rect contentRect(ContentMode mode, Size c, const Rect& b) {
    if (c.width <= 0 || c.height <= 0) return b;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double sx = b.width() / c.width, sy = b.height() / c.height;
            double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = c.width * s, h = c.height * s;
            return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
        }
        default: break;
    }
    double x = b.x() + (b.width() - c.width) / 2;
    double y = b.y() + (b.height() - c.height) / 2;
    switch (mode) {
        case ContentMode::Top: y = b.y(); break;
        case ContentMode::Bottom: y = b.maxY() - c.height; break;
        case ContentMode::Left: x = b.x(); break;
        case ContentMode::Right: x = b.maxX() - c.width; break;
        case ContentMode::TopLeft: x = b.x(); y = b.y(); break;
        case ContentMode::TopRight: x = b.maxX() - c.width; y = b.y(); break;
        case ContentMode::BottomLeft: x = b.x(); y = b.maxY() - c.height; break;
        case ContentMode::BottomRight: x = b.maxX() - c.width; y = b.maxY() - c.height; break;
        default: break;
    }
    return {x, y, c.width, c.height};
}

Layer::Layer() = default;
Layer::~Layer() = default;

void Layer::setBounds(const Rect& bounds) { bounds_ = bounds; }

AffineTransform Layer::toSuperlayer() const {
    // Bounds point -> offset from the anchor -> transform -> position.
    double ax = bounds_.x() + anchor_.x * bounds_.width();
    double ay = bounds_.y() + anchor_.y * bounds_.height();
    return AffineTransform::makeTranslation(-ax, -ay)
        .concat(transform_)
        .concat(AffineTransform::makeTranslation(position_.x, position_.y));
}

Rect Layer::frame() const {
    return toSuperlayer().apply(Rect(bounds_.x(), bounds_.y(), bounds_.width(), bounds_.height()));
}

void Layer::setFrame(const Rect& frame) {
    Rect f = frame.standardized();
    if (!transform_.isIdentity()) {
        // With a transform the frame is only a box; keep size, move the position.
        Rect now = this->frame();
        position_.x += f.midX() - now.midX();
        position_.y += f.midY() - now.midY();
        return;
    }
    bounds_.size = f.size;
    position_ = {f.x() + anchor_.x * f.width(), f.y() + anchor_.y * f.height()};
}

double Layer::convertTime(double mediaTime) const {
    return (mediaTime - beginTime_) * speed_ + timeOffset_;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<long>(index), layer);
    layer->superlayer_ = weak_from_this();
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }), list.end());
}

void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    std::string k = key.empty() ? "animation" + std::to_string(nextSerial_) : key;
    removeAnimation(k);
    unsigned long serial = nextSerial_++;
    double total = animation.duration * std::max(0.0, animation.repeatCount) * (animation.autoreverses ? 2 : 1);
    bool endless = std::isinf(animation.repeatCount) || animation.repeatCount >= std::numeric_limits<float>::max();
    animations_[k] = {std::move(animation), serial};
    if (endless) return;
    std::weak_ptr<Layer> weak = weak_from_this();
    if (weak.expired()) return;  // a layer not held by a shared_ptr keeps the record
    dispatchAfter(total, [weak, k, serial] {
        if (auto self = weak.lock()) self->animationRanOut(k, serial);
    });
}

void Layer::animationRanOut(const std::string& key, unsigned long serial) {
    auto it = animations_.find(key);
    if (it == animations_.end() || it->second.serial != serial) return;
    auto done = it->second.animation.didStop;
    if (it->second.animation.removedOnCompletion) animations_.erase(it);
    if (done) done(true);
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    auto done = it->second.animation.didStop;
    animations_.erase(it);
    if (done) done(false);
}

void Layer::removeAllAnimations() {
    auto keys = animationKeys();
    for (const auto& k : keys) removeAnimation(k);
}

const LayerAnimation* Layer::animation(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : animations_) keys.push_back(k);
    return keys;
}

}  // namespace qv
