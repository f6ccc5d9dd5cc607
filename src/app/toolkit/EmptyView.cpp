/*
 * Assembles placeholder views from pictures, labels and a retry button, with positions worked out
 * once from the given frame. The shorter overloads fill in defaults and pass on to the fullest
 * one, and the failure view builds on the same layout and then adds its button below it. The
 * layout runs from top to bottom, each part placed from the finished frame of the one above, so a
 * part's frame has to be set before the next is created. No state is kept between calls, and a
 * later resize of the container does not run this layout again.
 */
#include "app/toolkit/EmptyView.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"

namespace qv {

namespace {

Rect defaultFrame() { return {0, 0, Screen::mainScreen().bounds().width(), 200}; }

// The line under the heading: a grey that reads at 3:1 on the light pages
// an empty list shows on.
Color secondaryGrey() { return Color::rgb255(125, 127, 131); }

// Leaves the frame to the callers, which set it from the size of the loaded image.
std::shared_ptr<ImageView> picture(const std::string& name) {
    auto view = std::make_shared<ImageView>(Image::named(name));
    view->setBackgroundColor(Color::clearColor());
    return view;
}

// Shared by the full-page and the one-line failure views, which differ in frame and colours. The
// retry closure lives with the button, so it should not hold a strong reference back to it.
std::shared_ptr<Button> retryButton(const Rect& frame, std::function<void()> retry, Color title, Color border) {
    auto button = std::make_shared<Button>(frame);
    button->setTitle(EmptyView::kRetryTitle, ControlStateNormal);
    button->setTitleColor(title, ControlStateNormal);
    button->titleLabel()->setFont(Font::systemFont(14));
    button->layer()->setBorderWidth(1);
    button->layer()->setBorderColor(border);
    // Half the height gives fully round ends: 16 for the 32-point button, 11 for the 22-point one.
    button->layer()->setCornerRadius(frame.height() / 2);
    button->setBackgroundColor(Color::clearColor());
    button->addAction(ControlEventTouchUpInside, [retry = std::move(retry)](Control&) {
        if (retry) retry();
    });
    return button;
}

}  // namespace

std::shared_ptr<View> EmptyView::viewWithFailureText(const std::string& text, const std::string& hint,
                                                     const Rect& frame, std::function<void()> retry) {
    auto container = viewWithImageName("personal_pj_error.png", 40, text, hint, frame);
    double bottom = 0;
    // The inner layout does not report where it ends, so the lowest edge is taken from the
    // subviews. With a picture 100 high the title spans 144 to 184 and the detail starts at 186;
    // if that is 18 high, bottom is 204 and the button starts at 216.
    for (const auto& sub : container->subviews()) bottom = std::max(bottom, sub->frame().maxY());
    const Color accent = Color::rgb255(239, 103, 62);
    container->addSubview(
        retryButton({(frame.width() - 96) / 2, bottom + 12, 96, 32}, std::move(retry), accent, accent));
    return container;
}

std::shared_ptr<View> EmptyView::lineWithFailureText(const std::string& text, const Rect& frame,
                                                     std::function<void()> retry) {
    auto line = std::make_shared<View>(frame);
    line->setBackgroundColor(Color::rgb255(70, 72, 78).withAlpha(0.92));
    const double w = frame.width(), h = frame.height();
    auto label = std::make_shared<Label>(Rect{12, 0, w - 12 - 70, h});
    label->setText(text);
    label->setTextColor(Color::whiteColor());
    label->setFont(Font::systemFont(13));
    label->setBackgroundColor(Color::clearColor());
    line->addSubview(label);
    line->addSubview(
        retryButton({w - 64, (h - 22) / 2, 54, 22}, std::move(retry), Color::whiteColor(), Color::whiteColor()));
    return line;
}

std::shared_ptr<View> EmptyView::viewWithImageName(const std::string& imageName, double imageOffset,
                                                   const std::string& text, const std::string& detailText,
                                                   const Rect& frame, const std::optional<std::string>& extraImage,
                                                   Point extraPoint) {
    auto container = std::make_shared<View>(frame);
    container->setBackgroundColor(Color::clearColor());
    const double w = frame.width();

    auto image = picture(imageName);
    // A picture that could not be loaded counts as having no size, so the texts move up into its
    // place instead of the layout failing: with offset 40 the title then starts at 44.
    const Size is = image->image() ? image->image()->size() : Size{};
    image->setFrame({(w - is.width) / 2, imageOffset, is.width, is.height});
    container->addSubview(image);

    auto title = std::make_shared<Label>(Rect{0, image->frame().maxY() + 4, w, 40});
    title->setText(text);
    title->setTextColor(Color::rgb255(112, 114, 120));
    title->setFont(Font::boldSystemFont(22));
    title->setTextAlignment(TextAlignment::Center);
    title->setBackgroundColor(Color::clearColor());
    container->addSubview(title);

    auto detail = std::make_shared<Label>();
    detail->setText(detailText);
    detail->setTextColor(secondaryGrey());
    detail->setFont(Font::boldSystemFont(15));
    detail->setNumberOfLines(0);
    detail->setTextAlignment(TextAlignment::Center);
    detail->setBackgroundColor(Color::clearColor());
    const double h = TextLayout::sizeOfLine(detailText, detail->font()).height;
    detail->setFrame({0, title->frame().maxY() + 2, w, h});
    container->addSubview(detail);

    // Both an absent and an empty name mean no extra picture. Being added last, the extra picture
    // lies over the others where they overlap.
    if (extraImage && !extraImage->empty()) {
        auto extra = picture(*extraImage);
        const Size es = extra->image() ? extra->image()->size() : Size{};
        extra->setFrame({extraPoint, es});
        container->addSubview(extra);
    }
    return container;
}

std::shared_ptr<View> EmptyView::viewWithImageName(const std::string& imageName, double imageOffset,
                                                   const std::string& text, const std::string& detailText,
                                                   const Rect& frame) {
    return viewWithImageName(imageName, imageOffset, text, detailText, frame, std::nullopt, {});
}

std::shared_ptr<View> EmptyView::viewWithImageName(const std::string& imageName, const std::string& text,
                                                   const std::string& detailText) {
    return viewWithImageName(imageName, 0, text, detailText, defaultFrame());
}

// Unlike the title and detail form, this puts the whole text, line breaks included, into one
// label. The picture's top is fixed at 70, whatever the height of the frame.
std::shared_ptr<View> EmptyView::viewWithImageNameText(const std::string& imageName, const std::string& text,
                                                       const Rect& frame) {
    auto container = std::make_shared<View>(frame);
    container->setBackgroundColor(Color::clearColor());
    auto label = std::make_shared<Label>();
    label->setTextColor(secondaryGrey());
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clearColor());
    const Color accent = Color::rgb255(239, 103, 62);
    // The match is on the exact text, line break and quotation marks included, so a caller that
    // changes its wording gets the plain label. Keep these literals in step with the callers.
    if (text == "暂无关注\n去“推荐”看看吧" || text == "日记列表获取失败\n刷新") {
        // True for the second text only: its word is coloured and underlined, while the word in
        // the first is just coloured.
        const bool underline = text != "暂无关注\n去“推荐”看看吧";
        AttributedString styled(text);
        // The range counts UTF-16 units, not bytes. In the first text the word starts at unit 7,
        // although it is at byte 19 in UTF-8; in the second it starts at unit 9. Both are 2 units
        // long.
        const TextRange word = utf16Find(text, underline ? "刷新" : "推荐");
        styled.setColor(word, accent);
        if (underline) styled.setUnderline(word, true);
        label->setAttributedText(styled);
    } else {
        label->setText(text);
    }
    auto image = picture(imageName);
    const Size is = image->image() ? image->image()->size() : Size{};
    image->setFrame({(frame.width() - is.width) / 2, 70, is.width, is.height});
    container->addSubview(image);
    // Measured once the text is in place, since the size comes from it. The label ends up only as
    // wide as its text and is centred by its x: a text 120 wide in a frame of 320 starts at 100.
    const Size ts = label->sizeThatFits({0, 0});
    label->setFrame({(frame.width() - ts.width) / 2, image->frame().maxY() + 21, ts.width, ts.height});
    container->addSubview(label);
    return container;
}

std::shared_ptr<View> EmptyView::viewWithImageNameText(const std::string& imageName, const std::string& text) {
    return viewWithImageNameText(imageName, text, defaultFrame());
}

}  // namespace qv
