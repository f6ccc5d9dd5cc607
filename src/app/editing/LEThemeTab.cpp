/*
 * Builds the effect bar and turns taps into tab switches, stored indexes and delegate calls. build
 * adds the tabs first, because the separators and the mark are measured from them, and the two
 * rows last. Both rows stay alive throughout: a tab switch fades one out and the other in, and
 * moves the mark. Choices come back through didChooseThemeIndex, which stores the index per row,
 * so returning to a tab reports the item last chosen there. Callbacks hold the bar weakly, since
 * the bar owns the buttons and rows that keep them.
 */
#include "app/editing/LEThemeTab.h"

#include "app/core/UIViewFrame.h"
#include "app/engine/VPModelManager.h"
#include "app/toolkit/CinUIDevice.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace qv {

namespace {

const Color kSelectedTab = Color::rgb255(26, 26, 26);
const Color kUnselectedTab = Color::rgb255(18, 18, 18);
const Color kSelectedTitle = Color::rgb255(255, 78, 170);
const Color kSeparator = Color::rgb255(29, 29, 29);
const Color kMark = Color::rgb255(251, 91, 166);
// The same grey as kSelectedTab, so the selected tab and the row area under it have one colour.
const Color kRowArea = Color::rgb255(26, 26, 26);

}  // namespace

// Screens taller than 560 points get the taller header. The value is read from the screen on each
// call, so the tabs, tool buttons and separators agree without a stored height.
double LEThemeTab::headerHeight() { return Screen::mainScreen().bounds().height() > 560 ? 56 : 38; }
// The width scales from a 320-point layout: 90 points there, 180 on a screen of 640.
double LEThemeTab::tabWidth() { return screenWidth() * 90 / 320; }

std::shared_ptr<LEThemeTab> LEThemeTab::initWithScreenType(int screenType, const Json& effectDic) {
    auto bar = std::make_shared<LEThemeTab>();
    // build takes a weak pointer to the bar through shared_from_this, so the bar must already be
    // held by a shared_ptr.
    bar->build(screenType, effectDic);
    return bar;
}

LEThemeTab::LEThemeTab() : View(Rect()) {}

int64_t LEThemeTab::getIndexOfArray(const Json& list, const Json& current) {
    // Callers pass a null value when the effect choice has no such entry, and that ends here with
    // position 0. A result of 0 can therefore mean either a match on the first item or no match.
    if (!list.is_array() || !current.is_object()) return 0;
    if (current.contains("LocalItem")) {
        if (!current.contains("name")) return 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const Json& e = list[i];
            // Both sides must carry "LocalItem", so a downloaded item that happens to share the
            // name is not taken. With duplicate names the first one wins.
            if (e.is_object() && e.contains("LocalItem") && e.contains("name") && e["name"] == current["name"])
                return static_cast<int64_t>(i);
        }
        return 0;
    }
    if (!current.contains("index")) return 0;
    // A number and a numeric string of the same value are the same index
    // (an item may come back from a draft's JSON either way).
    auto indexOf = [](const Json& v) -> std::optional<std::string> {
        // All forms are reduced to text: 7, 7.0 and "7" become "7". A fraction is cut off, so 7.9
        // also gives "7", while a string is taken as it stands, so "07" doesn't match 7.
        if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
        if (v.is_number()) return std::to_string(static_cast<int64_t>(v.get<double>()));
        if (v.is_string()) return v.get<std::string>();
        return std::nullopt;
    };
    auto wanted = indexOf(current["index"]);
    // Without this exit, a wanted index of some other kind, such as null, would equal the first
    // list entry whose index is just as unreadable, because two empty optionals compare equal.
    if (!wanted) return 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& e = list[i];
        if (e.is_object() && e.contains("index") && indexOf(e["index"]) == wanted) return static_cast<int64_t>(i);
    }
    return 0;
}

// The order matters: addSeparators reads the frames of both tabs, and addRows needs screenType_.
// layoutSubviews uses the left tab and both rows without a null check, so it must not run before
// this has finished; the layout is requested at the end for that reason.
void LEThemeTab::build(int screenType, const Json& effectDic) {
    setFrame({0, 0, screenWidth(), headerHeight()});
    screenType_ = screenType;
    std::weak_ptr<LEThemeTab> weak = std::static_pointer_cast<LEThemeTab>(shared_from_this());
    addTabs(weak);
    addToolButtons(weak, effectDic);
    addSeparators();
    addRows(weak, effectDic);
    setNeedsLayout();
}

namespace {

// A tab of the bar: a button with its title in a label of its own.
std::shared_ptr<Button> tabButton(const Rect& frame, Color background, const char* title, Color titleColor,
                                  std::shared_ptr<Label>* label) {
    auto tab = Button::buttonWithType(ButtonType::Custom);
    tab->setFrame(frame);
    tab->setBackgroundColor(background);
    *label = std::make_shared<Label>(Rect(0, 0, frame.width(), frame.height()));
    (*label)->setText(title);
    (*label)->setTextAlignment(TextAlignment::Center);
    (*label)->setTextColor(titleColor);
    (*label)->setFont(Font::systemFont(16));
    (*label)->setBackgroundColor(Color::clearColor());
    // The label is also handed back to the caller, because a tab switch recolours the title there
    // and not through the button.
    tab->addSubview(*label);
    return tab;
}

}  // namespace

void LEThemeTab::addTabs(const std::weak_ptr<LEThemeTab>& weak) {
    const double H = headerHeight();
    const double T = tabWidth();
    // The starting colours mark the theme tab as selected, in agreement with selectedTab_ being 0.
    // If the initial tab changes, these colours, the mark's position and the hidden row must
    // change with it.
    left_ = tabButton({0, 0, T, H}, kSelectedTab, "主题", kSelectedTitle, &themeLabel_);
    left_->addAction(ControlEventTouchUpInside, [weak](Control& c) {
        if (auto self = weak.lock()) self->switchToThemeTab(c);
    });
    addSubview(left_);
    // Placed from the left tab's edge, so left_ has to exist first.
    middle_ = tabButton({left_->frame().maxX(), 0, T, H}, kUnselectedTab, "滤镜", Color::whiteColor(), &filterLabel_);
    middle_->addAction(ControlEventTouchUpInside, [weak](Control& c) {
        if (auto self = weak.lock()) self->switchToFilterTab(c);
    });
    addSubview(middle_);
}

void LEThemeTab::addToolButtons(const std::weak_ptr<LEThemeTab>& weak, const Json& effectDic) {
    const double H = headerHeight();
    music_ = Button::buttonWithType(ButtonType::Custom);
    // A square at the right edge, as high as the header. On a 320-point screen with a 38-point
    // header it starts at 282 and the decoration button at 282 - 38 - 10 = 234; with a 56-point
    // header they start at 264 and 198, still right of the tabs, which end at 180.
    music_->setFrame({screenWidth() - H, 0, H, H});
    music_->setImage(Image::named("music_icon_normal"), ControlStateNormal);
    music_->setImage(Image::named("music_icon_selected"), ControlStateSelected);
    music_->setBackgroundColor(Color::clearColor());
    music_->setAccessibilityLabel("配乐");
    music_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->musicAction();
    });
    // The presence of the key decides, not its value. The same holds for "watermark" below.
    music_->setSelected(effectDic.is_object() && effectDic.contains("music"));
    addSubview(music_);

    decorator_ = Button::buttonWithType(ButtonType::Custom);
    decorator_->setFrame({music_->frame().minX() - H - 10, 0, H, H});
    decorator_->setImage(Image::named("decorator_icon_normal"), ControlStateNormal);
    decorator_->setImage(Image::named("decorator_icon_pressed"), ControlStateSelected);
    decorator_->setBackgroundColor(Color::clearColor());
    decorator_->setAccessibilityLabel("装饰");
    decorator_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->DecoratorAction();
    });
    decorator_->setSelected(effectDic.is_object() && effectDic.contains("watermark"));
    addSubview(decorator_);
}

void LEThemeTab::addSeparators() {
    auto line = std::make_shared<View>(Rect(0, 1, screenWidth() * 50 / 320, 1));
    line->setBackgroundColor(kSeparator);
    addSubview(line);
    // These lines are children of the middle tab, so x is in its coordinates: 0 and 89 for a tab
    // 90 wide. They ignore touches to leave the whole tab tappable.
    for (double x : {0.0, middle_->frame().width() - 1}) {
        auto l = std::make_shared<View>(Rect(x, 0, 1, headerHeight()));
        l->setBackgroundColor(kSeparator);
        l->setUserInteractionEnabled(false);
        middle_->addSubview(l);
    }

    // Added after the tabs so that it lies over them. A switch moves just its centre, which
    // suffices because both tabs have the same width.
    selectedMarkLine_ = std::make_shared<View>(Rect(0, 0, left_->frame().width(), 2));
    selectedMarkLine_->setBackgroundColor(kMark);
    selectedMarkLine_->setUserInteractionEnabled(false);
    addSubview(selectedMarkLine_);
}

void LEThemeTab::addRows(const std::weak_ptr<LEThemeTab>& weak, const Json& effectDic) {
    auto catalogue = VPModelManager::sharedVPModelManager();
    // A null value to pass when the choice names no theme or filter; getIndexOfArray answers it
    // with 0, so the row opens on its first item.
    const Json none;
    Json themes = catalogue->GetResourceListByName(101);
    selectedThemeIndex_ =
        getIndexOfArray(themes, effectDic.is_object() && effectDic.contains("theme") ? effectDic["theme"] : none);
    themeScroller_ = LEThemeScroller::initWithArrays(themes, 101, screenType_, selectedThemeIndex_);
    themeScroller_->setSelectionDelegate(weak);
    addSubview(themeScroller_);

    Json filters = catalogue->GetResourceListByName(102);
    selectedFilterIndex_ =
        getIndexOfArray(filters, effectDic.is_object() && effectDic.contains("filter") ? effectDic["filter"] : none);
    filterScroller_ = LEThemeScroller::initWithArrays(filters, 102, screenType_, selectedFilterIndex_);
    filterScroller_->setSelectionDelegate(weak);
    filterScroller_->setHidden(true);
    addSubview(filterScroller_);

    rowBackground_ = std::make_shared<View>();
    rowBackground_->setBackgroundColor(kRowArea);
    // This comes last because the theme row must already be a subview. The filter row was added
    // after the theme row, so the ground lies under both.
    insertSubviewBelow(rowBackground_, themeScroller_.get());
}

void LEThemeTab::layoutSubviews() {
    // The rows and their ground: from the bottom of the tabs to the bottom of the bar.
    double top = left_->frame().maxY();
    // A bar 200 high with a 56-point header leaves 144 for the rows. At the size build gives the
    // bar, exactly the header, the height is 0, and the maximum keeps it from going negative.
    Rect area(0, top, bounds().width(), std::max(0.0, bounds().height() - top));
    rowBackground_->setFrame(area);
    themeScroller_->setFrame(area);
    // The hidden row is laid out as well, so it has its frame and a fitted scroll offset when its
    // tab is chosen.
    filterScroller_->setFrame(area);
}

void LEThemeTab::selectThemeTab() {
    if (selectedTab_ == 0) return;
    // Set before the animation starts, so a choice reported while the rows are fading already
    // carries the new tab.
    selectedTab_ = 0;
    auto theme = themeScroller_, filter = filterScroller_;
    auto mark = selectedMarkLine_;
    double centre = left_->center().x;
    View::animate(
        0.25,
        [theme, filter, mark, centre] {
            theme->setAlpha(1);
            filter->setAlpha(0);
            setCenterX(*mark, centre);
        },
        [weakTheme = std::weak_ptr<View>(theme), weakFilter = std::weak_ptr<View>(filter)](bool) {
            // The rows hold this completion through their animations: weak.
            if (auto t = weakTheme.lock()) t->setHidden(false);
            // The outgoing row is hidden at the end of the fade, since hiding it at the start
            // would cut the fade off.
            if (auto f = weakFilter.lock()) f->setHidden(true);
        });
    left_->setBackgroundColor(kSelectedTab);
    middle_->setBackgroundColor(kUnselectedTab);
    themeLabel_->setTextColor(kSelectedTitle);
    filterLabel_->setTextColor(Color::whiteColor());
}

void LEThemeTab::selectFilterTab() {
    // A repeated call ends here and starts no second animation.
    if (selectedTab_ == 1) return;
    selectedTab_ = 1;
    auto theme = themeScroller_, filter = filterScroller_;
    auto mark = selectedMarkLine_;
    double centre = middle_->center().x;
    View::animate(
        0.25,
        [theme, filter, mark, centre] {
            theme->setAlpha(0);
            filter->setAlpha(1);
            setCenterX(*mark, centre);
        },
        [weakTheme = std::weak_ptr<View>(theme), weakFilter = std::weak_ptr<View>(filter)](bool) {
            if (auto t = weakTheme.lock()) t->setHidden(true);
            if (auto f = weakFilter.lock()) f->setHidden(false);
        });
    left_->setBackgroundColor(kUnselectedTab);
    middle_->setBackgroundColor(kSelectedTab);
    themeLabel_->setTextColor(Color::whiteColor());
    filterLabel_->setTextColor(kSelectedTitle);
}

// Takes resource type codes, not the 0 and 1 kept in selectedTab_. Other values leave the tab as
// it is.
void LEThemeTab::setSelectedTab(int64_t effectType) {
    if (effectType == 101) selectThemeTab();
    else if (effectType == 102) selectFilterTab();
}

void LEThemeTab::setIncidentMusicSelected(bool selected) { music_->setSelected(selected); }
void LEThemeTab::setDecoratorSelected(bool selected) { decorator_->setSelected(selected); }

// The delegate is told even when the theme tab was already selected: selectThemeTab returns early
// in that case, but the call below still runs.
void LEThemeTab::switchToThemeTab(Control&) {
    selectThemeTab();
    if (auto d = delegate_.lock()) d->choosedTab(selectedTab_, selectedThemeIndex_);
}

void LEThemeTab::switchToFilterTab(Control&) {
    selectFilterTab();
    if (auto d = delegate_.lock()) d->choosedTab(selectedTab_, selectedFilterIndex_);
}

// A press leaves the button's selected look alone; setIncidentMusicSelected changes it. The
// decoration button works the same way with setDecoratorSelected.
void LEThemeTab::musicAction() {
    if (auto d = delegate_.lock()) d->selectIncidentalMusic();
}

void LEThemeTab::DecoratorAction() {
    if (auto d = delegate_.lock()) d->buttonDecoratorPressed();
}

void LEThemeTab::didChooseThemeIndex(int64_t index, LEThemeScroller& sender) {
    // The row is recognised by its address, so the two indexes can't be mixed up, and a sender
    // that is neither row is ignored without a report.
    if (&sender == themeScroller_.get()) selectedThemeIndex_ = index;
    else if (&sender == filterScroller_.get()) selectedFilterIndex_ = index;
    else return;
    if (auto d = delegate_.lock()) d->choosedTab(selectedTab_, index);
}

}  // namespace qv
