#pragma once
// The shared action queue: praise, follow, delete, comment and the play-count
// upload as fire-and-forget actions. Each call makes one action object and
// runs one of its operations on a worker thread; the reply updates the record
// on the main thread and reports the outcome (see APIObject, APIDelete).
#include <memory>

#include "app/data/APIDelete.h"

namespace qv {

class CommentModel;
class DispatchQueue;
class ProjectListModel;
class VideoModel;

class GlobalAPI {
public:
    static void praiseVideo(const std::shared_ptr<VideoModel>& video);
    static void unPraiseVideo(const std::shared_ptr<VideoModel>& video);
    static void deleteVideo(const std::shared_ptr<VideoModel>& video, const std::shared_ptr<ProjectListModel>& project);
    static void deleteVideo(const std::shared_ptr<VideoModel>& video, APIDelete::Success sucess,
                            APIDelete::Failure failed);
    static void deleteVideoInPjDetail(const std::shared_ptr<VideoModel>& video);
    static void attentionUser(const std::shared_ptr<ProjectListModel>& project);
    static void unAttentionUser(const std::shared_ptr<ProjectListModel>& project);
    // Reads the local play counts now (main thread) and uploads them; nothing
    // is sent when there are none.
    static void apiUploadVideoPlayCount();
    static void apiGetBanAnonymousStatus();
    static void createComment(const std::shared_ptr<CommentModel>& comment);

    // The queue the operations run on.
    static const std::shared_ptr<DispatchQueue>& queue();
};

}  // namespace qv
