#pragma once
// The project row of the publish form: "添加到个人日记" and an arrow, or,
// with a diary chosen, "添加到", its name and a clear button. A tap asks for
// the project chooser; the clear button drops the diary from the post.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class Button;
class GestureRecognizer;
class ImageView;
class Label;
class PostModel;
class PostSeclectProjectView;

class PostseclectProjectViewDelegate {
public:
    virtual ~PostseclectProjectViewDelegate() = default;
    virtual void postSelectViewToProjectListVC(PostSeclectProjectView& /*row*/) {}
};

class PostSeclectProjectView : public View {
public:
    static constexpr const char* kCaptionEmpty = "添加到个人日记";
    static constexpr const char* kCaptionChosen = "添加到";

    static std::shared_ptr<PostSeclectProjectView> initWithFrame(const Rect& frame);
    explicit PostSeclectProjectView(const Rect& frame);
    std::string className() const override { return "PostSeclectProjectView"; }

    void setDelegate(std::weak_ptr<PostseclectProjectViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // Takes the post and shows its diary; a post without a diary name shows
    // the row's empty state.
    void setPostSelectProjectView(std::shared_ptr<PostModel> post);
    void bgClick(GestureRecognizer& recognizer);
    void deleteProjectSelect();

    const std::shared_ptr<Label>& labelProject() const { return labelProject_; }
    const std::shared_ptr<Label>& labelProjectText() const { return labelProjectText_; }
    const std::shared_ptr<ImageView>& iconArrow() const { return iconArrow_; }
    const std::shared_ptr<Button>& deleteBtn() const { return deleteBtn_; }

private:
    void drawMainUI();
    void showEmpty();

    std::shared_ptr<ImageView> leftProjectImage_;
    std::shared_ptr<Label> labelProject_;
    std::shared_ptr<Label> labelProjectText_;
    std::shared_ptr<ImageView> iconArrow_;
    std::shared_ptr<Button> deleteBtn_;
    std::shared_ptr<ImageView> shadowImg_;
    std::shared_ptr<PostModel> postModel_;
    std::weak_ptr<PostseclectProjectViewDelegate> delegate_;
};

}  // namespace qv
