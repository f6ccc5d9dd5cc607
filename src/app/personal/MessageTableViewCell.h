#pragma once
// One row of the message centre: the sender's circular portrait and name,
// what happened (praise, follow, or the text of a comment or reply), the
// time and the thumbnail of the video concerned. The portrait and the name
// open the sender's page through the delegate.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace qv {

class Button;
class ImageView;
class Label;
class MessageCellModel;
class MessageTableViewCell;

class MessageTableViewCellDelegate {
public:
    virtual ~MessageTableViewCellDelegate() = default;
    virtual void messageTableviewCell(MessageTableViewCell& /*cell*/, const std::string& /*userID*/) {}
};

class MessageTableViewCell : public TableViewCell {
public:
    static constexpr const char* kPraiseText = "赞了你的视频";
    static constexpr const char* kFollowText = "关注了你";
    static constexpr const char* kCommentPrefix = "评论了我：";
    static constexpr const char* kReplyPrefix = "回复了我：";

    explicit MessageTableViewCell(std::string reuseIdentifier = "");
    std::string className() const override { return "MessageTableViewCell"; }

    static double heightWithMessageCellModel(const MessageCellModel& model);
    // What the row's height follows (TableViewDelegate's height key): its
    // kind and, for a comment or reply, its text and the width.
    static uint64_t heightKeyWithMessageCellModel(const MessageCellModel& model);
    // A new content label (frame, font, colour, any number of lines).
    static std::shared_ptr<Label> contentLable();
    // The text of a comment or reply row.
    static std::string rowText(const MessageCellModel& model);

    void setMessageCell(std::shared_ptr<MessageCellModel> model);
    const std::shared_ptr<MessageCellModel>& messageModel() const { return messageModel_; }
    void setDelegate(std::weak_ptr<MessageTableViewCellDelegate> d) { delegate_ = std::move(d); }
    void turnToUserPage();
    void layoutSubviews() override;

    const std::shared_ptr<Button>& buttonPhotoBG() const { return buttonPhotoBG_; }
    const std::shared_ptr<ImageView>& iPhoto() const { return iPhoto_; }
    const std::shared_ptr<ImageView>& imageViewButtonDown() const { return imageViewButtonDown_; }
    const std::shared_ptr<Button>& buttonNameBG() const { return buttonNameBG_; }
    const std::shared_ptr<Label>& labelAction() const { return labelAction_; }
    const std::shared_ptr<Label>& labelContent() const { return labelContent_; }
    const std::shared_ptr<Label>& labelTime() const { return labelTime_; }
    const std::shared_ptr<ImageView>& iVideo() const { return iVideo_; }
    const std::shared_ptr<View>& viewLine() const { return viewLine_; }

private:
    std::shared_ptr<Button> buttonPhotoBG_;
    std::shared_ptr<ImageView> iPhoto_;
    std::shared_ptr<ImageView> imageViewButtonDown_;
    std::shared_ptr<Button> buttonNameBG_;
    std::shared_ptr<Label> labelAction_;
    std::shared_ptr<Label> labelContent_;
    std::shared_ptr<Label> labelTime_;
    std::shared_ptr<ImageView> iVideo_;
    std::shared_ptr<View> viewLine_;
    std::shared_ptr<MessageCellModel> messageModel_;
    std::weak_ptr<MessageTableViewCellDelegate> delegate_;
};

}  // namespace qv
