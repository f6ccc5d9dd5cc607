#pragma once
// The effect bar under the editor's preview: a header with the theme and
// filter tabs and the music and decoration buttons, and under it the row of
// the selected tab. It remembers the index chosen in each row and reports
// every choice, tab switch and button press to its delegate, the editor.
// The rows fill everything under the header: their frames are set in
// layoutSubviews from the bar's own size.
#include <memory>

#include "app/editing/LEThemeScroller.h"
#include "platform/base/JsonFwd.h"
#include "platform/ui/View.h"

namespace qv {

class Button;
class Control;
class Label;

class LEThemeTabDelegate {
public:
    virtual ~LEThemeTabDelegate() = default;
    virtual void choosedTab(int64_t tab, int64_t index) = 0;
    virtual void selectIncidentalMusic() = 0;
    virtual void buttonDecoratorPressed() = 0;
};

class LEThemeTab : public View, public LEThemeScrollerDelegate {
public:
    // Header height and tab width on the main screen.
    static double headerHeight();
    static double tabWidth();

    // The bar for the screen type, its rows opened on the items of the effect
    // choice (read, not kept).
    static std::shared_ptr<LEThemeTab> initWithScreenType(int screenType, const Json& effectDic);
    LEThemeTab();
    std::string className() const override { return "LEThemeTab"; }

    // The position of the current item in the list: a shipped item by its
    // "name", a downloaded one by its "index"; 0 when nothing matches.
    static int64_t getIndexOfArray(const Json& list, const Json& current);

    // 101 selects the theme tab, 102 the filter tab, without telling the delegate.
    void setSelectedTab(int64_t effectType);
    void setIncidentMusicSelected(bool selected);
    void setDecoratorSelected(bool selected);
    void setDelegate(std::weak_ptr<LEThemeTabDelegate> delegate) { delegate_ = std::move(delegate); }

    void switchToThemeTab(Control& sender);
    void switchToFilterTab(Control& sender);
    void musicAction();
    void DecoratorAction();
    void didChooseThemeIndex(int64_t index, LEThemeScroller& sender) override;

    void layoutSubviews() override;

    int screenType() const { return screenType_; }
    int64_t selectedTab() const { return selectedTab_; }
    int64_t selectedThemeIndex() const { return selectedThemeIndex_; }
    int64_t selectedFilterIndex() const { return selectedFilterIndex_; }
    const std::shared_ptr<LEThemeScroller>& themeScroller() const { return themeScroller_; }
    const std::shared_ptr<LEThemeScroller>& filterScroller() const { return filterScroller_; }
    const std::shared_ptr<Button>& left() const { return left_; }
    const std::shared_ptr<Button>& middle() const { return middle_; }
    const std::shared_ptr<Label>& themeLabel() const { return themeLabel_; }
    const std::shared_ptr<Label>& filterLabel() const { return filterLabel_; }
    const std::shared_ptr<Button>& music() const { return music_; }
    const std::shared_ptr<Button>& decorator() const { return decorator_; }
    const std::shared_ptr<View>& selectedMarkLine() const { return selectedMarkLine_; }

private:
    void build(int screenType, const Json& effectDic);
    // The parts build adds, in its order: the theme and filter tabs, the
    // music and decoration buttons, the lines between them, and the two
    // rows of choices over their ground.
    void addTabs(const std::weak_ptr<LEThemeTab>& weak);
    void addToolButtons(const std::weak_ptr<LEThemeTab>& weak, const Json& effectDic);
    void addSeparators();
    void addRows(const std::weak_ptr<LEThemeTab>& weak, const Json& effectDic);
    void selectThemeTab();
    void selectFilterTab();

    int screenType_ = 0;
    int64_t selectedTab_ = 0;
    int64_t selectedThemeIndex_ = 0;
    int64_t selectedFilterIndex_ = 0;
    std::shared_ptr<LEThemeScroller> themeScroller_;
    std::shared_ptr<LEThemeScroller> filterScroller_;
    std::shared_ptr<View> rowBackground_;
    std::shared_ptr<Button> left_;
    std::shared_ptr<Button> middle_;
    std::shared_ptr<Label> themeLabel_;
    std::shared_ptr<Label> filterLabel_;
    std::shared_ptr<Button> music_;
    std::shared_ptr<Button> decorator_;
    std::shared_ptr<View> selectedMarkLine_;
    std::weak_ptr<LEThemeTabDelegate> delegate_;
};

}  // namespace qv
