#pragma once
// The photos picked for a clip made of photos, one list for the whole
// process: the album chooser, the photo grids and the photo preview all add
// to it, take from it and read its count, so picks made in one album survive
// visits to other albums and the preview. Its items are the photo tiles
// themselves (by identity), so a picked tile outlives the grid that made it.
// Only the album chooser empties it, when it goes. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class Image;
class PersonalChPhCellView;

class SelectedImageModel {
public:
    using Item = std::shared_ptr<PersonalChPhCellView>;

    // Made on the first call (once, also under concurrent first calls).
    static SelectedImageModel& sharedSelectedImageModel();
    SelectedImageModel();

    const std::vector<Item>& selectedArray() const { return selectedArray_; }
    void setSelectedArray(std::vector<Item> items) { selectedArray_ = std::move(items); }
    int64_t chosePhotoMaxSize() const { return chosePhotoMaxSize_; }
    void setChosePhotoMaxSize(int64_t size) { chosePhotoMaxSize_ = size; }
    int64_t selectedArrayItemCount() const { return static_cast<int64_t>(selectedArray_.size()); }

    void resetData() { selectedArray_.clear(); }
    // True when the list is full; then shows the limit alert ("ChoseMaxPhotoTips"
    // filled with the limit).
    bool judgeChosePhotoMaxSize();
    // Appends the item when it is picked, else removes every entry of it.
    // Checks neither the limit nor duplicates (callers ask judgeChosePhotoMaxSize first).
    void changeChoseItem(const Item& item);

    // The pictures a confirm hands on, in pick order, for every picked item:
    // with `useCrops`, an item's square crop where it has one; otherwise the
    // photo's upright full-screen picture. A photo that cannot be decoded
    // gives no picture and is left out.
    std::vector<std::shared_ptr<Image>> selectedImages(bool useCrops) const;

private:
    std::vector<Item> selectedArray_;
    int64_t chosePhotoMaxSize_ = 6;
};

}  // namespace qv
