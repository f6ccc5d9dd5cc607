#pragma once
// The share row of the publish form, "同时分享到：": the messenger's nearby
// feed (only for messenger and phone logins) and Weibo (needing a Weibo
// token). Each toggle writes the post's choice and saves it as the default
// for the next clip; a post in a private diary refuses both.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class Button;
class ImageView;
class Label;
class PostModel;
class PostShareToView;

class PostShareToViewDelegate {
public:
    virtual ~PostShareToViewDelegate() = default;
    virtual void postShareToViewHiddenKeyBoard(PostShareToView& /*row*/) {}
};

class PostShareToView : public View {
public:
    static constexpr const char* kHeading = "    同时分享到：";
    static constexpr const char* kPrivateDiaryRefusal = "私密日记不可以分享哦";

    static std::shared_ptr<PostShareToView> initWithFrame(const Rect& frame);
    explicit PostShareToView(const Rect& frame);
    std::string className() const override { return "PostShareToView"; }

    void setDelegate(std::weak_ptr<PostShareToViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void setPostModel(std::shared_ptr<PostModel> post);
    // Whether the nearby-feed line exists: a messenger or phone login.
    static bool isBesidesShow();

    void updateIconStatus();
    void shareToQuelmo();
    void shareToSinaWeibo();

    const std::shared_ptr<Button>& quelmoCloseShareButton() const { return quelmoCloseShareButton_; }
    const std::shared_ptr<Button>& weiboShareButton() const { return weiboShareButton_; }
    const std::shared_ptr<ImageView>& iQuelmo() const { return iQuelmo_; }
    const std::shared_ptr<ImageView>& iWeibo() const { return iWeibo_; }
    const std::shared_ptr<Label>& quelmoLabel() const { return quelmoLabel_; }
    const std::shared_ptr<Label>& weiboLabel() const { return weiboLabel_; }
    const std::shared_ptr<View>& secondLine() const { return secondLine_; }

private:
    void drawMainUI();
    void setDefaultStatus();
    void setWeiboStatus();
    void setBesidesStatus();
    void setStatusAndFrame();
    void updateBesides();
    bool refusedForPrivateDiary() const;
    // Places one line (icon, title, toggle, separator) with the icon's top at y.
    void placeLine(ImageView& icon, Label& title, Button& toggle, View& separator, double top);

    std::shared_ptr<Label> labelDefault_;
    std::shared_ptr<ImageView> iQuelmo_;
    std::shared_ptr<Button> quelmoCloseShareButton_;
    std::shared_ptr<Label> quelmoLabel_;
    std::shared_ptr<ImageView> iWeibo_;
    std::shared_ptr<Button> weiboShareButton_;
    std::shared_ptr<Label> weiboLabel_;
    std::shared_ptr<View> firstLine_;
    std::shared_ptr<View> secondLine_;
    std::shared_ptr<PostModel> postModel_;
    std::weak_ptr<PostShareToViewDelegate> delegate_;
};

}  // namespace qv
