#pragma once
// Cancels the clip downloads the download manager still holds (a download
// left paused for its clip's next play) and waits, bounded, for their jobs
// to go: the next test starts without them, and none is held at exit.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/capture/QVDownloadObject.h"
#include "app/publishing/QVDownloadManager.h"
#include "platform/base/RunLoop.h"

namespace qv::test {

inline void cancelClipDownloads() {
    std::vector<std::weak_ptr<QVDownloadObject>> held;
    for (const auto& job : QVDownloadManager::shareInstance()->opeationArray()) held.push_back(job);
    for (const auto& job : held) {
        if (auto alive = job.lock()) QVDownloadManager::shareInstance()->CancelDownloadWithUrl(alive->MovieUrl());
    }
    // A cancelled transfer lets go of its job once its end is told.
    RunLoop::main().runUntil(
        [&] { return std::all_of(held.begin(), held.end(), [](const auto& job) { return job.expired(); }); }, 10);
}

}  // namespace qv::test
