#pragma once
// One row of a video's comment list: the commenter's portrait, name and
// time, the text, and for the signed-in user's own confirmed comments a
// delete button. A reply shows "回复@name：" before its text; touching the
// at-name highlights it and, lifted there, opens the replied user's page.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TouchLabel.h"
#include "platform/ui/Utf16.h"

namespace qv {

class Button;
class CommentModel;
class ImageView;
class Label;

class VideoCommentTableViewCellDelegate {
public:
    virtual ~VideoCommentTableViewCellDelegate() = default;
    virtual void jumpToUserPageWithUserId(const std::string& userId) = 0;
    virtual void deleteCommentWithCommentId(const std::string& commentId) = 0;
};

class VideoCommentTableViewCell : public TableViewCell, public TouchLabelDelegate {
public:
    static constexpr const char* kReuseIdentifier = "videoDetailViewCellIdentifier";
    static constexpr const char* kDeleteTitle = "删除";
    static constexpr size_t kNotFound = TouchLabel::kNotFound;

    // Builds the row; the comment label reports its touches to the row.
    static std::shared_ptr<VideoCommentTableViewCell> initWithStyle(TableViewCellStyle style,
                                                                    const std::string& reuseIdentifier);
    explicit VideoCommentTableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                                       std::string reuseIdentifier = kReuseIdentifier);
    std::string className() const override { return "VideoCommentTableViewCell"; }

    // The rows' heights and contents depend on who is signed in: a list
    // reads signedInCommenter() once for all its rows and hands it to each;
    // the forms without it read it themselves.
    static double getCellHeightWithModel(const CommentModel& model);
    static double getCellHeightWithModel(const CommentModel& model, const std::string& signedInCommenter);
    // What the row's height follows (TableViewDelegate's height key): the
    // measured text, whether the row has the delete line, the width.
    static uint64_t heightKeyWithModel(const CommentModel& model, const std::string& signedInCommenter);
    // The label height of the reply form of the comment's text.
    static double getCommentLabelHeight(const CommentModel& model);
    // The user id whose comments are the own ones: the signed-in user's,
    // empty when nobody is signed in or the profile names no id.
    static std::string signedInCommenter();
    // Whether the row is the signed-in user's own confirmed comment.
    static bool isOwnConfirmedComment(const CommentModel& model);
    static bool isOwnConfirmedComment(const CommentModel& model, const std::string& signedInCommenter);

    void setModelDataToCell(std::shared_ptr<CommentModel> model);
    void setModelDataToCell(std::shared_ptr<CommentModel> model, const std::string& signedInCommenter);
    void removeHighlight();
    void setDelegate(std::weak_ptr<VideoCommentTableViewCellDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<CommentModel>& model() const { return model_; }
    const std::shared_ptr<ImageView>& headPortrait() const { return headPortrait_; }
    const std::shared_ptr<Button>& userNameBtn() const { return userNameBtn_; }
    const std::shared_ptr<Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<TouchLabel>& commentLabel() const { return commentLabel_; }
    const std::shared_ptr<Button>& deleteBtn() const { return deleteBtn_; }
    const std::shared_ptr<View>& bottomLine() const { return bottomLine_; }
    TextRange highlightedRange() const { return highlightedRange_; }

    void portraitTapped();
    void nameTapped();
    void deleteTapped();

    void touchLabelBeganAtIndex(TouchLabel& label, size_t index) override;
    void touchLabelMovedAtIndex(TouchLabel& label, size_t index) override;
    void touchLabelEndedAtIndex(TouchLabel& label, size_t index) override;
    void touchLabelCancelled(TouchLabel& label) override;

private:
    void setContentText();
    bool isOnAtName(size_t index) const;
    size_t nameLength() const;

    std::shared_ptr<ImageView> headPortrait_;
    std::shared_ptr<Button> userNameBtn_;
    std::shared_ptr<Label> timeLabel_;
    std::shared_ptr<TouchLabel> commentLabel_;
    std::shared_ptr<Button> deleteBtn_;
    std::shared_ptr<View> bottomLine_;
    std::shared_ptr<CommentModel> model_;
    TextRange highlightedRange_{kNotFound, 0};
    // The label shows the reply form (the at-name reacts to touches).
    bool showsReply_ = false;
    std::weak_ptr<VideoCommentTableViewCellDelegate> delegate_;
};

}  // namespace qv
