/*
 * Keeps the in-memory list of own posts in step with the draft table and the record folders on
 * disk. A publish writes the draft row, enters the post in the list and then hands it to the
 * upload queue. Success deletes the row and the folder, failure rewrites the row, and either may
 * then put the post at the list's head. Lookups of a post in the list go by its clip's record
 * time, so posts with equal times count as the same one. The list has no lock, which is why the
 * calls belong on one thread.
 */
#include "app/data/GlobalData.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/core/AppSetting.h"
#include "app/core/FileUtil.h"
#include "app/core/ScreenOpeners.h"
#include "app/data/DBManager.h"
#include "app/data/PostModel.h"
#include "app/data/QuelmoTokenModel.h"
#include "app/data/ShareInfoModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Log.h"

namespace qv {

namespace {

// A missing post, or one without a clip, gives 0, so such posts match one another in the lookups
// below.
int64_t postRecordTime(const std::shared_ptr<PostModel>& post) {
    return post && post->videoModel ? post->videoModel->recordTime : 0;
}

// The post must not be null: list entries are passed in unchecked.
bool isUploading(const std::shared_ptr<PostModel>& post) { return post->uploadType == UploadStatusType_Uploading; }

int64_t nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A post is in a private project when its clip is not public and names a
// project.
bool isInPrivateProject(const std::shared_ptr<PostModel>& post) {
    return post->videoModel && !post->videoModel->isPublicProject && !post->videoModel->projectID.empty();
}

}  // namespace

GlobalData::GlobalData()
    : tokenModel_(std::make_shared<QuelmoTokenModel>()), shareModel_(std::make_shared<ShareInfoModel>()) {}

GlobalData& GlobalData::sharedInstance() {
    static auto* instance = new GlobalData();  // never destroyed: lives until the process ends
    return *instance;
}

void GlobalData::resetForTesting() {
    isAttentionChanged_ = isSelfPageDraftChanged_ = isShowLoginAlert_ = draftListUnread_ = false;
    marrayVideos_.clear();
    marrayDraft_.clear();
    // The token and share records become new objects, so a pointer taken before the reset no
    // longer leads to this instance's state.
    tokenModel_ = std::make_shared<QuelmoTokenModel>();
    shareModel_ = std::make_shared<ShareInfoModel>();
    shareTypeModel_.reset();
}

void GlobalData::queueUpload(const std::shared_ptr<PostModel>& post) {
    const auto& queue = ScreenOpeners::shared().uploadVideoData;
    if (queue) {
        queue(post);
        return;
    }
    // A post that no queue takes would show as uploading for ever: it fails
    // at once and keeps its draft.
    reportMissingHook("upload queue", "the post is not queued and fails");
    // The status changes first, because the list's head, where videoUploadFailed() may put the
    // post, refuses one that still counts as uploading.
    post->uploadType = UploadStatusType_Failed;
    videoUploadFailed(post);
}

// ------------------------------------------------------------ lists

GlobalData::PostList& GlobalData::marrayDraft() {
    // Emptied here because the filter below appends to its target.
    marrayDraft_.clear();
    PostList fromTable;
    draftListUnread_ = !DBManager::readVideoDraftTo(fromTable);
    saveVideoDraftNotUploadingFrom(fromTable, marrayDraft_);
    return marrayDraft_;
}

DraftList GlobalData::draftList() {
    std::vector<DBManager::DraftKey> keys;
    draftListUnread_ = !DBManager::readVideoDraftKeysTo(keys);
    // Without the posts that are uploading, as marrayDraft() lists them.
    for (const auto& entry : marrayVideos_) {
        if (!isUploading(entry)) continue;
        const int64_t time = postRecordTime(entry);
        // An uploading post takes out at most one key: with keys at 100, 200 and 300 and an upload
        // at 200, the list keeps 100 and 300 in their order.
        auto it = std::find_if(keys.begin(), keys.end(),
                               [&](const DBManager::DraftKey& key) { return key.recordTime == time; });
        if (it != keys.end()) keys.erase(it);
    }
    return DraftList(keys);
}

void GlobalData::saveVideoDraftNotUploadingFrom(const PostList& fromTable, PostList& toList) const {
    // Works on a copy, so fromTable stays whole; toList is added to, not cleared.
    PostList remaining = fromTable;
    for (const auto& entry : marrayVideos_) {
        if (!isUploading(entry)) continue;
        int64_t time = postRecordTime(entry);
        auto it = std::find_if(remaining.begin(), remaining.end(),
                               [&](const std::shared_ptr<PostModel>& p) { return postRecordTime(p) == time; });
        if (it != remaining.end()) remaining.erase(it);
    }
    toList.insert(toList.end(), remaining.begin(), remaining.end());
}

bool GlobalData::isExistInQueueModel(const std::shared_ptr<PostModel>& post) const {
    return isExistInMarrayVideos(postRecordTime(post));
}

bool GlobalData::isExistInMarrayVideos(int64_t recordTime) const {
    return std::any_of(marrayVideos_.begin(), marrayVideos_.end(),
                       [&](const std::shared_ptr<PostModel>& p) { return postRecordTime(p) == recordTime; });
}

// A finished post at the head keeps its place and the new one goes in second: [done, A] becomes
// [done, new, A], while [A] with A uploading becomes [new, A].
void GlobalData::insertVideo(const std::shared_ptr<PostModel>& post) {
    if (!marrayVideos_.empty() && !isUploading(marrayVideos_.front())) {
        marrayVideos_.insert(marrayVideos_.begin() + 1, post);
    } else {
        marrayVideos_.insert(marrayVideos_.begin(), post);
    }
}

// Swaps the first matching entry in place, keeping its position. Without a match nothing is added,
// so saving a draft that was never published does not put it in the own-video list.
void GlobalData::replaceVideo(const std::shared_ptr<PostModel>& post) {
    int64_t time = postRecordTime(post);
    for (auto& entry : marrayVideos_) {
        if (postRecordTime(entry) == time) {
            entry = post;
            return;
        }
    }
}

void GlobalData::saveVideoToGlobalVideos(const std::shared_ptr<PostModel>& post) {
    if (isExistInQueueModel(post)) {
        replaceVideo(post);
    } else {
        insertVideo(post);
    }
}

// Passes over an entry that is still uploading even when its time matches, so a running upload
// stays listed.
void GlobalData::deleteVideo(const std::shared_ptr<PostModel>& post) {
    int64_t time = postRecordTime(post);
    auto it = std::find_if(marrayVideos_.begin(), marrayVideos_.end(), [&](const std::shared_ptr<PostModel>& p) {
        return postRecordTime(p) == time && !isUploading(p);
    });
    if (it != marrayVideos_.end()) marrayVideos_.erase(it);
}

// Unlike deleteVideo(), this removes the first match even while it uploads, and raises the draft
// flag only when an entry went. The draft row is not touched.
void GlobalData::deleteDraftifExistWith(int64_t recordTime) {
    auto it = std::find_if(marrayVideos_.begin(), marrayVideos_.end(),
                           [&](const std::shared_ptr<PostModel>& p) { return postRecordTime(p) == recordTime; });
    if (it == marrayVideos_.end()) return;
    marrayVideos_.erase(it);
    isSelfPageDraftChanged_ = true;
}

// The post's own finished entry goes first, then the head decides. An uploading head moves down:
// [A] becomes [post, A]. A finished head is replaced: [old, A] becomes [post, A]. In that second
// case a post in a private project is not listed and only clears the old head, leaving [A]. An
// empty list takes the post only when its clip is marked public.
void GlobalData::saveOrReplaceToGlobalVideoAtFirstObject(const std::shared_ptr<PostModel>& post) {
    if (!post || isUploading(post)) {
        logMessage(LogLevel::Error, "postModel.uploadType != UploadStatusType_Uploading: refused an uploading post");
        return;
    }
    deleteVideo(post);
    if (marrayVideos_.empty()) {
        if (post->videoModel && post->videoModel->isPublicProject) marrayVideos_.push_back(post);
        return;
    }
    if (isUploading(marrayVideos_.front())) {
        marrayVideos_.insert(marrayVideos_.begin(), post);
    } else if (isInPrivateProject(post)) {
        marrayVideos_.erase(marrayVideos_.begin());
    } else {
        marrayVideos_.front() = post;
    }
}

bool GlobalData::ISUploadingWith(const std::string& projectID) const {
    return std::any_of(marrayVideos_.begin(), marrayVideos_.end(), [&](const std::shared_ptr<PostModel>& p) {
        return isUploading(p) && p->videoModel && p->videoModel->projectID == projectID;
    });
}

// Despite the name, posts that are uploading stay, in their order.
void GlobalData::deleteAllVideo() {
    PostList kept;
    for (const auto& p : marrayVideos_)
        if (isUploading(p)) kept.push_back(p);
    marrayVideos_ = std::move(kept);
}

// ------------------------------------------------------------ post life

bool GlobalData::saveVideoDraft(const std::shared_ptr<PostModel>& post) {
    // Stamped before the write so that the row carries the new time; the post keeps the stamp even
    // when the save fails.
    post->editTime = nowMilliseconds();
    if (!DBManager::saveVideoDraft(*post)) {
        logMessage(LogLevel::Error, "the draft of " + post->videoPathFolder + " could not be saved");
        return false;
    }
    replaceVideo(post);
    return true;
}

void GlobalData::saveVideoDraft(const std::shared_ptr<PostModel>& post, std::function<void(bool saved)> done) {
    post->editTime = nowMilliseconds();
    // The callback holds the post until the write has ended. The list changes only after a
    // successful save, while done hears of both outcomes.
    DBManager::saveVideoDraft(*post, [post, done = std::move(done)](bool saved) {
        if (saved) {
            sharedInstance().replaceVideo(post);
        } else {
            logMessage(LogLevel::Error, "the draft of " + post->videoPathFolder + " could not be saved");
        }
        if (done) done(saved);
    });
}

// The list entry goes only after the row has gone; when the deletion is refused, the post stays
// listed.
void GlobalData::deleteVideoDraft(const std::shared_ptr<PostModel>& post) {
    if (deleteDraftAndVideoPath(post)) deleteVideo(post);
}

bool GlobalData::videoUploadPost(const std::shared_ptr<PostModel>& post) {
    // Both values are kept so that a refused row leaves the post's status and queue mark as they
    // were before the call.
    const int32_t status = post->uploadType;
    const bool queued = post->isInQueue;
    post->uploadType = UploadStatusType_Uploading;
    // The row says the post is in the upload queue until its job ends: a
    // run that ends first leaves it so, for the next start to tell.
    post->isInQueue = true;
    if (!DBManager::saveVideoDraft(*post)) {
        post->uploadType = status;
        post->isInQueue = queued;
        logMessage(LogLevel::Error, "the draft of " + post->videoPathFolder + " could not be saved; not published");
        return false;
    }
    // Listing comes before queueing: queueUpload() can fail the post at once and settle its place
    // in the list, which a later insert could undo.
    saveVideoToGlobalVideos(post);
    queueUpload(post);
    return true;
}

// The caller has to set the final status beforehand, since the list's head refuses a post still
// marked uploading. The post goes on to the list whether or not its draft could be removed.
void GlobalData::videoUploadSucceed(const std::shared_ptr<PostModel>& post) {
    deleteDraftAndVideoPath(post);
    saveOrReplaceToGlobalVideoAtFirstObject(post);
}

void GlobalData::videoUploadFailed(const std::shared_ptr<PostModel>& post) {
    post->progress = 0;
    // Taken off before the row is rewritten, so that the next start does not take this post for an
    // upload cut short.
    post->isInQueue = false;
    // A rewrite refused keeps the row the publish wrote (and the folder it
    // names), only with the earlier edit time.
    saveVideoDraft(post);
    // A job that fails after its publisher signed out (the logout cancels
    // it) keeps its draft for that user; the pending row is not shown to
    // whoever is signed in now.
    const std::string owner = post->videoModel ? post->videoModel->userID : std::string();
    // With nobody signed in the current id compares as empty and so differs from any named owner.
    // A post without an owner id skips this branch.
    if (!owner.empty() && owner != AppSetting::getUserID().value_or(std::string())) {
        deleteVideo(post);
        return;
    }
    saveOrReplaceToGlobalVideoAtFirstObject(post);
}

void GlobalData::videoUploadDelete(const std::shared_ptr<PostModel>& post) {
    // Without this the next call would pass over the entry as still uploading. The draft row and
    // the folder are left alone.
    post->uploadType = UploadStatusType_None;
    deleteVideo(post);
}

void GlobalData::videoUploadRetry(const std::shared_ptr<PostModel>& post) {
    post->uploadType = UploadStatusType_Uploading;
    post->isInQueue = true;
    // Unlike a first publish, a retry goes ahead when the row is refused; only the mark for the
    // next start is lost.
    if (!DBManager::saveVideoDraft(*post))
        logMessage(LogLevel::Warning, "the draft of " + post->videoPathFolder +
                                          " is not marked queued; a run ending during its upload goes untold");
    queueUpload(post);
}

// Both paths are resolved and then compared part by part. With a root of /r, the path /r/a gives
// "a" and passes, /r itself gives "." and /x gives "../x", which do not. An error on the way
// counts as no.
bool GlobalData::isRecordFolder(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::path root = std::filesystem::weakly_canonical(FileUtil::getRecordMoviePath(), ec);
    if (ec || root.empty()) return false;
    std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    std::filesystem::path relative = target.lexically_relative(root);
    if (relative.empty() || relative == ".") return false;
    return *relative.begin() != "..";
}

// True means the row is gone, even if the folder lay outside the record tree or could not be
// removed; false means the row was not deleted.
bool GlobalData::deleteDraftAndVideoPath(const std::shared_ptr<PostModel>& post) {
    const std::string& folder = post->videoPathFolder;
    std::error_code ec;
    const bool ownFolder = !folder.empty() && std::filesystem::exists(folder, ec) && isRecordFolder(folder);
    if (!folder.empty() && !ownFolder && std::filesystem::exists(folder, ec)) {
        logMessage(LogLevel::Warning, "not removing " + folder + ": it is not a record folder");
    }
    // The folder is marked first: a run that ends before the row goes
    // leaves a marked folder, whose deletion the next start finishes,
    // instead of a recording that would come back as a draft.
    std::string marked;
    if (ownFolder) {
        // The suffix has to join the folder's own name: "/r/a/" has an empty file name, and
        // appending there would name a child of the folder instead of a sibling.
        std::filesystem::path named = std::filesystem::path(folder).lexically_normal();
        if (named.filename().empty()) named = named.parent_path();  // "<folder>/"
        marked = named.string() + DBManager::kDeletedFolderSuffix;
        // A non-empty folder left under the marked name would make the rename fail. The rename
        // sets ec anew, so an error from this removal does not count.
        std::filesystem::remove_all(marked, ec);  // an earlier deletion's, cut short
        std::filesystem::rename(folder, marked, ec);
        if (ec) {
            // Deleting the row alone would bring the folder back as a draft
            // at the next start: the draft stays as it is.
            logMessage(LogLevel::Warning,
                       "record folder " + folder + " cannot be marked deleted (" + ec.message() + "); the draft stays");
            return false;
        }
    }
    if (!DBManager::deleteVideoOneDraftWith(*post)) {
        // A row that stays needs its folder back under the name it holds.
        if (!marked.empty()) {
            std::filesystem::rename(marked, folder, ec);
            if (ec) logMessage(LogLevel::Error, "record folder " + folder + " cannot be put back: " + ec.message());
        }
        return false;
    }
    if (!ownFolder) return true;  // nothing to remove
    std::filesystem::remove_all(marked, ec);
    if (ec) logMessage(LogLevel::Warning, "record folder " + folder + " could not be removed: " + ec.message());
    return true;
}

DraftListing GlobalData::isExistVideoPathFolder(const std::string& folder) const {
    std::error_code ec;
    // Resolved paths let two spellings of one folder match. If the wanted path cannot be resolved,
    // no list entry matches and the table alone answers.
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(folder, ec);
    for (const auto& entry : marrayVideos_) {
        // A succeeded post no longer claims its folder, which videoUploadSucceed() has set out to
        // delete.
        if (entry->uploadType == UploadStatusType_Succeeded || entry->videoPathFolder.empty()) continue;
        std::error_code entryError;
        if (!ec && std::filesystem::weakly_canonical(entry->videoPathFolder, entryError) == wanted && !entryError)
            return DraftListing::Listed;
    }
    return DBManager::isExistVideoPathFolder(folder);
}

// Empties the fields in place, so whoever shares the record sees the change; the record must not
// be null.
void GlobalData::cleanGlobalQuelmoToken() {
    tokenModel_->accessToken.clear();
    tokenModel_->refreshToken.clear();
    tokenModel_->expiresTime = 0;
    tokenModel_->expiresBaseTime = 0;
}

// Drops uploading posts from the list too, unlike deleteAllVideo(). The drafts list, the share
// records and the flags stay.
void GlobalData::cleanAllGlobalData() {
    cleanGlobalQuelmoToken();
    cleanGlobalVideoData();
}

}  // namespace qv
