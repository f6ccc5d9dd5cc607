#pragma once
// The photo grid of one album: four tiles a row, a pick mark on each, the
// album's browser on a tap of a photo, the preview of the picks and the
// confirm into the photos-to-video preview. Its tiles are made once, the
// first time the grid is shown; a photo already picked (in this album or
// another holding the same asset) keeps its tile, found by asset URL.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ActivityModel;
class AssetsGroup;
class Button;
class Label;
class LibraryAsset;
class PersonalChPhCellView;

// One row of the grid: up to four tiles, laid out by updateViewFrame.
class PersonalChPhCell : public TableViewCell {
public:
    static constexpr float kMargin = 4;
    explicit PersonalChPhCell(std::string reuseIdentifier);
    std::string className() const override { return "PersonalChPhCell"; }
    std::vector<std::shared_ptr<PersonalChPhCellView>> viewArray;
    float margin() const { return margin_; }
    float width() const { return width_; }
    float height() const { return height_; }
    void updateViewFrame();

private:
    float margin_ = kMargin;
    float width_ = 0;
    float height_ = 0;
};

class PersonalChosePhotoViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    PersonalChosePhotoViewController();
    std::string className() const override { return "PersonalChosePhotoViewController"; }
    bool prefersStatusBarHidden() const override { return true; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Set by the album chooser before it pushes the grid.
    std::shared_ptr<AssetsGroup> assetsGroup;
    std::shared_ptr<ActivityModel> activityModel;
    int chosePhotoMaxSize = 6;
    // The photo at which the browser opens.
    int64_t startNumber = 0;

    // A tile's picked flag changed: the selection follows, then the bar.
    void changeChoseImage(const std::shared_ptr<PersonalChPhCellView>& tile);
    // The first picked tile (pick order) of the asset's URL, or none.
    std::shared_ptr<PersonalChPhCellView> findViewInChosedArray(const LibraryAsset& asset) const;
    void changeBtnText();
    void perviewMethod();
    void sureMethod();
    void back();
    // Opens the album's browser at a tile (a tile's tap).
    void openBrowserAt(const PersonalChPhCellView& tile);

    // The table.
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override;

    const std::vector<std::shared_ptr<LibraryAsset>>& assets() const { return assets_; }
    const std::vector<std::shared_ptr<PersonalChPhCellView>>& viewArray() const { return viewArray_; }
    const std::shared_ptr<TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<Label>& titleLab() const { return titleLab_; }
    const std::shared_ptr<Button>& previewBtn() const { return previewBtn_; }
    const std::shared_ptr<Button>& sureBtn() const { return sureBtn_; }
    const std::shared_ptr<Label>& chosedNumLab() const { return chosedNumLab_; }

private:
    void fillTiles();
    std::vector<std::shared_ptr<LibraryAsset>> assets_;
    std::vector<std::shared_ptr<PersonalChPhCellView>> viewArray_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<Label> titleLab_;
    std::shared_ptr<Button> previewBtn_;
    std::shared_ptr<Button> sureBtn_;
    std::shared_ptr<Label> chosedNumLab_;
};

}  // namespace qv
