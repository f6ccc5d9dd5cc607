/*
 * Builds a strip of effect items and keeps its highlight, stored index and scroll offset in step.
 * initWithArrays creates the row and runs build, which picks a picture source per item, decodes
 * the pictures in parallel, then adds the buttons and the highlight on the calling thread. A tap
 * reaches buttonPushed, which moves the selection before the delegate hears of it. The row is
 * built without a width, so the first offset is worked out from the screen's width and setFrame
 * fits it to the real one later.
 */
#include "app/editing/LEThemeScroller.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/engine/VPModelManager.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Json.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace qv {

std::shared_ptr<LEThemeScroller> LEThemeScroller::initWithArrays(const Json& items, int prefix, int screenType,
                                                                 int64_t selectedIndex) {
    // build calls shared_from_this, which needs an owning shared_ptr, so this work can't move into
    // the constructor.
    auto row = std::make_shared<LEThemeScroller>();
    row->build(items, prefix, screenType, selectedIndex);
    return row;
}

LEThemeScroller::LEThemeScroller() : ScrollView(Rect()) {}

// Items are 63 wide with gaps of 11 and a margin of 6 at both ends, matching itemX. Three items
// give 189 + 12 + 22 = 223, and the last one ends at 154 + 63 = 217, 6 short of that. Zero items
// need their own case, as the formula would subtract a gap and give 1.
double LEThemeScroller::contentWidthFor(size_t n) {
    if (n == 0) return 12;
    double k = static_cast<double>(n);
    return 63 * k + 12 + 11 * (k - 1);
}

double LEThemeScroller::itemYFor(int screenType, double screenHeight) {
    if (screenType == 1) return screenHeight > 560 ? 33 : 12;
    return 4;
}

void LEThemeScroller::build(const Json& items, int prefix, int screenType, int64_t selectedIndex) {
    screenType_ = screenType;
    selectedIndex_ = selectedIndex;
    resourceType_ = prefix;
    setTag(kRowTag);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    // Anything but an array becomes an empty list, so n is 0 and the loops below never index into
    // items.
    list_ = items.is_array() ? items : Json::array();
    size_t n = list_.size();
    setContentSize({contentWidthFor(n), 63});
    itemY_ = itemYFor(screenType, Screen::mainScreen().bounds().height());

    auto catalogue = VPModelManager::sharedVPModelManager();
    std::string typeName = VPModelManager::GetResouceTypeName(prefix).value_or("");
    // The row owns its buttons, so they get a weak pointer back to it; a strong one would form a
    // cycle.
    std::weak_ptr<LEThemeButtonDelegate> self = std::static_pointer_cast<LEThemeScroller>(shared_from_this());
    // Which picture each item shows: a bundle picture by name or a
    // downloaded file. They are decoded side by side on the worker threads.
    std::vector<std::pair<std::string, bool>> sources(n);  // name or path, and whether a path
    for (size_t i = 0; i < n; ++i) {
        const Json& item = items[i];
        // Except for type 201, the first item shows the no_filter picture whatever its own data
        // says.
        if (i == 0 && prefix != 201) {
            sources[i] = {"no_filter", false};
        } else if (item.is_object() && item.contains("LocalItem")) {
            // A shipped item's picture is named by its "xml" value, or by "image" when there is no
            // such string: type name T and key a give T_a.png.
            std::string key = item.contains("xml") && item["xml"].is_string()       ? item["xml"].get<std::string>()
                              : item.contains("image") && item["image"].is_string() ? item["image"].get<std::string>()
                                                                                    : std::string();
            sources[i] = {typeName + "_" + key + ".png", false};
        } else if (auto cached = catalogue->checkDownloadedResouceImagePath(item)) {
            sources[i] = {*cached, true};
        }
    }
    std::vector<std::shared_ptr<const Image>> pictures(n);
    // Each iteration writes just its own slot of a vector sized beforehand, so no lock is needed.
    // The loop after this reads the slots at once and depends on apply returning when all of them
    // are done. An item without a source keeps a null picture, and its button then loads the icon
    // itself.
    DispatchQueue::apply(n, [&](size_t i) {
        const auto& [source, isPath] = sources[i];
        if (source.empty()) return;
        pictures[i] = isPath ? Image::fromFile(source) : Image::named(source);
    });
    for (size_t i = 0; i < n; ++i) {
        const Json& item = items[i];
        const std::shared_ptr<const Image>& picture = pictures[i];
        auto button = LEThemeButton::initWithTitle(item, picture, screenType, prefix);
        button->setTag(static_cast<int>(i));
        button->setDelegate(self);
        button->setFrame({itemX(static_cast<int64_t>(i)), itemY_, button->frame().width(), button->frame().height()});
        addSubview(button);
        items_.push_back(button);
    }
    setExclusiveTouch(true);
    selection_ = std::make_shared<ImageView>(Rect(itemX(selectedIndex), itemY_, 63, 63));
    selection_->setImage(Image::named("filter_select"));
    selection_->setTag(kRowTag);
    // The highlight lies over the selected item, so it must let touches through to the button
    // beneath.
    selection_->setUserInteractionEnabled(false);
    addSubview(selection_);
    showSelectedBtnIndex(selectedIndex);
}

std::shared_ptr<LEThemeButton> LEThemeScroller::itemAt(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(index)];
}

Json LEThemeScroller::itemData(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(list_.size())) return Json();
    return list_[static_cast<size_t>(index)];
}

// The old item is unselected before the new one is selected, so choosing the same index again
// leaves it selected. An index without an item still moves the highlight and is stored; just the
// item calls are skipped.
void LEThemeScroller::setSelectedBtn(int64_t index) {
    if (auto old = itemAt(selectedIndex_)) old->turnedUnselected();
    selectedIndex_ = index;
    auto highlight = selection_;
    Rect to(itemX(index), itemY_, 63, 63);
    View::animate(0.25, [highlight, to] { highlight->setFrame(to); });
    if (auto now = itemAt(index)) now->turnedSelected();
}

void LEThemeScroller::showSelectedBtnIndex(int64_t index) {
    setSelectedBtn(index);
    Rect h = selection_->frame();
    // Puts the highlight's right edge at the screen's right edge. On a 320-point screen index 9
    // gives 672 - 320 + 63 = 415, while index 2 gives -103, which the clamp turns into 0.
    double x = h.minX() - Screen::mainScreen().bounds().width() + h.width();
    double maxX = std::max(0.0, contentSize().width - bounds().width());
    // Before the row is laid out its width is unknown: the screen's stands in.
    if (bounds().width() <= 0) maxX = std::max(0.0, contentSize().width - Screen::mainScreen().bounds().width());
    x = std::clamp(x, 0.0, maxX);
    setContentOffset({x, 0}, false);
}

// The delegate is told on a tap of the already selected item too.
void LEThemeScroller::buttonPushed(int tag) {
    setSelectedBtn(tag);
    if (auto d = selectionDelegate_.lock()) d->didChooseThemeIndex(selectedIndex_, *this);
}

void LEThemeScroller::setFrame(const Rect& frame) {
    // Read before the base class takes the new frame, so that a change it makes to the offset
    // can't lose the one chosen in build. A zero width is skipped below, as the limit would be
    // meaningless.
    Point offset = contentOffset();
    ScrollView::setFrame(frame);
    // Keep the offset the selection asked for once the row has its width.
    if (frame.width() > 0) {
        double maxX = std::max(0.0, contentSize().width - frame.width());
        setContentOffset({std::clamp(offset.x, 0.0, maxX), 0}, false);
    }
}

}  // namespace qv
