/*
 * Builds one table row: labels and an image view made when first asked for, a selection look, an
 * optional accessory and separator, and a delete button the row slides aside for. Setters mostly
 * change fields or subviews, and layoutSubviews then works out the frames together from the cell's
 * bounds, style and delete button width. The cell decides nothing about rows: taps and delete
 * presses go to the table, which is looked up through the superview each time instead of being
 * stored.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

namespace {

constexpr double kMargin = 15;
constexpr double kAccessoryWidth = 33;

// The chevron or check mark at the right of a cell.
class AccessoryView : public View {
public:
    // Takes no touches, so a press on the mark is left to the cell.
    explicit AccessoryView(TableViewCellAccessoryType type) : View(Rect{0, 0, 20, 20}), type_(type) {
        setBackgroundColor(Color::clearColor());
        setUserInteractionEnabled(false);
    }
    std::string className() const override { return "AccessoryView"; }
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& r) override {
        ctx.setLineWidth(2);
        ctx.beginPath();
        // In a 20 by 20 rect at the origin the check mark runs (3,10), (8,15), (17,4) and the
        // chevron (7,4), (13,10), (7,16). Any type but Checkmark draws the chevron.
        if (type_ == TableViewCellAccessoryType::Checkmark) {
            ctx.setStrokeColor(Color::rgb255(0, 122, 255));
            ctx.moveTo({r.x() + 3, r.midY()});
            ctx.lineTo({r.x() + 8, r.midY() + 5});
            ctx.lineTo({r.maxX() - 3, r.y() + 4});
        } else {
            ctx.setStrokeColor(Color::rgb255(199, 199, 204));
            ctx.moveTo({r.midX() - 3, r.y() + 4});
            ctx.lineTo({r.midX() + 3, r.midY()});
            ctx.lineTo({r.midX() - 3, r.maxY() - 4});
        }
        ctx.strokePath();
    }

private:
    TableViewCellAccessoryType type_;
};

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
    // Clipping hides the delete button while it waits beyond the right edge, and the end of an
    // inset separator.
    setClipsToBounds(true);
    contentView_ = View::make<View>(bounds());
    // Clear, so that the selection look inserted below it shows through.
    contentView_->setBackgroundColor(Color::clearColor());
    addSubview(contentView_);
}

// Asking for the label creates it, so code that only wants to know whether there is one reads the
// field, as layoutSubviews does.
std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = View::make<Label>();
        textLabel_->setBackgroundColor(Color::clearColor());
        textLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::Subtitle ? 17 : 18));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // Callers must expect null here: the Default style has no second label.
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = View::make<Label>();
        detailTextLabel_->setBackgroundColor(Color::clearColor());
        detailTextLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(style_ == TableViewCellStyle::Value1 ? Color::rgb255(142, 142, 147)
                                                                            : Color::blackColor());
        if (style_ == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(TextAlignment::Right);
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = View::make<ImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 keeps it under the selection look, which goes directly below the content view.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    // The old view has to leave here, since refreshSelectionLook knows only the view now in the
    // field.
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    refreshSelectionLook();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType a) {
    accessory_ = a;
    setNeedsLayout();
}

// The second argument has no effect; the same holds for setHighlighted.
void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    refreshSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    refreshSelectionLook();
}

// Brings the selection view and the labels in line with the two flags; called after either flag or
// the custom view changes. A custom view wins over the grey default, which is made on first need
// and kept for later. With the look off, whichever of the two is in the cell is taken out.
void TableViewCell::refreshSelectionLook() {
    bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    std::shared_ptr<View> look = selectedBackgroundView_;
    if (!look && on) {
        if (!defaultSelectedBackground_) {
            defaultSelectedBackground_ = View::make<View>();
            defaultSelectedBackground_->setBackgroundColor(Color::rgb255(217, 217, 217));
        }
        look = defaultSelectedBackground_;
    }
    if (defaultSelectedBackground_ && look != defaultSelectedBackground_)
        defaultSelectedBackground_->removeFromSuperview();
    if (selectedBackgroundView_ && !on) selectedBackgroundView_->removeFromSuperview();
    // A view already in place is left alone, so going from highlighted to selected does not insert
    // it again.
    if (look && on && look->superviewPointer() != this) {
        look->setFrame(bounds());
        insertSubviewBelow(look, contentView_.get());
    }
    for (auto& l : {textLabel_, detailTextLabel_})
        if (l) l->setHighlighted(on);
}

// Null unless the cell is a direct subview of a table; callers check for it.
TableView* TableViewCell::table() const { return dynamic_cast<TableView*>(superviewPointer()); }

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    // The delete button's width is how far everything slides left. In a 320 wide cell with an
    // accessory and a 74 wide button, the content spans -74 to 213, the accessory starts at 217
    // and the button fills 246 to 320. The content moves without narrowing, so its labels keep
    // their widths.
    double shift = deleteButton_ ? deleteButton_->frame().width() : 0;
    if (backgroundView_) backgroundView_->setFrame(b);
    for (auto& v : {selectedBackgroundView_, defaultSelectedBackground_})
        if (v) v->setFrame(b);
    double right = b.width();
    std::shared_ptr<View> accessory;
    // No field holds the accessory, so it is found by class name; if the name stopped matching,
    // each layout would add another. Adding and removing wait until the loop over the subviews is
    // done.
    for (auto& s : subviews())
        if (s->className() == "AccessoryView") accessory = s;
    if (accessory_ != TableViewCellAccessoryType::None) {
        if (!accessory) {
            accessory = std::make_shared<AccessoryView>(accessory_);
            addSubview(accessory);
        }
        right -= kAccessoryWidth;
        accessory->setFrame({b.width() - kAccessoryWidth + 4 - shift, (b.height() - 20) / 2, 20, 20});
    } else if (accessory) {
        accessory->removeFromSuperview();
    }
    contentView_->setFrame({-shift, 0, right, b.height()});
    if (deleteButton_) deleteButton_->setFrame({b.width() - shift, 0, shift, b.height()});
    if (separator_) separator_->setFrame({separator_->frame().x(), b.height() - 0.5, b.width(), 0.5});

    Rect c = contentView_->bounds();
    double x = kMargin;
    if (imageView_ && imageView_->image()) {
        // At height 44 the image is 36 square, and the text starts at 15 + 36 + 15 = 66.
        double side = std::min(c.height() - 8, 40.0);
        imageView_->setFrame({kMargin, (c.height() - side) / 2, side, side});
        x += side + kMargin;
    }
    double w = std::max(0.0, c.width() - x - kMargin);
    if (textLabel_ && detailTextLabel_ && style_ == TableViewCellStyle::Subtitle) {
        textLabel_->setFrame({x, c.height() / 2 - 20, w, 22});
        detailTextLabel_->setFrame({x, c.height() / 2 + 2, w, 16});
    } else if (textLabel_ && detailTextLabel_ && style_ == TableViewCellStyle::Value2) {
        textLabel_->setFrame({x, 0, 91, c.height()});
        detailTextLabel_->setFrame({x + 97, 0, std::max(0.0, w - 97), c.height()});
    } else if (textLabel_ && detailTextLabel_) {
        // The two labels share the middle fifth: with w = 290 and x = 15 the text spans 15 to 189
        // and the detail 131 to 305.
        textLabel_->setFrame({x, 0, w * 0.6, c.height()});
        detailTextLabel_->setFrame({x + w * 0.4, 0, w * 0.6, c.height()});
    } else if (textLabel_) {
        textLabel_->setFrame({x, 0, w, c.height()});
    }
}

void TableViewCell::setSeparator(bool shown, const Color& color, double leftInset) {
    if (!shown) {
        if (separator_) separator_->removeFromSuperview();
        separator_.reset();
        return;
    }
    if (!separator_) {
        separator_ = View::make<View>();
        separator_->setUserInteractionEnabled(false);
        addSubview(separator_);
    }
    separator_->setBackgroundColor(color);
    Rect b = bounds();
    // The width is not reduced by the inset: 15 in a 320 wide cell gives 15 to 335, and the cell
    // clips the rest. layoutSubviews keeps this x and moves the line when the height changes.
    separator_->setFrame({leftInset, b.height() - 0.5, b.width(), 0.5});
}

void TableViewCell::showDeleteConfirmation(const std::string& title) {
    if (deleteButton_) return;
    auto button = View::make<Button>();
    button->setTitle(title, ControlStateNormal);
    button->setTitleColor(Color::whiteColor(), ControlStateNormal);
    button->setBackgroundColor(Color::rgb255(255, 59, 48));
    button->titleLabel()->setFont(Font::systemFont(18));
    // Measured after title and font are set, as both affect it. A fitting width of 60 gives 90;
    // one of 40 gives the minimum, 74.
    double width = std::max(74.0, button->sizeThatFits({0, 0}).width + 30);
    // Starts just outside the right edge, so the animated layout below slides it in.
    button->setFrame({bounds().width(), 0, width, bounds().height()});
    // The cell owns the button and the button its action, so a strong reference here would keep
    // the cell alive in a cycle.
    std::weak_ptr<View> weak = weak_from_this();
    button->addAction(ControlEventTouchUpInside, [weak](Control&) {
        auto cell = std::static_pointer_cast<TableViewCell>(weak.lock());
        if (!cell) return;
        if (auto* t = cell->table()) t->commitDelete(*cell);
    });
    deleteButton_ = button;
    addSubview(button);
    // Layout is called directly so that the frames change inside the animation block, not in a
    // later pass.
    View::animate(0.3, [&] { layoutSubviews(); });
}

void TableViewCell::hideDeleteConfirmation() {
    if (!deleteButton_) return;
    // The button goes at once; with the field empty the shift is 0, and only the content and
    // accessory slide back.
    deleteButton_->removeFromSuperview();
    deleteButton_.reset();
    View::animate(0.3, [&] { layoutSubviews(); });
}

void TableViewCell::touchesBegan(const TouchSet&, const Event&) {
    auto* t = table();
    press_.begin(t, *this);
    if (t && t->cellMayHighlight(*this)) setHighlighted(true);
}

void TableViewCell::touchesEnded(const TouchSet& touches, const Event&) {
    setHighlighted(false);
    // Keeps this cell alive to the end of the method, even if the table lets go of it while
    // handling the tap.
    auto keep = shared_from_this();
    // Without a touch there is no point to test, so the press is dropped and no tap is sent.
    if (touches.empty()) {
        press_.clear();
        return;
    }
    auto cell = press_.lift(
        *this, table(), *touches.front(), [](TableView& t, Point p) { return t.indexPathForRowAtPoint(p); },
        [](TableView& t, const IndexPath& ip) { return t.cellForRowAtIndexPath(ip); });
    // The tap goes to the cell that lift returned, which need not be this one; null, or a cell no
    // longer in a table, sends nothing.
    if (auto* t = cell ? cell->table() : nullptr) t->cellTapped(*cell);
}

void TableViewCell::touchesCancelled(const TouchSet&, const Event&) {
    press_.clear();
    setHighlighted(false);
}

}  // namespace qv
