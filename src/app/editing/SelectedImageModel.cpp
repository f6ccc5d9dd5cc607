/*
 * Keeps the picked photos in pick order and turns them into pictures when asked. The picked flag
 * lives on each tile and the list here follows it, so a caller changes the flag first and then
 * calls changeChoseItem.
 */
#include "app/editing/SelectedImageModel.h"

#include <algorithm>

#include "app/editing/PersonalChPhCellView.h"
#include "app/toolkit/RCSUIAlertView.h"
#include "platform/base/Bundle.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Image.h"

namespace qv {

SelectedImageModel& SelectedImageModel::sharedSelectedImageModel() {
    static auto* model = new SelectedImageModel();  // never destroyed: lives until the process ends
    return *model;
}

// This reserves memory for six picks and sets no limit; judgeChosePhotoMaxSize compares with
// chosePhotoMaxSize_.
SelectedImageModel::SelectedImageModel() { selectedArray_.reserve(6); }

bool SelectedImageModel::judgeChosePhotoMaxSize() {
    const std::string limit = std::to_string(chosePhotoMaxSize_);
    // With a limit of 6, five picks return false and a sixth pick makes the next call show the
    // alert.
    if (static_cast<uint64_t>(selectedArray_.size()) < static_cast<uint64_t>(chosePhotoMaxSize_)) return false;
    std::string message = Bundle::main().localizedString("ChoseMaxPhotoTips");
    if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, limit);
    auto alert =
        RCSUIAlertView::initWithTitle(std::nullopt, message, nullptr, Bundle::main().localizedString("General_OK"));
    alert->show();
    return true;
}

void SelectedImageModel::changeChoseItem(const Item& item) {
    if (!item) return;
    if (item->isChosed()) {
        selectedArray_.push_back(item);
        return;
    }
    // Items are compared by pointer, so another tile showing the same photo stays in the list.
    selectedArray_.erase(std::remove(selectedArray_.begin(), selectedArray_.end(), item), selectedArray_.end());
}

std::vector<std::shared_ptr<Image>> SelectedImageModel::selectedImages(bool useCrops) const {
    std::vector<std::shared_ptr<Image>> images;
    images.reserve(6);
    for (const auto& item : selectedArray_) {
        // The flag is read again because a tile can be unpicked without changeChoseItem having
        // removed it.
        if (!item || !item->isChosed()) continue;
        std::shared_ptr<Image> picture;
        if (useCrops && item->cropedImage()) {
            picture = item->cropedImage();
        } else if (item->asset()) {
            // The library's full-screen picture is already upright.
            picture = item->asset()->defaultRepresentation().fullScreenImage();
        }
        if (picture) images.push_back(std::move(picture));
    }
    return images;
}

}  // namespace qv
