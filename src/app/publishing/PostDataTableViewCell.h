#pragma once
// One row of the pending posts list: a post on its way to the video service
// in one of three faces chosen by its upload state. Uploading: the cover, a
// progress bar fed by the upload's progress notifications for this post
// only, and a cancel button. Failed: "发布失败，已存草稿" with retry and
// delete. Succeeded: the darkened cover with a success mark, "继续分享:"
// with four share buttons, and delete; this face is laid out at 320 by 76
// points and scaled to the screen's width.
#include <cstdint>
#include <memory>
#include <string>

#include "app/publishing/PostUploadStatus.h"
#include "platform/base/ObserverToken.h"
#include "platform/ui/TableViewCell.h"

namespace qv {

class Button;
class ImageView;
class Label;
class PostDataTableViewCell;
class PostModel;
struct Notification;

class PostDataTableViewCellDelegate {
public:
    virtual ~PostDataTableViewCellDelegate() = default;
    // The user deleted the row's post.
    virtual void postDataViewCellDelete(PostDataTableViewCell& /*cell*/) {}
};

// The status texts of the uploading face are PostUploadStatus's.
class PostDataTableViewCell : public TableViewCell, public PostUploadStatus {
public:
    static constexpr double kRowHeight = 54;
    static constexpr double kSucceedWidth = 320;
    static constexpr double kSucceedHeight = 76;
    // The bar never quite fills its track (the single-precision 0.98).
    static constexpr double kBarShare = static_cast<double>(0.98f);
    // Above this a running upload can no longer be cancelled.
    static constexpr double kCancelLimit = 0.8;
    static constexpr const char* kFailedText = "发布失败，已存草稿";
    static constexpr const char* kShareText = "继续分享:";
    static constexpr double kCaptionWidth = 50;
    // What the script and accessibility read on the image buttons.
    static constexpr const char* kRetryLabel = "重试";
    static constexpr const char* kDeleteLabel = "删除";
    static constexpr const char* kCancelLabel = "取消";

    // Builds the three faces and starts observing upload progress.
    static std::shared_ptr<PostDataTableViewCell> initWithStyle(TableViewCellStyle style,
                                                                const std::string& reuseIdentifier);
    PostDataTableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    ~PostDataTableViewCell() override;
    std::string className() const override { return "PostDataTableViewCell"; }

    // Shows a post (shared with GlobalData's own-video list).
    void setPostDataCell(std::shared_ptr<PostModel> post);
    // Shows the face of an upload state (1 uploading, 2 failed, 3 succeeded).
    void setUploadingState(int32_t state);
    // The bar at a fraction of the track, and the status under it; only
    // while the post uploads.
    void setProgressFrame(double fraction);
    // Enables the share buttons of the installed applications.
    void setSucessButtonStatus();
    void APIUploadProgress(const Notification& notification);

    void buttonCancelClick();
    void buttonRetryClick();
    void buttonDeleteClick();
    void buttonShareClick(Button& button);
    void buttonShareWXFriendClick(Button& button);
    void buttonShareWeiXinClick(Button& button);
    void buttonShareQQZoneClick(Button& button);
    void deleteCellRow();

    void setDelegate(std::weak_ptr<PostDataTableViewCellDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<PostModel>& postModel() const { return postModel_; }

    // What the row shows (tests read these).
    const std::shared_ptr<ImageView>& iVideo() const { return iVideo_; }
    const std::shared_ptr<Label>& labelFailText() const { return labelFailText_; }
    const std::shared_ptr<ImageView>& iProgressViewBG() const { return iProgressViewBG_; }
    const std::shared_ptr<ImageView>& progressView() const { return progressView_; }
    const std::shared_ptr<Label>& labelStatus() const { return labelStatus_; }
    const std::shared_ptr<Button>& buttonCancel() const { return buttonCancel_; }
    const std::shared_ptr<Button>& buttonDelete() const { return buttonDelete_; }
    const std::shared_ptr<Button>& buttonRetry() const { return buttonRetry_; }
    const std::shared_ptr<Label>& labelShare() const { return labelShare_; }
    const std::shared_ptr<Button>& buttonShareQuelmo() const { return buttonShareQuelmo_; }
    const std::shared_ptr<Button>& buttonShareWeiXin() const { return buttonShareWeiXin_; }
    const std::shared_ptr<Button>& buttonShareWXFriend() const { return buttonShareWXFriend_; }
    const std::shared_ptr<Button>& buttonShareQQZone() const { return buttonShareQQZone_; }
    const std::shared_ptr<Label>& labelShareQuelmo() const { return labelShareQuelmo_; }
    const std::shared_ptr<Label>& labelShareWeiXin() const { return labelShareWeiXin_; }
    const std::shared_ptr<Label>& labelShareWXFriend() const { return labelShareWXFriend_; }
    const std::shared_ptr<Label>& labelShareQQZone() const { return labelShareQQZone_; }
    const std::shared_ptr<Button>& buttonDeleteSuccess() const { return buttonDeleteSuccess_; }
    const std::shared_ptr<View>& maskView() const { return maskView_; }
    const std::shared_ptr<View>& viewUploading() const { return viewUploading_; }
    const std::shared_ptr<View>& viewFailed() const { return viewFailed_; }
    const std::shared_ptr<View>& viewSucceed() const { return viewSucceed_; }
    const std::shared_ptr<View>& viewShow() const { return viewShow_; }

private:
    void drawMainUI();
    void drawUploading(double width);
    void drawFailed(double width);
    void drawSucceed(double width);
    // Adds a tap on `view` that acts as a tap on `button` through `action`.
    void addGesture(const std::shared_ptr<View>& view, const std::shared_ptr<Button>& button,
                    void (PostDataTableViewCell::*action)(Button&));

    std::shared_ptr<ImageView> iVideo_;
    std::shared_ptr<Label> labelFailText_;
    std::shared_ptr<ImageView> iProgressViewBG_, progressView_;
    std::shared_ptr<Label> labelStatus_;
    std::shared_ptr<Button> buttonCancel_;
    std::shared_ptr<Button> buttonDelete_, buttonRetry_;
    std::shared_ptr<Label> labelShare_;
    std::shared_ptr<Button> buttonShareQuelmo_, buttonShareWeiXin_, buttonShareWXFriend_, buttonShareQQZone_;
    std::shared_ptr<Label> labelShareQuelmo_, labelShareWeiXin_, labelShareWXFriend_, labelShareQQZone_;
    std::shared_ptr<Button> buttonDeleteSuccess_;
    std::shared_ptr<View> maskView_;
    std::shared_ptr<View> viewUploading_, viewFailed_, viewSucceed_, viewShow_;
    std::shared_ptr<PostModel> postModel_;
    std::weak_ptr<PostDataTableViewCellDelegate> delegate_;
    ObserverToken progressObserver_;
};

}  // namespace qv
