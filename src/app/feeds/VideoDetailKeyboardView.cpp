#include "app/feeds/VideoDetailKeyboardView.h"

#include <algorithm>

#include "app/core/StringFilterEmoji.h"
#include "app/core/Utf16Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Utf16.h"

namespace qv {

std::shared_ptr<VideoDetailKeyboardView> VideoDetailKeyboardView::initWithFrame(const Rect& frame) {
    auto bar = std::make_shared<VideoDetailKeyboardView>(frame);
    bar->initTextView(frame);
    return bar;
}

VideoDetailKeyboardView::VideoDetailKeyboardView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::rgb255(247, 247, 247));
}

void VideoDetailKeyboardView::initTextView(const Rect& frame) {
    const double w = frame.width();
    textViewWidth_ = w - 71;
    textView_ = View::make<TextView>(Rect{11, 8, textViewWidth_, kBarHeight - 16});
    textView_->setBackgroundColor(Color::whiteColor());
    textView_->layer()->setCornerRadius(3);
    textView_->setFont(Font::systemFont(13));
    textView_->setDelegate(std::static_pointer_cast<TextViewDelegate>(
        std::static_pointer_cast<VideoDetailKeyboardView>(shared_from_this())));
    addSubview(textView_);

    const Rect tv = textView_->frame();
    placeHolderLabel_ = View::make<Label>(Rect{tv.minX() + 10, tv.minY(), textViewWidth_ - 10, tv.height()});
    // Typed text starts where the placeholder stood: 10 in, one line centred
    // in the field (and the field does not scroll for one line).
    const double lineGap =
        std::max(0.0, (tv.height() - TextLayout::sizeOfLine(kPlaceholder, Font::systemFont(13)).height) / 2);
    textView_->setTextContainerInset({lineGap, 10, lineGap, 5});
    // Drawn in its full grey, not faded as a switched-off label: it is the
    // bar's only sign of what the field is for and must read.
    placeHolderLabel_->setBackgroundColor(Color::clearColor());
    placeHolderLabel_->setFont(Font::systemFont(13));
    placeHolderLabel_->setTextColor(Color::grayColor());
    placeHolderLabel_->setText(kPlaceholder);
    placeHolderLabel_->setUserInteractionEnabled(false);
    addSubview(placeHolderLabel_);

    sendBtn_ = View::make<Button>(Rect{tv.maxX() + 4, (kBarHeight - 28) / 2, 44, 28});
    sendBtn_->setTitle(kSendTitle, ControlStateNormal);
    sendBtn_->titleLabel()->setFont(Font::systemFont(14));
    sendBtn_->setBackgroundColor(Color::clearColor());
    sendBtn_->setBackgroundImage(Image::named("video_comment_send_normal"), ControlStateNormal);
    sendBtn_->setBackgroundImage(Image::named("video_comment_send_pressed"), ControlStateHighlighted);
    sendBtn_->setBackgroundImage(Image::named("video_comment_send_disable"), ControlStateDisabled);
    sendBtn_->setEnabled(false);
    VideoDetailKeyboardView* bar = this;  // the button never outlives its bar
    sendBtn_->addAction(ControlEventTouchUpInside, [bar](Control&) { bar->sendAction(); });
    addSubview(sendBtn_);
}

void VideoDetailKeyboardView::setPlaceHolder(const std::string& text) { placeHolderLabel_->setText(text); }

void VideoDetailKeyboardView::sendAction() {
    const std::string text = textView_->text();
    const size_t length = utf16UnitCount(text);
    if (length == 0) {
        ProgressHUD::showText(kEmptyText);
    } else if (length > kMaxLength) {
        ProgressHUD::showText(kTooLongText);
    } else if (containsEmoji(text)) {
        ProgressHUD::showText(kEmojiText);
    } else if (auto d = delegate()) {
        d->sendMessage(text);
    }
}

void VideoDetailKeyboardView::textViewDidChange(TextView& textView) {
    const std::string& text = textView.text();
    const double width = TextLayout::sizeOfLine(text, Font::systemFont(13)).width;
    isNextLine_ = !text.empty() && text.find('\n') != std::string::npos;
    const double room = textViewWidth_ - 15;  // the width the text takes (insets 10 and 5)
    if (width > room && !isChange_) enlargeFrame();
    if (width <= room && !isNextLine_) reduceFrame();
    if (!isChange_ && isNextLine_) enlargeFrame();
    fitLines();
    sendBtn_->setEnabled(!trimWhitespaceAndNewlines(text).empty());
    placeHolderLabel_->setHidden(!text.empty() || !textView.markedText().empty());
}

// The short field shows its one line centred. The tall one shows two whole
// lines: its room below the text is what the field's height leaves after
// two lines, so scrolled to the end (to the caret, as typing leaves it)
// its top is the top of a line, and a long text never shows a line cut
// through above the last two.
void VideoDetailKeyboardView::fitLines() {
    EdgeInsets inset = textView_->textContainerInset();
    const double below =
        isChange_ ? std::max(0.0, textView_->frame().height() - 2 * Font::systemFont(13).lineHeight()) : inset.top;
    if (inset.bottom != below) {
        inset.bottom = below;
        textView_->setTextContainerInset(inset);
    }
    const double end = textView_->contentSize().height - textView_->bounds().height();
    textView_->setContentOffset({textView_->contentOffset().x, std::max(0.0, end)});
}

void VideoDetailKeyboardView::enlargeFrame() {
    Rect f = frame();
    const double h = f.height();
    setFrame({f.minX(), f.minY() - h / 2, f.width(), h * 2});
    Rect tv = textView_->frame();
    const double t = tv.height();
    tv.size.height = t + (t * 0.5 + 8);
    textView_->setFrame(tv);
    isChange_ = true;
    isReduce_ = true;
    if (auto d = delegate()) d->keyboardViewDidResize(*this);
}

void VideoDetailKeyboardView::reduceFrame() {
    if (!isReduce_) return;
    Rect f = frame();
    const double h = f.height();
    setFrame({f.minX(), f.minY() + h / 4, f.width(), h / 2});
    Rect tv = textView_->frame();
    tv.size.height = (tv.height() - 8) * 2 / 3;
    textView_->setFrame(tv);
    isChange_ = false;
    isReduce_ = false;
    if (auto d = delegate()) d->keyboardViewDidResize(*this);
}

}  // namespace qv
