#include "app/core/UITextFieldLimitLength.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/ui/TextField.h"
#include "platform/ui/Utf16.h"

namespace qv {

namespace {

// The values attached to fields under "kLimitTextLengthKey"; an entry goes
// with its field (dead ones are dropped on the next write).
struct Attached {
    int limit = 0;
    bool observing = false;
};
using Table = std::map<std::weak_ptr<const View>, Attached, std::owner_less<std::weak_ptr<const View>>>;

Table& attached() {
    static auto* table = new Table();  // never destroyed: lives until the process ends
    return *table;
}

void dropDead(Table& table) {
    for (auto it = table.begin(); it != table.end();) {
        if (it->first.expired()) it = table.erase(it);
        else ++it;
    }
}

}  // namespace

void limitTextLength(TextField& field, int limit) {
    if (field.weak_from_this().expired()) return;  // only a field held by a shared pointer carries values
    Table& table = attached();
    dropDead(table);
    Attached& entry = table[field.weak_from_this()];
    entry.limit = std::max(limit, 0);
    if (entry.observing) return;  // one registration, as a target-action pair is kept once
    entry.observing = true;
    field.addAction(ControlEventEditingChanged,
                    [](Control& sender) { textFieldTextLengthLimit(static_cast<TextField&>(sender)); });
}

std::optional<int> textLengthLimit(const TextField& field) {
    if (field.weak_from_this().expired()) return std::nullopt;
    const Table& table = attached();
    auto it = table.find(field.weak_from_this());
    if (it == table.end()) return std::nullopt;
    return it->second.limit;
}

void textFieldTextLengthLimit(TextField& field) {
    const auto limit = textLengthLimit(field);
    if (!limit) return;
    const std::string text = field.text();
    const auto units = static_cast<size_t>(*limit);
    const size_t length = utf16UnitCount(text);
    if (length <= units) return;
    // What was just typed or pasted ends at the caret: the excess goes from
    // there, so a paste into the middle keeps the text after it. At the
    // end this is the text's first `limit` units.
    const size_t caret = std::min(field.selectedRange().location, length);
    const size_t excess = length - units;
    const size_t cutFrom = caret >= excess ? caret - excess : 0;
    const size_t cutTo = caret >= excess ? caret : excess;
    size_t from = utf8OffsetOfUtf16Index(text, cutFrom);
    size_t to = utf8OffsetOfUtf16Index(text, cutTo);
    // A character of two units that the cut would split goes whole.
    if (utf16IndexOfUtf8Offset(text, to) < cutTo) to = utf8OffsetOfUtf16Index(text, cutTo + 1);
    const std::string kept = text.substr(0, from) + text.substr(to);
    field.setText(kept);
    field.setSelectedRange({utf16IndexOfUtf8Offset(kept, from), 0});
}

}  // namespace qv
