#pragma once
// What a screen keeps when the application ends under it: its post as a
// draft, in the file before the process goes.
#include <memory>

namespace qv {

class PostModel;

// How long the close waits for the draft to be written: a stalled disk
// does not hold it for ever.
inline constexpr double kDraftOnCloseWait = 2.0;

// Saves the post as a draft on the database's queue, behind every write
// queued before it, and waits until the queue has written it (at most
// kDraftOnCloseWait seconds). A post this run publishes, or has published,
// is no draft: nothing is saved for it. False when nothing was saved or
// the write is not known to be done (logged).
bool keepDraftOnClose(const std::shared_ptr<PostModel>& post);

}  // namespace qv
