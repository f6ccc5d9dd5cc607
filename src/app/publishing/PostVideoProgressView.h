#pragma once
// The overlay over the post form's clip strip while the final file renders:
// "正在处理 " and the percentage in a bubble at the strip's upper right.
// Percentages may arrive on the engine's export queue; every text update is
// moved to the main queue.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qv {

class ImageView;
class Label;
class PostModel;

class PostVideoProgressView : public View {
public:
    static constexpr const char* kProgressPrefix = "正在处理 ";

    explicit PostVideoProgressView(const Rect& frame);
    std::string className() const override { return "PostVideoProgressView"; }

    // Keeps the post for the overlay's lifetime; the view is not kept.
    void setPostVideoProgressView(std::shared_ptr<PostModel> post, const std::shared_ptr<View>& view);
    // Any thread: schedules the text for the percentage (0 to 100) on the
    // main queue and returns at once.
    void setPostVideoProgressView(double percent);

    // "正在处理 41%" for 41.9: the percentage truncated toward zero.
    static std::string progressText(double percent);

    const std::shared_ptr<ImageView>& icon() const { return icon_; }
    const std::shared_ptr<Label>& labelProgress() const { return labelProgress_; }

private:
    void drawMainUI();
    void showProgress(double percent);

    std::shared_ptr<View> viewBG_;
    std::shared_ptr<ImageView> icon_;
    std::shared_ptr<Label> labelProgress_;
    std::shared_ptr<PostModel> postModel_;
};

}  // namespace qv
