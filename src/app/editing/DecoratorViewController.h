#pragma once
// The decoration chooser: a black screen titled "装饰" whose list offers
// "无装饰" (no decoration) as its header row, then the watermarks ("水印",
// type 202) and the borders ("边框", type 107) of the effect catalogue as
// square tiles, n to a row. The first tile chosen is handed to the editor
// 0.5 s later and the chooser closes; leaving by back with "无装饰" marked
// hands (none, 0). At most one report reaches the editor per visit.
#include <memory>
#include <string>
#include <vector>

#include "app/editing/DecoratorDetailView.h"
#include "platform/base/Json.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Button;
class ImageView;

// A list row holding n square tiles side by side.
class MutiItemCell : public TableViewCell {
public:
    static std::shared_ptr<MutiItemCell> initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier,
                                                       int64_t itemNumber);
    MutiItemCell(TableViewCellStyle style, const std::string& reuseIdentifier);
    std::string className() const override { return "MutiItemCell"; }

    // The tile side s for n tiles on a screen `width` points wide.
    static double itemSide(double width, int64_t n) { return (width - 20 - (12.0 * n - 12)) / n; }

    // Adds the tiles of viewArray to the content view and frames tile i at
    // (10 + i (s + 12), 6, s, s).
    void updateViewFrame();

    int64_t itemNum = 0;
    float margin = 10;
    float width = 0;
    float height = 0;
    std::vector<std::shared_ptr<DecoratorDetailView>> viewArray;
};

class DecoratorViewController : public ViewController,
                                public DecoratorDetailViewChoseDelegate,
                                public TableViewDataSource,
                                public TableViewDelegate {
public:
    static constexpr double kReportDelay = 0.5;

    DecoratorViewController();
    ~DecoratorViewController() override;
    std::string className() const override { return "DecoratorViewController"; }

    // Set by the editor before the push.
    void setDelegate(std::weak_ptr<DecoratorDetailViewChoseDelegate> delegate) { delegate_ = std::move(delegate); }
    void setNoneDecorator(bool none);
    bool noneDecorator() const { return noneDecorator_; }
    // The decoration the editor applies (its copy carries "ResouceType"); null: none.
    void setChosedItemData(const Json& item) { chosedItemData_ = item; }
    const Json& chosedItemData() const { return chosedItemData_; }

    // n = floor((screen width - 20) / 90).
    static int64_t itemNumInRowForWidth(double screenWidth);
    // Rows of a section of `count` tiles, and the row height, on a screen.
    static int64_t rowsForCount(int64_t count, int64_t n) { return (count + n - 1) / n; }
    static double rowHeightForWidth(double screenWidth, int64_t n) {
        return (screenWidth - 20 - (15.0 * n - 15)) / n + 15;
    }

    void viewDidLoad() override;

    // The "无装饰" row and the back button.
    void selectNoneDecorator();
    void back();

    // The protocol: the editor's operation does nothing here; tiles report here.
    using DecoratorDetailViewChoseDelegate::DecoratorViewChosed;
    void DecoratorViewChosed(const Json& item, int type) override;
    void DecoratorViewChosed(const Json& item, int type, DecoratorDetailView& view) override;

    // The list.
    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override;
    double heightForHeaderInSection(TableView&, int) override { return 50; }
    std::shared_ptr<View> viewForHeaderInSection(TableView&, int section) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

    // For the editor's tests and the screens around it.
    const std::shared_ptr<TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<Button>& noneSelectBtn() const { return noneSelectBtn_; }
    const std::shared_ptr<ImageView>& NoneSelectedView() const { return NoneSelectedView_; }
    const std::vector<std::shared_ptr<DecoratorDetailView>>& watermarkArray() const { return watermarkArray_; }
    const std::vector<std::shared_ptr<DecoratorDetailView>>& borderArray() const { return borderArray_; }
    int64_t itemNumInRow() const { return itemNumInRow_; }
    bool isBack() const { return isBack_; }

private:
    const std::vector<std::shared_ptr<DecoratorDetailView>>& section(int s) const {
        return s == 0 ? watermarkArray_ : borderArray_;
    }
    bool isAppliedItem(const Json& item) const;
    void close();

    std::weak_ptr<DecoratorDetailViewChoseDelegate> delegate_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<Button> noneSelectBtn_;
    std::shared_ptr<ImageView> NoneSelectedView_;
    std::vector<std::shared_ptr<DecoratorDetailView>> watermarkArray_;
    std::vector<std::shared_ptr<DecoratorDetailView>> borderArray_;
    int64_t itemNumInRow_ = 3;
    bool isBack_ = false;
    bool noneDecorator_ = false;
    Json chosedItemData_;
};

}  // namespace qv
