#pragma once
// A publish under way when the application ended (its window closed, or the
// process killed) leaves its draft row marked in the upload queue
// (isInQueue), and no job of a later run carries it. At the next start such a post becomes what a failed
// publish leaves, a failed post kept as a draft, and the person is told so.
#include <functional>
#include <memory>
#include <vector>

namespace qv {

class PostModel;

// What the person is told, in the words of a failed post's row.
inline constexpr const char* kInterruptedPublishText = "发布失败，已存草稿";
inline constexpr const char* kInterruptedPublishButton = "确定";

// Reads the drafts on a worker; back on the main queue, each row marked
// queued that no job of this run carries is marked no longer queued, a
// failed post (its upload step and server paths kept, for a retry to skip
// what was done), on the database's queue, and once those rows are written one alert says
// kInterruptedPublishText. `done` (may be empty) gets those posts, none
// when there were none or the drafts could not be read.
void keepInterruptedPublishesAsDrafts(std::function<void(std::vector<std::shared_ptr<PostModel>>)> done = nullptr);

}  // namespace qv
