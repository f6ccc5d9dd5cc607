/*
 * Presents a text field and a cancel button as a single view, with one delegate interface for what
 * happens in them. The delegate's methods have default bodies, so an implementation overrides just
 * those it needs. The bar owns its children and the adapter between field and delegate, but holds
 * the delegate weakly: whoever sets it must keep it alive.
 */
#pragma once
// A search bar: a rounded search field on a grey bar, with an optional
// "取消" button. Editing, changes and the return key (search) reach the
// delegate.
#include <memory>
#include <string>

#include "platform/ui/Keyboard.h"
#include "platform/ui/Utf16.h"
#include "platform/ui/View.h"

namespace qv {

class Button;
class SearchBar;
class TextField;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    // The default matches the answer given when no delegate is set.
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*searchText*/) {}
    virtual bool shouldChangeTextInRange(SearchBar&, TextRange /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View {
public:
    explicit SearchBar(const Rect& frame = {});
    ~SearchBar() override;
    std::string className() const override { return "SearchBar"; }

    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    // Null if none was set or it has been destroyed. The returned pointer keeps the delegate alive
    // while the caller uses it.
    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }

    std::string text() const;
    void setText(std::string text);
    std::string placeholder() const;
    void setPlaceholder(std::string placeholder);
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    void setKeyboardType(KeyboardType type);
    void setReturnKeyType(ReturnKeyType type);
    // The tint is the view's background colour itself, so changing either changes both.
    std::optional<Color> barTintColor() const { return backgroundColor(); }
    void setBarTintColor(std::optional<Color> c) { setBackgroundColor(std::move(c)); }

    // A reference to the bar's own member: copy the pointer to keep the field beyond the bar.
    const std::shared_ptr<TextField>& searchField() const { return field_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;

    void layoutSubviews() override;

private:
    class FieldDelegate;
    std::weak_ptr<SearchBarDelegate> delegate_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    // Also read by layoutSubviews, which reserves the button's width from it.
    bool showsCancel_ = false;
};

}  // namespace qv
