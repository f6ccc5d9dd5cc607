/*
 * Builds a bar from a text field and a button and turns their events into calls on the bar's own
 * delegate. Editing and return events come through FieldDelegate, text changes and cancel taps
 * through control actions. The delegate is looked up afresh at each event, and without one the
 * yes/no questions are answered yes. Text, placeholder, keyboard and first responder calls go
 * straight to the field, which holds that state.
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace qv {

// Passes the field's events on as the bar's.
class SearchBar::FieldDelegate : public TextFieldDelegate {
public:
    explicit FieldDelegate(SearchBar* bar) : bar_(bar) {}
    // Called from the bar's destructor: if this object outlives the bar, later events find a null
    // bar_ and get the default answers.
    void detach() { bar_ = nullptr; }
    bool textFieldShouldBeginEditing(TextField&) override {
        auto d = bar_ ? bar_->delegate() : nullptr;
        return !d || d->searchBarShouldBeginEditing(*bar_);
    }
    void textFieldDidBeginEditing(TextField&) override {
        if (auto d = bar_ ? bar_->delegate() : nullptr) d->searchBarTextDidBeginEditing(*bar_);
    }
    bool textFieldShouldEndEditing(TextField&) override {
        auto d = bar_ ? bar_->delegate() : nullptr;
        return !d || d->searchBarShouldEndEditing(*bar_);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (auto d = bar_ ? bar_->delegate() : nullptr) d->searchBarTextDidEndEditing(*bar_);
    }
    bool shouldChangeCharactersInRange(TextField&, TextRange range, const std::string& replacement) override {
        auto d = bar_ ? bar_->delegate() : nullptr;
        return !d || d->shouldChangeTextInRange(*bar_, range, replacement);
    }
    // The result is true whatever the delegate does; the click handler has no say in it.
    bool textFieldShouldReturn(TextField&) override {
        if (auto d = bar_ ? bar_->delegate() : nullptr) d->searchBarSearchButtonClicked(*bar_);
        return true;
    }

private:
    SearchBar* bar_;
};

// An empty frame keeps its origin but takes a size of 320 by 44.
SearchBar::SearchBar(const Rect& frame) : View(frame.isEmpty() ? Rect{frame.origin, {320, 44}} : frame) {
    setBackgroundColor(Color::rgb255(201, 201, 206));
    fieldDelegate_ = std::make_shared<FieldDelegate>(this);
    field_ = View::make<TextField>();
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setFont(Font::systemFont(14));
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setDelegate(fieldDelegate_);
    field_->addAction(ControlEventEditingChanged, [this](Control&) {
        // Keeps the bar alive until the handler returns, even if the delegate drops the last other
        // reference. The bar must be owned by a shared_ptr, or shared_from_this throws.
        auto keep = shared_from_this();
        if (auto d = delegate()) d->searchBarTextDidChange(*this, field_->text());
    });
    addSubview(field_);
    cancel_ = View::make<Button>();
    cancel_->setTitle("取消", ControlStateNormal);
    cancel_->setTitleColor(Color::rgb255(0, 122, 255), ControlStateNormal);
    cancel_->titleLabel()->setFont(Font::systemFont(16));
    cancel_->setHidden(true);
    cancel_->addAction(ControlEventTouchUpInside, [this](Control&) {
        auto keep = shared_from_this();
        if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
    });
    addSubview(cancel_);
}

SearchBar::~SearchBar() { fieldDelegate_->detach(); }

std::string SearchBar::text() const { return field_->text(); }
void SearchBar::setText(std::string text) { field_->setText(std::move(text)); }
std::string SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }
void SearchBar::setKeyboardType(KeyboardType t) { field_->setKeyboardType(t); }
void SearchBar::setReturnKeyType(ReturnKeyType t) { field_->setReturnKeyType(t); }

void SearchBar::setShowsCancelButton(bool shows, bool animated) {
    showsCancel_ = shows;
    cancel_->setHidden(!shows);
    // Layout runs directly inside the block so that the frame changes happen within the animation;
    // otherwise it waits for the next layout pass.
    if (animated) View::animate(0.25, [this] { layoutSubviews(); });
    else setNeedsLayout();
}

bool SearchBar::canBecomeFirstResponder() const { return field_->canBecomeFirstResponder(); }
bool SearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }
bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }
bool SearchBar::isFirstResponder() const { return field_->isFirstResponder(); }

void SearchBar::layoutSubviews() {
    Rect b = bounds();
    double cancelWidth = showsCancel_ ? 52 : 0;
    // In a 320 by 44 bar with the button, the field spans x 8 to 260 and the button 264 to 316.
    // Without it the field is 304 wide. The max stops a narrow bar from giving a negative width.
    field_->setFrame({8, (b.height() - 28) / 2, std::max(0.0, b.width() - 16 - cancelWidth), 28});
    cancel_->setFrame({b.width() - cancelWidth - 4, 0, cancelWidth, b.height()});
}

}  // namespace qv
