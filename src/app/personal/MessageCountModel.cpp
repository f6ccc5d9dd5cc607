#include "app/personal/MessageCountModel.h"

#include <algorithm>
#include <limits>

namespace qv {

std::shared_ptr<MessageCountModel> MessageCountModel::MessageWithCountNote(std::int64_t note, std::int64_t comment) {
    auto model = std::make_shared<MessageCountModel>();
    model->setCountNote(note);
    model->setCountComment(comment);
    return model;
}

std::int64_t MessageCountModel::countSum() const {
    const std::int64_t note = std::max<std::int64_t>(countNote_, 0);
    const std::int64_t comment = std::max<std::int64_t>(countComment_, 0);
    if (note > std::numeric_limits<std::int64_t>::max() - comment) return std::numeric_limits<std::int64_t>::max();
    return note + comment;
}

std::int64_t MessageCountModel::clampedServiceCount(std::int64_t count) {
    return std::clamp(count, -kMaxServiceCount, kMaxServiceCount);
}

PlistValue MessageCountModel::encodeWithCoder() const {
    PlistValue::Dictionary d;
    d["countNote"] = countNote_;
    d["countComment"] = countComment_;
    return PlistValue(std::move(d));
}

std::shared_ptr<MessageCountModel> MessageCountModel::initWithCoder(const PlistValue& coder) {
    if (!coder.isDictionary()) return nullptr;
    return MessageWithCountNote(coder.integerAt("countNote"), coder.integerAt("countComment"));
}

}  // namespace qv
