#pragma once
// One row of the draft box: the draft's thumbnail under a shade with a play
// mark, its description ("Quelmo视频" when it has none) and its edit time.
// The thumbnail is read on a worker at the size the row shows it; the row
// shows the placeholder until it comes, and nothing when it cannot be read.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace qv {

class ImageView;
class Label;
class PostModel;

class DraftboxCell : public TableViewCell {
public:
    static constexpr double kHeight = 74;
    static constexpr const char* kDefaultTitle = "Quelmo视频";

    DraftboxCell(TableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "DraftboxCell"; }

    void customCellWithDict(const PostModel& draft);
    // An empty row: no picture and no texts.
    void showNothing();

    const std::shared_ptr<ImageView>& videoIV() const { return videoIV_; }
    const std::shared_ptr<Label>& projectNameLab() const { return projectNameLab_; }
    const std::shared_ptr<Label>& createDateLab() const { return createDateLab_; }
    const std::shared_ptr<View>& viewLine() const { return viewLine_; }

private:
    void showThumbnail(const std::string& path);

    std::shared_ptr<ImageView> videoIV_;
    std::shared_ptr<Label> projectNameLab_;
    std::shared_ptr<Label> createDateLab_;
    std::shared_ptr<View> viewLine_;
    // Counts the thumbnails asked for: a picture read for an earlier draft
    // of this row is not shown.
    uint64_t thumbnailRequest_ = 0;
};

}  // namespace qv
