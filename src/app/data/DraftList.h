#pragma once
// The drafts as a list shows them: which drafts, in which order, read at
// once (a row id and a record time a draft); each draft's fields read from
// the table when a row first asks for it, with the rows about it, so that a
// list of thousands reads and keeps no more than the rows it shows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/data/DBManager.h"

namespace qv {

class PostModel;

class DraftList {
public:
    DraftList() = default;
    explicit DraftList(const std::vector<DBManager::DraftKey>& keys);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    int64_t recordTimeAt(size_t index) const { return entries_.at(index).recordTime; }
    // The draft at the index, read now when it was not (with the drafts
    // next to it that were not either); none when its row is gone or
    // damaged since the list was made, or the table cannot be read.
    std::shared_ptr<PostModel> operator[](size_t index) const;
    void erase(size_t index);
    // How many drafts' fields were read so far.
    size_t readCount() const { return readCount_; }

    // The drafts read together with the one asked for: the rows before and
    // after it, as far as a screenful goes.
    static constexpr size_t kRowsAround = 10;

private:
    struct Entry {
        int64_t rowid = 0;
        int64_t recordTime = 0;
        std::shared_ptr<PostModel> draft;
    };
    void read(size_t index) const;

    // Filled in on first use: a read is no change of the list.
    mutable std::vector<Entry> entries_;
    mutable size_t readCount_ = 0;
};

}  // namespace qv
