#pragma once
// A row of a table view. Its content goes into contentView; the styles with
// labels make textLabel (and detailTextLabel) on first use. A cell taken
// off screen waits in its table's reuse pool under its reuse identifier.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/CellPress.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

namespace qv {

class Button;
class ImageView;
class Label;
class TableView;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
    std::string className() const override { return "TableViewCell"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }
    // Called by the table before it hands out the cell again.
    virtual void prepareForReuse() {}

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    std::shared_ptr<Label> textLabel();
    // Only the styles Value1, Value2 and Subtitle have one.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) {
        selectionStyle_ = s;
        setNeedsDisplay();
    }
    TableViewCellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(TableViewCellAccessoryType a);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // The swipe-to-delete button ("删除" unless the delegate names it), shown
    // at the right while the content slides left.
    bool isShowingDeleteConfirmation() const { return deleteButton_ != nullptr; }
    std::shared_ptr<Button> deleteConfirmationButton() const { return deleteButton_; }

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    friend class TableView;
    TableView* table() const;
    void showDeleteConfirmation(const std::string& title);
    void hideDeleteConfirmation();
    void setSeparator(bool shown, const Color& color, double leftInset);
    void refreshSelectionLook();

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<View> backgroundView_, selectedBackgroundView_, defaultSelectedBackground_;
    std::shared_ptr<View> separator_;
    std::shared_ptr<Button> deleteButton_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    TableViewCellAccessoryType accessory_ = TableViewCellAccessoryType::None;
    bool selected_ = false;
    bool highlighted_ = false;
    CellPress press_;
};

}  // namespace qv
