#pragma once
// The unread counts of the signed-in user: notification messages and comment
// messages. Kept archived in the settings store under
// "saveUnReadMessageCountInfo" (AppSetting), the one shared value of the
// counts; every reader takes its own copy from the store.
#include <cstdint>
#include <memory>

#include "platform/base/PlistValue.h"

namespace qv {

class MessageCountModel {
public:
    static std::shared_ptr<MessageCountModel> MessageWithCountNote(std::int64_t note, std::int64_t comment);

    std::int64_t countNote() const { return countNote_; }
    void setCountNote(std::int64_t n) { countNote_ = n; }
    std::int64_t countComment() const { return countComment_; }
    void setCountComment(std::int64_t n) { countComment_ = n; }
    // countNote + countComment, a negative count counting as 0; a sum past
    // the largest 64-bit value stays at that value.
    std::int64_t countSum() const;

    // The largest count taken from the service; a reply's count beyond it
    // (either way) is held at it.
    static constexpr std::int64_t kMaxServiceCount = 999999999;
    static std::int64_t clampedServiceCount(std::int64_t count);

    // Keys "countNote" and "countComment", as integers.
    PlistValue encodeWithCoder() const;
    // Nothing for an archive that is not a dictionary; a missing or
    // non-numeric count reads as 0.
    static std::shared_ptr<MessageCountModel> initWithCoder(const PlistValue& coder);

private:
    std::int64_t countNote_ = 0;
    std::int64_t countComment_ = 0;
};

}  // namespace qv
