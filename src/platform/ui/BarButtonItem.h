#pragma once
// A button of a navigation bar: a custom view, or a title with an action.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"

namespace qv {

class View;

enum class BarButtonItemStyle { Plain, Bordered, Done };

class BarButtonItem {
public:
    explicit BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}
    BarButtonItem(std::string title, BarButtonItemStyle style, std::function<void()> action)
        : title_(std::move(title)), style_(style), action_(std::move(action)) {}

    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> view) { customView_ = std::move(view); }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    BarButtonItemStyle style() const { return style_; }
    const std::function<void()>& action() const { return action_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c) { tint_ = std::move(c); }

private:
    std::shared_ptr<View> customView_;
    std::string title_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::function<void()> action_;
    bool enabled_ = true;
    int tag_ = 0;
    std::optional<Color> tint_;
};

}  // namespace qv
