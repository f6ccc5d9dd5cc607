#pragma once
// One square tile of the decoration chooser: the picture of a watermark or a
// border. A decoration whose package is missing carries the download badge;
// a tap on its picture installs the package (with the progress on a ring)
// and then reports the tile chosen. Any other tile reports a tap that begins
// and ends on its picture, unless it is the chosen tile, which the pink
// frame marks.
#include <memory>
#include <string>

#include "app/capture/QVDownloadObject.h"
#include "app/editing/ResourcePackageDownload.h"
#include "platform/base/Json.h"
#include "platform/ui/View.h"

namespace qv {

class CircProgressBar;
class DecoratorDetailView;
class ImageView;

// Shared by the chooser and the editor.
class DecoratorDetailViewChoseDelegate {
public:
    virtual ~DecoratorDetailViewChoseDelegate() = default;
    // The choice handed to the editor: an item of type 107 or 202, or none
    // (null) with type 0.
    virtual void DecoratorViewChosed(const Json& item, int type) = 0;
    // A tile was chosen (the chooser answers it).
    virtual void DecoratorViewChosed(const Json& /*item*/, int /*type*/, DecoratorDetailView& /*view*/) {}
};

class DecoratorDetailView : public View, public QVDownloadObjectDelegate {
public:
    static constexpr double kFrameWidth = 4;

    static std::shared_ptr<DecoratorDetailView> initWithFrame(const Rect& frame, const Json& itemData,
                                                              std::weak_ptr<DecoratorDetailViewChoseDelegate> delegate,
                                                              int resourceType);
    explicit DecoratorDetailView(const Rect& frame);
    ~DecoratorDetailView() override;
    std::string className() const override { return "DecoratorDetailView"; }

    const Json& itemDic() const { return itemDic_; }
    int resourceType() const { return resourceType_; }
    void setDelegate(std::weak_ptr<DecoratorDetailViewChoseDelegate> delegate) { delegate_ = std::move(delegate); }

    bool seleted() const { return seleted_; }
    void setSeleted(bool seleted);

    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    // The package download.
    void undateDownloadProgress(double progress, QVDownloadObject& object) override;
    void downloadFinished(bool success, QVDownloadObject& object) override;

    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    bool needDownload() const { return needDownload_; }
    const std::shared_ptr<ImageView>& imageNew() const { return badge_.badge(); }
    const std::shared_ptr<CircProgressBar>& progressBar() const { return badge_.ring(); }
    const std::shared_ptr<QVDownloadObject>& zipDownloadObj() const { return download_.job(); }
    const std::string& targetPath() const { return download_.targetPath(); }

private:
    void build();
    bool insidePicture(const TouchSet& touches) const;
    void startInstall();
    void report();

    Json itemDic_;
    int resourceType_ = 0;
    std::weak_ptr<DecoratorDetailViewChoseDelegate> delegate_;
    std::shared_ptr<ImageView> imageView_;
    bool seleted_ = false;
    bool needDownload_ = false;
    ResourcePackageBadge badge_;
    ResourcePackageDownload download_;
    bool touched_ = false;
};

}  // namespace qv
