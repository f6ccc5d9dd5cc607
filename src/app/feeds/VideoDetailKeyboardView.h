#pragma once
// The comment bar at the bottom of the video detail page: a text view that
// grows to a second line, a placeholder that names the reply target and a
// send button that refuses empty, over-long and emoji texts.
#include <memory>
#include <string>

#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

namespace qv {

class Button;
class Label;
class VideoDetailKeyboardView;

class VideoDetailKeyboardViewDelegate {
public:
    virtual ~VideoDetailKeyboardViewDelegate() = default;
    virtual void sendMessage(const std::string& text) = 0;
    // The bar grew to two lines or shrank back (its frame is the new one).
    virtual void keyboardViewDidResize(VideoDetailKeyboardView& /*bar*/) {}
};

class VideoDetailKeyboardView : public View, public TextViewDelegate {
public:
    static constexpr double kBarHeight = 44;
    static constexpr size_t kMaxLength = 140;
    static constexpr const char* kPlaceholder = "发表评论";
    static constexpr const char* kSendTitle = "发送";
    static constexpr const char* kEmptyText = "内容不能为空";
    static constexpr const char* kTooLongText = "最多不超过140个字";
    static constexpr const char* kEmojiText = "含无效字符";

    // Builds the bar (background, then the text view, placeholder and send
    // button for the frame).
    static std::shared_ptr<VideoDetailKeyboardView> initWithFrame(const Rect& frame);
    explicit VideoDetailKeyboardView(const Rect& frame);
    std::string className() const override { return "VideoDetailKeyboardView"; }

    void setPlaceHolder(const std::string& text);
    void textViewDidChange(TextView& textView) override;
    void sendAction();

    const std::shared_ptr<TextView>& textView() const { return textView_; }
    const std::shared_ptr<Label>& placeHolderLabel() const { return placeHolderLabel_; }
    const std::shared_ptr<Button>& sendBtn() const { return sendBtn_; }
    double textViewWidth() const { return textViewWidth_; }
    bool isChange() const { return isChange_; }
    bool isReduce() const { return isReduce_; }
    bool isNextLine() const { return isNextLine_; }
    void setDelegate(std::weak_ptr<VideoDetailKeyboardViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<VideoDetailKeyboardViewDelegate> delegate() const { return delegate_.lock(); }

private:
    void initTextView(const Rect& frame);
    void enlargeFrame();
    void reduceFrame();
    void fitLines();

    std::shared_ptr<TextView> textView_;
    double textViewWidth_ = 0;
    std::shared_ptr<Label> placeHolderLabel_;
    std::shared_ptr<Button> sendBtn_;
    bool isChange_ = false;
    bool isReduce_ = false;
    bool isNextLine_ = false;
    std::weak_ptr<VideoDetailKeyboardViewDelegate> delegate_;
};

}  // namespace qv
