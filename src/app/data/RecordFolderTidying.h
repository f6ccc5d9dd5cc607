#pragma once
// The start-up tidying of the record folders (DBManager::tidyRecordFolders)
// in two parts, so that a start does not wait for the folders' files.
#include <cstddef>
#include <functional>

namespace qv::RecordFolderTidying {

// On the main thread: reads the drafts' folders (one query) and the record
// folders' names, and finishes the rows of half-done draft deletions. The
// work it returns, to run once on any thread, judges and tidies the folders
// as DBManager::tidyRecordFolders does and answers the number of drafts
// listed again. A draft list read in between shows no draft whose files the
// tidying removes (but for a listed folder that is empty, which goes as
// ever); folders made after this call are not touched.
std::function<size_t()> begin();
// At start: begin() now, its work on a queue of the tidying's own, then
// `then` there (the start's other file work).
void startInBackground(std::function<void()> then = {});
// Waits for the work startInBackground queued (a new container's database
// connection waits for it too).
void finish();

}  // namespace qv::RecordFolderTidying
