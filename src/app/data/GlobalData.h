#pragma once
// The app-wide state shared by the screens of every subsystem, on the main
// thread: the own-video list (the signed-in user's posts that are uploading
// plus at most one just-finished post at its head), the drafts list rebuilt
// from the draft table, the messenger token of a login in progress, the
// share payload and the messenger share target, and three change flags.
// Its operations carry out the local side of a post's draft and upload life.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DBManager.h"
#include "app/data/DraftList.h"

namespace qv {

class PostModel;
class QuelmoTokenModel;
class ShareInfoModel;
class QuelmoShareTypeModel;

class GlobalData {
public:
    using PostList = std::vector<std::shared_ptr<PostModel>>;

    // The one instance, made on the first call.
    static GlobalData& sharedInstance();

    // --- flags ---
    bool isAttentionChanged() const { return isAttentionChanged_; }
    void setIsAttentionChanged(bool v) { isAttentionChanged_ = v; }
    bool isSelfPageDraftChanged() const { return isSelfPageDraftChanged_; }
    void setIsSelfPageDraftChanged(bool v) { isSelfPageDraftChanged_ = v; }
    bool isShowLoginAlert() const { return isShowLoginAlert_; }
    void setIsShowLoginAlert(bool v) { isShowLoginAlert_ = v; }

    // --- lists ---
    // The own-video list; callers may change its entries but not replace it.
    PostList& marrayVideos() { return marrayVideos_; }
    // Rebuilds the drafts list from the draft table (without the posts that
    // are uploading) and returns it: every call reads the database, so it is
    // no accessor to call in a loop. The same list object every time. When
    // the table cannot be read the list is empty and isDraftListUnread()
    // says so until the next rebuild that reads it.
    PostList& marrayDraft();
    // The same drafts, in the same order, with no draft's fields read yet
    // (each row reads its own when shown): what a list of many drafts, or
    // their count, asks for. Sets isDraftListUnread() as marrayDraft() does.
    DraftList draftList();
    bool isDraftListUnread() const { return draftListUnread_; }
    void setMarrayDraft(PostList drafts) { marrayDraft_ = std::move(drafts); }

    // --- records ---
    const std::shared_ptr<QuelmoTokenModel>& tokenModel() const { return tokenModel_; }
    void setTokenModel(std::shared_ptr<QuelmoTokenModel> m) { tokenModel_ = std::move(m); }
    // The share payload, an empty record made with this object; the share
    // sheets and buttons fill and read its fields in place.
    const std::shared_ptr<ShareInfoModel>& shareModel() const { return shareModel_; }
    void setShareModel(std::shared_ptr<ShareInfoModel> m) { shareModel_ = std::move(m); }
    // The messenger's chat target belongs to the accounts layer above; it
    // installs its empty record at start-up.
    const std::shared_ptr<QuelmoShareTypeModel>& shareTypeModel() const { return shareTypeModel_; }
    void setShareTypeModel(std::shared_ptr<QuelmoShareTypeModel> m) { shareTypeModel_ = std::move(m); }

    // --- draft and upload life of a post ---
    // False (logged) when the draft table did not take the post; the screen
    // that asked says so, and the post's record folder stays for the next
    // start to offer again.
    bool saveVideoDraft(const std::shared_ptr<PostModel>& post);
    // The same on the database's queue: the main thread goes on, and done
    // runs on the main queue with the outcome once the row is committed.
    void saveVideoDraft(const std::shared_ptr<PostModel>& post, std::function<void(bool saved)> done);
    void deleteVideoDraft(const std::shared_ptr<PostModel>& post);
    // False (logged), with nothing queued and the list left alone, when the
    // draft table did not take the post: an upload that then failed would
    // keep nothing. The post screen says so and stays. The row is marked
    // queued (isInQueue) from a publish or a retry until the job fails (a
    // success deletes it): a run that ends first leaves the mark.
    bool videoUploadPost(const std::shared_ptr<PostModel>& post);
    void videoUploadSucceed(const std::shared_ptr<PostModel>& post);
    void videoUploadFailed(const std::shared_ptr<PostModel>& post);
    void videoUploadDelete(const std::shared_ptr<PostModel>& post);
    void videoUploadRetry(const std::shared_ptr<PostModel>& post);
    // Deletes the draft row; when that succeeded, removes the record folder
    // (only a strict subfolder of the record-folder tree is ever removed).
    // The folder is renamed with DBManager::kDeletedFolderSuffix before the
    // row goes, and renamed back when the row stays.
    bool deleteDraftAndVideoPath(const std::shared_ptr<PostModel>& post);

    // --- own-video list primitives ---
    bool isExistInQueueModel(const std::shared_ptr<PostModel>& post) const;
    bool isExistInMarrayVideos(int64_t recordTime) const;
    void insertVideo(const std::shared_ptr<PostModel>& post);
    void replaceVideo(const std::shared_ptr<PostModel>& post);
    void saveVideoToGlobalVideos(const std::shared_ptr<PostModel>& post);
    void deleteVideo(const std::shared_ptr<PostModel>& post);
    void deleteDraftifExistWith(int64_t recordTime);
    // Puts a finished (not uploading) post at the head; an uploading post is
    // refused and logged.
    void saveOrReplaceToGlobalVideoAtFirstObject(const std::shared_ptr<PostModel>& post);
    bool ISUploadingWith(const std::string& projectID) const;
    void deleteAllVideo();
    void videosInit() { marrayVideos_.clear(); }
    void videosRemoveAll() { marrayVideos_.clear(); }
    void cleanGlobalVideoData() { marrayVideos_.clear(); }

    // --- other state ---
    void saveVideoDraftNotUploadingFrom(const PostList& fromTable, PostList& toList) const;
    // Whether a draft row or a post of the own-video list (an upload still
    // reading its files, or a failed one) uses the record folder: Listed,
    // Unlisted, or Unknown when neither does and the draft table cannot be
    // read (a three-way answer despite the name; Unknown keeps the folder).
    DraftListing isExistVideoPathFolder(const std::string& folder) const;
    void cleanGlobalQuelmoToken();
    void cleanAllGlobalData();

    // Whether the path is a folder strictly inside the record-folder tree.
    static bool isRecordFolder(const std::string& path);

    // Returns the instance to its initial state (tests).
    void resetForTesting();

private:
    GlobalData();
    void queueUpload(const std::shared_ptr<PostModel>& post);

    bool isAttentionChanged_ = false;
    bool isSelfPageDraftChanged_ = false;
    bool isShowLoginAlert_ = false;
    bool draftListUnread_ = false;
    PostList marrayVideos_;
    PostList marrayDraft_;
    std::shared_ptr<QuelmoTokenModel> tokenModel_;
    std::shared_ptr<ShareInfoModel> shareModel_;
    std::shared_ptr<QuelmoShareTypeModel> shareTypeModel_;
};

}  // namespace qv
