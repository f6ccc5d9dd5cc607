#include "app/personal/MessageCountModel.h"

#include <algorithm>

namespace qv {

std::shared_ptr<MessageCountModel> MessageCountModel::MessageWithCountNote(std::int64_t note, std::int64_t comment) {
    auto model = std::make_shared<MessageCountModel>();
    model->setCountNote(note);
    model->setCountComment(comment);
    return model;
}

std::int64_t MessageCountModel::countSum() const {
    return std::max<std::int64_t>(countNote_, 0) + std::max<std::int64_t>(countComment_, 0);
}

PlistValue MessageCountModel::encodeWithCoder() const {
    PlistValue::Dictionary d;
    d["countNote"] = countNote_;
    d["countComment"] = countComment_;
    return PlistValue(std::move(d));
}

std::shared_ptr<MessageCountModel> MessageCountModel::initWithCoder(const PlistValue& coder) {
    if (!coder.isDictionary()) return nullptr;
    auto number = [&](const char* key) -> std::int64_t {
        const PlistValue* v = coder.find(key);
        return v ? v->integer().value_or(0) : 0;
    };
    return MessageWithCountNote(number("countNote"), number("countComment"));
}

}  // namespace qv
