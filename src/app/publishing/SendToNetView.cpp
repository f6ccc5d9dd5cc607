/*
 * Builds the publishing form from top to bottom and keeps the post's description in step with the
 * text field. Typing and the delete button both lead to textViewDidChange, which stores the text
 * in the post and then refreshes the placeholder, the remaining count and the delete button.
 * Opening the label or project screen is left to the delegate, which is held weakly and may be
 * absent. The views must exist before a post is set, because setSendToNetView writes straight into
 * them.
 */
#include "app/publishing/SendToNetView.h"

#include "app/core/AppSetting.h"
#include "app/core/Utf16Text.h"
#include "app/data/AddLabelModel.h"
#include "app/data/PostModel.h"
#include "app/data/VideoModel.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {
const Color kLabelColor = Color::rgb255(120, 135, 243);
const Color kCountColor = Color::rgb255(135, 140, 146);
const Color kCountOverColor = Color::rgb255(245, 40, 1);

std::string placeholderText() { return Bundle::main().localizedString("VideoPublishDefaultDes"); }

// Moves the view only vertically: with cy = 118 a view 20 high gets its top at 108, while x and
// size stay.
void centreVertically(View& view, double cy) {
    Rect f = view.frame();
    view.setFrame(Rect(f.minX(), cy - f.height() / 2, f.width(), f.height()));
}
}  // namespace

SendToNetView::SendToNetView(const Rect& frame) : View(frame) {}

std::shared_ptr<SendToNetView> SendToNetView::initWithFrame(const Rect& frame) {
    auto form = std::make_shared<SendToNetView>(frame);
    // Must follow make_shared: drawMainUI calls shared_from_this, which needs an owning
    // shared_ptr.
    form->drawMainUI();
    return form;
}

void SendToNetView::drawMainUI() {
    const double S = Screen::mainScreen().bounds().width();
    auto self = std::static_pointer_cast<SendToNetView>(shared_from_this());
    // The button actions capture this weak pointer and not self, since the form owns the buttons
    // and a strong capture would keep it alive for good.
    std::weak_ptr<SendToNetView> weak = self;

    // The height grows with the screen width: 320 gives about 100.7 and 375 gives 118. The rows
    // below take their positions from this frame.
    postIntroTextView_ = std::make_shared<TextView>(Rect(8, 0, S - 16, S / 320 * 100.69333333333333));
    postIntroTextView_->setDelegate(std::weak_ptr<TextViewDelegate>(self));
    postIntroTextView_->setScrollEnabled(true);
    postIntroTextView_->setReturnKeyType(ReturnKeyType::Done);
    postIntroTextView_->setFont(Font::systemFont(15));
    postIntroTextView_->setTextColor(Color::rgb255(32, 38, 38));
    postIntroTextView_->setBackgroundColor(Color::clearColor());
    addSubview(postIntroTextView_);
    const Rect field = postIntroTextView_->frame();

    // Placed inside the text field, so its frame is in the field's coordinates. It is never
    // hidden; updateLabelNumAndPlacehoder empties its text instead.
    placeholderLabel_ = std::make_shared<Label>(Rect(4, 0, field.width() - 8, 30));
    placeholderLabel_->setText(placeholderText());
    placeholderLabel_->setFont(postIntroTextView_->font());
    placeholderLabel_->setBackgroundColor(Color::clearColor());
    placeholderLabel_->setTextColor(Color::withWhite(128.0 / 255));
    postIntroTextView_->addSubview(placeholderLabel_);

    labelNum_ = std::make_shared<Label>(Rect(0, field.maxY(), field.maxX(), 36));
    labelNum_->setText(std::to_string(kMaxNum));
    labelNum_->setBackgroundColor(Color::clearColor());
    labelNum_->setFont(Font::systemFont(14));
    labelNum_->setTextColor(Color::withWhite(118.0 / 255));
    labelNum_->setTextAlignment(TextAlignment::Right);
    addSubview(labelNum_);
    // The label icon, label name and delete button differ in height and are all centred on this
    // line to form one row with the count.
    const double countCentre = labelNum_->center().y;

    auto mark = Image::named("label_mark");
    const Size markSize = mark ? mark->size() : Size{0, 0};
    // The 20 extra points and the insets of 10 on each side cancel out: the image keeps its size
    // and the touch area grows around it.
    labelIconButton_ = std::make_shared<Button>(Rect(6, 0, markSize.width + 20, markSize.height + 20));
    labelIconButton_->setImage(mark, ControlStateNormal);
    labelIconButton_->setImageEdgeInsets(EdgeInsets{10, 10, 10, 10});
    labelIconButton_->setAccessibilityLabel("标签");
    centreVertically(*labelIconButton_, countCentre);
    addSubview(labelIconButton_);

    labelNameButton_ = std::make_shared<Button>(Rect(labelIconButton_->frame().maxX() + 2, 0, 200, 20));
    labelNameButton_->setTitleColor(kLabelColor, ControlStateNormal);
    labelNameButton_->setBackgroundColor(Color::clearColor());
    labelNameButton_->titleLabel()->setFont(Font::systemFont(14));
    labelNameButton_->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    centreVertically(*labelNameButton_, countCentre);
    addSubview(labelNameButton_);
    // Icon and name act as one control, so a tap on either asks for the label screen.
    for (const auto& b : {labelIconButton_, labelNameButton_}) {
        b->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto s = weak.lock()) s->addLabelAction();
        });
    }

    deleteButton_ = std::make_shared<Button>(Rect(field.maxX() - 20, 0, 18, 18));
    deleteButton_->setImage(Image::named("deleteBtn_disabled.png"), ControlStateNormal);
    deleteButton_->setAccessibilityLabel("删除");
    deleteButton_->setImage(Image::named("deleteBtn_down.png"), ControlStateHighlighted);
    deleteButton_->setBackgroundColor(Color::clearColor());
    deleteButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->deleteBtnPress();
    });
    // Hidden and alpha are set as a pair, here for the empty field and later in
    // updateLabelNumAndPlacehoder.
    deleteButton_->setHidden(true);
    deleteButton_->setAlpha(0);
    centreVertically(*deleteButton_, countCentre);
    addSubview(deleteButton_);

    viewProjectSelect_ = PostSeclectProjectView::initWithFrame(Rect(0, labelNum_->frame().maxY(), S, 50));
    viewProjectSelect_->setDelegate(std::weak_ptr<PostseclectProjectViewDelegate>(self));
    addSubview(viewProjectSelect_);

    const double rowBottom = viewProjectSelect_->frame().maxY();
    // Takes the height left under the project row. It is worked out once here, so the form needs
    // its final height when it is created.
    viewShareTo_ = PostShareToView::initWithFrame(Rect(0, rowBottom, S, bounds().height() - rowBottom));
    viewShareTo_->setBackgroundColor(Color::whiteColor());
    viewShareTo_->setDelegate(std::weak_ptr<PostShareToViewDelegate>(self));
    addSubview(viewShareTo_);
    // No post is set yet, so this shows the grey add-label title.
    setLabelName();
}

void SendToNetView::setSendToNetView(std::shared_ptr<PostModel> post) {
    postModel_ = std::move(post);
    // A null post is stored, but the views keep what they showed.
    if (!postModel_) return;
    if (postModel_->videoModel && !postModel_->videoModel->videoDes.empty()) {
        postIntroTextView_->setText(postModel_->videoModel->videoDes);
        // Called directly so that the count, the placeholder and the delete button match the text
        // just put in.
        textViewDidChange(*postIntroTextView_);
    }
    if (!postIntroTextView_->text().empty()) deleteButton_->setHidden(false);
    // A draft keeps the share choices saved with it; any other post starts from the stored
    // settings. isFromDraftBox_ therefore has to be set before this method is called.
    if (!isFromDraftBox_) {
        postModel_->isShareToBesides = AppSetting::getShareToBesidesStatus();
        postModel_->isShareToWeibo = AppSetting::getShareToWeiboStatus();
    }
    // Comes after the share choices are filled in, so the share view is given a post that already
    // has them.
    refreshSelectProjectViewAndShareView();
    setLabelName();
}

void SendToNetView::setLabelName() {
    // A missing post, video or label gives null, and a label of type 0 counts as none as well.
    const auto* label = postModel_ && postModel_->videoModel ? postModel_->videoModel->labelModel.get() : nullptr;
    if (label && label->type != 0) {
        labelNameButton_->setTitle(label->labelName, ControlStateNormal);
        labelNameButton_->setTitleColor(kLabelColor, ControlStateNormal);
    } else {
        labelNameButton_->setTitle(std::string(kAddLabelTitle), ControlStateNormal);
        labelNameButton_->setTitleColor(Color::grayColor(), ControlStateNormal);
    }
}

void SendToNetView::refreshSelectProjectViewAndShareView() {
    viewProjectSelect_->setPostSelectProjectView(postModel_);
    viewShareTo_->setPostModel(postModel_);
}

void SendToNetView::hiddenKeyboard() { postIntroTextView_->resignFirstResponder(); }

void SendToNetView::textViewDidChange(TextView& textView) {
    // Without a post or video the text is stored nowhere, but the count and placeholder still
    // follow it.
    if (postModel_ && postModel_->videoModel) postModel_->videoModel->videoDes = textView.text();
    updateLabelNumAndPlacehoder();
}

void SendToNetView::updateLabelNumAndPlacehoder() {
    const std::string& text = postIntroTextView_->text();
    placeholderLabel_->setText(text.empty() ? placeholderText() : std::string());
    // Counts UTF-16 units, not bytes: "你好" uses 2 though it is 6 bytes in UTF-8, and an emoji
    // outside the basic plane uses 2. The signed cast lets the result drop below zero for a long
    // text.
    const int64_t left = kMaxNum - static_cast<int64_t>(utf8ToUtf16(text).size());
    labelNum_->setText(std::to_string(left));
    // The warning colour starts at 0, when the limit is just reached, and not only beyond it.
    labelNum_->setTextColor(left < 1 ? kCountOverColor : kCountColor);
    // The full allowance is left only when the field is empty.
    const bool hide = left == kMaxNum;
    deleteButton_->setHidden(hide);
    deleteButton_->setAlpha(hide ? 0 : 1);
    Rect f = labelNum_->frame();
    // The count is right-aligned, so its width decides where it ends. On a screen 320 wide the
    // delete button starts at 292 and the count ends at 290; with the button hidden it ends at
    // 304.
    const double width = hide ? postIntroTextView_->frame().width() : deleteButton_->frame().minX() - 2;
    labelNum_->setFrame(Rect(f.minX(), f.minY(), width, f.height()));
}

bool SendToNetView::shouldChangeTextInRange(TextView& textView, TextRange, const std::string& replacement) {
    // The Done key arrives as a lone newline; it closes the keyboard and is refused as text. A
    // longer replacement that contains a newline passes.
    if (replacement == "\n") {
        textView.resignFirstResponder();
        return false;
    }
    return true;
}

void SendToNetView::deleteBtnPress() {
    if (postIntroTextView_->text().empty()) return;
    postIntroTextView_->setText("");
    // Goes through the same path as typing, so the post's description is emptied along with the
    // field.
    textViewDidChange(*postIntroTextView_);
}

void SendToNetView::addLabelAction() {
    if (auto delegate = delegate_.lock()) delegate->sendToNetViewToPostVideoViewToAddLabelVC(*this);
}

// The form is the text field's delegate, so its own delegate hears of editing only through this
// method and the next.
void SendToNetView::textViewDidBeginEditing(TextView&) {
    if (auto delegate = delegate_.lock()) delegate->sendToNetViewTextViewDidBeginEditing(*this);
}

void SendToNetView::textViewDidEndEditing(TextView&) {
    if (auto delegate = delegate_.lock()) delegate->sendToNetViewTextViewDidEndEditing(*this);
}

void SendToNetView::scrollViewWillBeginDragging(ScrollView&) { hiddenKeyboard(); }

void SendToNetView::postShareToViewHiddenKeyBoard(PostShareToView&) { hiddenKeyboard(); }

// The form opens no project list itself; it passes the request up with itself as the sender, and
// without a delegate the tap does nothing.
void SendToNetView::postSelectViewToProjectListVC(PostSeclectProjectView&) {
    if (auto delegate = delegate_.lock()) delegate->sendToNetViewToProjectListVC(*this);
}

}  // namespace qv
