/*
 * Holds what a tab bar shows for one controller; the setters only store, so a bar that displays
 * the item takes up a change when its refresh runs.
 */
#pragma once
// A controller's entry in the tab bar.
#include <memory>
#include <optional>
#include <string>

namespace qv {

class Image;

class TabBarItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> i) { image_ = std::move(i); }
    // May be null: the bar then uses the ordinary image for the selected state too.
    const std::shared_ptr<const Image>& selectedImage() const { return selectedImage_; }
    void setSelectedImage(std::shared_ptr<const Image> i) { selectedImage_ = std::move(i); }
    // A badge text ("3", "99+"); none hides the badge.
    const std::optional<std::string>& badgeValue() const { return badge_; }
    void setBadgeValue(std::optional<std::string> b) { badge_ = std::move(b); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

private:
    std::string title_;
    std::shared_ptr<const Image> image_;
    std::shared_ptr<const Image> selectedImage_;
    std::optional<std::string> badge_;
    int tag_ = 0;
};

}  // namespace qv
