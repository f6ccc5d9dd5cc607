#pragma once
// The segment progress bar under the recording preview: how much of the
// 10-second clip is recorded, where each segment ends, the 4-second minimum
// at 40 % of the width, the segment marked for deletion, and a blinking
// cursor where the next segment starts.
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class ImageView;

// The blinking cursor: an image that fades out and back in every 1.4 s.
class CursorSlashView : public View {
public:
    explicit CursorSlashView(const Rect& frame = {});
    std::string className() const override { return "CursorSlashView"; }

    void start();
    // Ends the blinking; the image is then invisible.
    void stop();
    void animate();
    void updateAppearance() {}
    void setSlashCorlor(const Color& color);
    const std::shared_ptr<ImageView>& blinkingImage() const { return image_; }

    static constexpr const char* kBlinkKey = "";  // added under no key of its own

private:
    std::shared_ptr<ImageView> image_;
};

class QVProgressBar : public View {
public:
    explicit QVProgressBar(const Rect& frame = {});
    std::string className() const override { return "QVProgressBar"; }

    void resetProgress();
    // 0 resets the bar (its marks too); other values move the cursor there.
    void setProgress(float progress);
    float progress() const { return progress_; }
    // Appends a segment's end mark unless the progress has not moved since the last one.
    void addProgressFloat(double value);
    // First call marks the last segment; the second removes it.
    void deleteProgress();
    // Drops the mark for deletion.
    void recover();

    bool isPreDelete() const { return isPreDelete_; }
    void setIsPreDelete(bool on) {
        isPreDelete_ = on;
        setNeedsDisplay();
    }
    bool isVideoRecording() const { return isVideoRecording_; }
    void setIsVideoRecording(bool on) {
        isVideoRecording_ = on;
        setNeedsDisplay();
    }
    const std::vector<float>& progressRecords() const { return records_; }
    void setProgressRecords(std::vector<float> records) {
        records_ = std::move(records);
        setNeedsDisplay();
    }
    const std::shared_ptr<CursorSlashView>& cursor() const { return cursor_; }

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    void placeCursor(double x);
    float progress_ = 0;
    std::vector<float> records_;
    bool isPreDelete_ = false;
    bool isVideoRecording_ = false;
    std::shared_ptr<CursorSlashView> cursor_;
};

}  // namespace qv
