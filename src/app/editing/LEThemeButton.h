#pragma once
// One item of an effect row: the effect's picture (59 points in a 63-point
// item) and its name. A downloadable item whose package is missing carries
// the download badge; a tap on its picture installs the package instead of
// choosing it, with the progress on a ring. Any other item reports a tap
// that begins and ends on its picture to its delegate with its tag.
#include <memory>
#include <string>

#include "app/capture/QVDownloadObject.h"
#include "app/editing/ResourcePackageDownload.h"
#include "platform/base/Json.h"
#include "platform/ui/View.h"

namespace qv {

class CircProgressBar;
class Image;
class ImageView;
class Label;

class LEThemeButtonDelegate {
public:
    virtual ~LEThemeButtonDelegate() = default;
    virtual void buttonPushed(int tag) = 0;
};

class LEThemeButton : public View, public QVDownloadObjectDelegate {
public:
    static constexpr double kItemSide = 63;

    // The item view of a resource item of type vpType; without an image the
    // picture loads from the item's "icon" address.
    static std::shared_ptr<LEThemeButton> initWithTitle(const Json& item, std::shared_ptr<const Image> image,
                                                        int screenType, int vpType);
    LEThemeButton();
    ~LEThemeButton() override;
    std::string className() const override { return "LEThemeButton"; }

    void turnedSelected();
    void turnedUnselected();
    void setDelegate(std::weak_ptr<LEThemeButtonDelegate> delegate) { delegate_ = std::move(delegate); }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    // The package download.
    void undateDownloadProgress(double progress, QVDownloadObject& object) override;
    void downloadFinished(bool success, QVDownloadObject& object) override;

    const std::string& title() const { return title_; }
    int resouceType() const { return resouceType_; }
    int screenType() const { return screenType_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<Label>& label() const { return label_; }
    const Json& downloadObj() const { return downloadObj_; }
    bool needDownload() const { return needDownload_; }
    const std::shared_ptr<ImageView>& imageNew() const { return badge_.badge(); }
    const std::shared_ptr<CircProgressBar>& progressBar() const { return badge_.ring(); }
    const std::shared_ptr<QVDownloadObject>& zipDownloadObj() const { return download_.job(); }
    const std::string& targetPath() const { return download_.targetPath(); }

private:
    void build(const Json& item, std::shared_ptr<const Image> image, int screenType, int vpType);
    void loadIcon(const Json& item);
    void startInstall();
    bool insidePicture(const TouchSet& touches) const;

    int screenType_ = 0;
    std::string title_;
    int resouceType_ = 0;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Label> label_;
    Json downloadObj_;
    bool needDownload_ = false;
    ResourcePackageBadge badge_;
    ResourcePackageDownload download_;
    bool touched_ = false;
    std::weak_ptr<LEThemeButtonDelegate> delegate_;
};

}  // namespace qv
