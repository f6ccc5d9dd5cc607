#pragma once
// A view with a black content view of its own frame that hands its drawing
// and layout to a delegate.
#include <memory>

#include "platform/ui/View.h"

namespace qv {

class QVPreview;

class QVPreviewDelegate {
public:
    virtual ~QVPreviewDelegate() = default;
    virtual void drawView(QVPreview& /*preview*/) {}
    virtual void didLayoutSubviews(QVPreview& /*preview*/) {}
};

class QVPreview : public View {
public:
    explicit QVPreview(const Rect& frame);
    std::string className() const override { return "QVPreview"; }

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<View> view) { contentView_ = std::move(view); }
    void setDelegate(std::weak_ptr<QVPreviewDelegate> d) { delegate_ = std::move(d); }

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    // Only the delegate lays out.
    void layoutSubviews() override;

private:
    std::shared_ptr<View> contentView_;
    std::weak_ptr<QVPreviewDelegate> delegate_;
};

}  // namespace qv
