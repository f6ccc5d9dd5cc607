/*
 * Keeps one pasteboard per name for the whole process and guards the contents of each with its own
 * mutex. The writers that replace contents end in setItems, which swaps the whole list and counts
 * one change; removeType edits the list in place. Readers get copies made under the lock, so a
 * later write does not alter what they hold.
 */
#include "platform/base/Pasteboard.h"

#include <memory>

namespace qv {

Pasteboard::Pasteboard(std::string name) : name_(std::move(name)) {}

Pasteboard& Pasteboard::general() { return named("general"); }

Pasteboard& Pasteboard::named(const std::string& name) {
    // Never deleted, so references handed out stay usable even while static objects are destroyed
    // at exit.
    static auto* mutex = new std::mutex();
    static auto* boards = new std::map<std::string, std::unique_ptr<Pasteboard>>();  // live until the process ends
    std::lock_guard<std::mutex> lock(*mutex);
    // A new name gets a null pointer here, which the next line fills under the same lock.
    auto& board = (*boards)[name];
    if (!board) board = std::make_unique<Pasteboard>(name);
    return *board;
}

void Pasteboard::setData(const Bytes& data, const std::string& type) { setItems({Item{{type, data}}}); }

std::optional<Pasteboard::Bytes> Pasteboard::dataForType(const std::string& type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& item : items_) {
        auto it = item.find(type);
        if (it != item.end()) return it->second;
    }
    return std::nullopt;
}

void Pasteboard::setString(const std::string& text) { setData(Bytes(text.begin(), text.end()), kTextType); }

std::optional<std::string> Pasteboard::string() const {
    auto data = dataForType(kTextType);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

void Pasteboard::removeType(const std::string& type) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool changed = false;
    for (auto it = items_.begin(); it != items_.end();) {
        // The erase stands left of the || so that it runs for every item, even after changed has
        // become true.
        changed = it->erase(type) > 0 || changed;
        it = it->empty() ? items_.erase(it) : it + 1;
    }
    if (changed) ++changeCount_;
}

bool Pasteboard::isPersistent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return persistent_;
}

void Pasteboard::setPersistent(bool persistent) {
    std::lock_guard<std::mutex> lock(mutex_);
    persistent_ = persistent;
}

void Pasteboard::setItems(std::vector<Item> items) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_ = std::move(items);
    ++changeCount_;
}

std::vector<Pasteboard::Item> Pasteboard::items() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

// Counts as a change even when the pasteboard was empty already.
void Pasteboard::clear() { setItems({}); }

std::int64_t Pasteboard::changeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changeCount_;
}

}  // namespace qv
