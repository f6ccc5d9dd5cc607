#pragma once
// The publish form, page 0 of the post form: the description with its
// remaining count (red from 0) and clear button, the label row, the project
// row and the share row. Everything entered is written straight into the
// post it was given, the form view's copy.
#include <cstdint>
#include <memory>
#include <string>

#include "app/publishing/PostSeclectProjectView.h"
#include "app/publishing/PostShareToView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

namespace qv {

class Button;
class Label;
class PostModel;
class SendToNetView;

class SendToNetViewDelegate {
public:
    virtual ~SendToNetViewDelegate() = default;
    virtual void sendToNetViewToProjectListVC(SendToNetView& /*form*/) {}
    virtual void sendToNetViewToPostVideoViewToAddLabelVC(SendToNetView& /*form*/) {}
    virtual void sendToNetViewTextViewDidBeginEditing(SendToNetView& /*form*/) {}
    virtual void sendToNetViewTextViewDidEndEditing(SendToNetView& /*form*/) {}
};

class SendToNetView : public View,
                      public TextViewDelegate,
                      public PostShareToViewDelegate,
                      public PostseclectProjectViewDelegate {
public:
    static constexpr int64_t kMaxNum = 140;
    static constexpr const char* kAddLabelTitle = "添加标签";

    static std::shared_ptr<SendToNetView> initWithFrame(const Rect& frame);
    explicit SendToNetView(const Rect& frame);
    std::string className() const override { return "SendToNetView"; }

    void setDelegate(std::weak_ptr<SendToNetViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void setIsFromDraftBox(bool fromDraft) { isFromDraftBox_ = fromDraft; }
    // Takes the post: shows its description, and for a new clip presets the
    // saved share defaults (a draft keeps its own).
    void setSendToNetView(std::shared_ptr<PostModel> post);
    void setLabelName();
    void refreshSelectProjectViewAndShareView();
    void hiddenKeyboard();
    void deleteBtnPress();
    void addLabelAction();

    // TextViewDelegate
    void textViewDidChange(TextView& textView) override;
    bool shouldChangeTextInRange(TextView& textView, TextRange range, const std::string& replacement) override;
    void textViewDidBeginEditing(TextView& textView) override;
    void textViewDidEndEditing(TextView& textView) override;
    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    // PostShareToViewDelegate, PostseclectProjectViewDelegate
    void postShareToViewHiddenKeyBoard(PostShareToView& row) override;
    void postSelectViewToProjectListVC(PostSeclectProjectView& row) override;

    const std::shared_ptr<TextView>& postIntroTextView() const { return postIntroTextView_; }
    const std::shared_ptr<Label>& placeholderLabel() const { return placeholderLabel_; }
    const std::shared_ptr<Label>& labelNum() const { return labelNum_; }
    const std::shared_ptr<Button>& deleteButton() const { return deleteButton_; }
    const std::shared_ptr<Button>& labelNameButton() const { return labelNameButton_; }
    const std::shared_ptr<PostSeclectProjectView>& viewProjectSelect() const { return viewProjectSelect_; }
    const std::shared_ptr<PostShareToView>& viewShareTo() const { return viewShareTo_; }
    const std::shared_ptr<PostModel>& postModel() const { return postModel_; }

private:
    void drawMainUI();
    void updateLabelNumAndPlacehoder();

    std::shared_ptr<TextView> postIntroTextView_;
    std::shared_ptr<Label> placeholderLabel_;
    std::shared_ptr<Label> labelNum_;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<Button> labelIconButton_;
    std::shared_ptr<Button> labelNameButton_;
    std::shared_ptr<PostSeclectProjectView> viewProjectSelect_;
    std::shared_ptr<PostShareToView> viewShareTo_;
    std::shared_ptr<PostModel> postModel_;
    bool isFromDraftBox_ = false;
    std::weak_ptr<SendToNetViewDelegate> delegate_;
};

}  // namespace qv
