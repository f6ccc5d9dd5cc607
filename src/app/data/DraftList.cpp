/*
 * Holds drafts as keys and reads the posts themselves only when one is asked for, together with
 * its neighbours. Posts once read are kept in their entries.
 */
#include "app/data/DraftList.h"

#include <algorithm>

#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"

namespace qv {

DraftList::DraftList(const std::vector<DBManager::DraftKey>& keys) {
    entries_.reserve(keys.size());
    for (const auto& key : keys) entries_.push_back({key.rowid, key.recordTime, nullptr});
}

// Throws for an index out of range. Null means the draft could not be read; the next access tries
// again.
std::shared_ptr<PostModel> DraftList::operator[](size_t index) const {
    const Entry& entry = entries_.at(index);
    if (!entry.draft) read(index);
    return entry.draft;
}

void DraftList::erase(size_t index) { entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index)); }

void DraftList::read(size_t index) const {
    // The indexes are unsigned, so the test stops the subtraction from wrapping near the start of
    // the list.
    const size_t first = index > kRowsAround ? index - kRowsAround : 0;
    const size_t end = std::min(entries_.size(), index + kRowsAround + 1);
    std::vector<size_t> places;
    std::vector<int64_t> rowids;
    for (size_t i = first; i < end; ++i) {
        if (entries_[i].draft) continue;
        places.push_back(i);
        rowids.push_back(entries_[i].rowid);
    }
    const auto drafts = DBManager::readVideoDraftsWithRowIDs(rowids);
    if (!drafts) return;
    // Both vectors run parallel to the rowids asked for, so k links each draft to its entry.
    for (size_t k = 0; k < places.size(); ++k) {
        const auto& draft = (*drafts)[k];
        // A row that another draft took meanwhile is not this draft.
        if (!draft || !draft->videoModel || draft->videoModel->recordTime != entries_[places[k]].recordTime) continue;
        entries_[places[k]].draft = draft;
        ++readCount_;
    }
}

}  // namespace qv
