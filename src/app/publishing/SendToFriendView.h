#pragma once
// Page 1 of the post form: sending the clip to friends. This is the page's
// frame and its two entries from the form (the post, and whether the render
// is done); the friends list and its send buttons grow here.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class PostModel;
class SendToFriendView;

class SendToFriendViewDelegate {
public:
    virtual ~SendToFriendViewDelegate() = default;
    virtual void sendToFriendViewNeedLogin(SendToFriendView& /*page*/, std::function<void()> /*sucess*/) {}
};

class SendToFriendView : public View {
public:
    explicit SendToFriendView(const Rect& frame) : View(frame) {}
    std::string className() const override { return "SendToFriendView"; }

    void setDelegate(std::weak_ptr<SendToFriendViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void setSendFriendView(std::shared_ptr<PostModel> post) { postModel_ = std::move(post); }
    void setButtonEnable(bool enabled) { buttonEnable_ = enabled; }
    bool buttonEnable() const { return buttonEnable_; }
    const std::shared_ptr<PostModel>& postModel() const { return postModel_; }

private:
    std::shared_ptr<PostModel> postModel_;
    bool buttonEnable_ = false;
    std::weak_ptr<SendToFriendViewDelegate> delegate_;
};

}  // namespace qv
