#pragma once
// An effect row: a horizontal strip of effect items of one resource type
// (themes, filters or photo albums), the selected one framed by a pink
// highlight. Items carry their index as tag; the row and its highlight carry
// 1024 so neither is taken for an item. A choice moves the highlight and
// reports the index to the row's selection delegate.
#include <memory>
#include <vector>

#include "app/editing/LEThemeButton.h"
#include "platform/base/Json.h"
#include "platform/ui/ScrollView.h"

namespace qv {

class ImageView;
class LEThemeScroller;

class LEThemeScrollerDelegate {
public:
    virtual ~LEThemeScrollerDelegate() = default;
    virtual void didChooseThemeIndex(int64_t index, LEThemeScroller& sender) = 0;
};

class LEThemeScroller : public ScrollView, public LEThemeButtonDelegate {
public:
    static constexpr int kRowTag = 1024;

    // A row of the items (type prefix) with the item at selectedIndex
    // selected; a zero frame, which the owner lays out.
    static std::shared_ptr<LEThemeScroller> initWithArrays(const Json& items, int prefix, int screenType,
                                                           int64_t selectedIndex);
    LEThemeScroller();
    std::string className() const override { return "LEThemeScroller"; }

    // The content width of a row of n items.
    static double contentWidthFor(size_t n);
    // The y of the items by the screen type and the screen's height.
    static double itemYFor(int screenType, double screenHeight);
    // The x of item i.
    static double itemX(int64_t i) { return 6 + 74.0 * static_cast<double>(i); }

    void setSelectionDelegate(std::weak_ptr<LEThemeScrollerDelegate> delegate) {
        selectionDelegate_ = std::move(delegate);
    }
    void setSelectedBtn(int64_t index);
    void showSelectedBtnIndex(int64_t index);
    void buttonPushed(int tag) override;

    int64_t selectedIndex() const { return selectedIndex_; }
    int resourceType() const { return resourceType_; }
    int screenType() const { return screenType_; }
    const std::shared_ptr<ImageView>& selection() const { return selection_; }
    const std::vector<std::shared_ptr<LEThemeButton>>& items() const { return items_; }
    // The item tagged index; none when there is no such item.
    std::shared_ptr<LEThemeButton> itemAt(int64_t index) const;
    // The resource item the row shows at index; a null value out of range.
    Json itemData(int64_t index) const;
    const Json& list() const { return list_; }

    void setFrame(const Rect& frame) override;

private:
    void build(const Json& items, int prefix, int screenType, int64_t selectedIndex);

    int screenType_ = 0;
    int64_t selectedIndex_ = 0;
    int resourceType_ = 0;
    double itemY_ = 0;
    std::shared_ptr<ImageView> selection_;
    std::vector<std::shared_ptr<LEThemeButton>> items_;
    Json list_;
    std::weak_ptr<LEThemeScrollerDelegate> selectionDelegate_;
};

}  // namespace qv
