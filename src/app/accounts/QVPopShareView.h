#pragma once
// The share sheet: a panel that slides up from the bottom of the screen over
// a dimmed background and offers seven destinations (messenger friend, the
// messenger's friends side, WeChat chat, WeChat timeline, Weibo, QQ, QZone).
// The caller fills GlobalData's share payload first; the sheet stamps it
// with the destination's channel code, hands it to that destination's
// manager with the caller's block, which runs when the destination reports
// success. QVPopShareView owns the overlay and the panel; PopShareView is
// the panel.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace qv {

class Button;
class Control;
class Label;
class PopShareView;

class PopShareViewDelegate {
public:
    virtual ~PopShareViewDelegate() = default;
    virtual void popShareViewButtonClick(PopShareView& /*view*/, int /*index*/) {}
    virtual void popShareViewButtonCancelClick(PopShareView& /*view*/) {}
};

class PopShareView : public View {
public:
    static constexpr double kHeight = 268;
    static constexpr int kEntryCount = 7;
    static constexpr int kTagBase = 10000;
    static constexpr const char* kOutdatedQQ = "当前QQ版本过低，请升级最新QQ";

    // The panel, built and with its entries enabled by what is installed.
    static std::shared_ptr<PopShareView> initWithFrame(const Rect& frame);
    std::string className() const override { return "PopShareView"; }

    void drawMainUI();
    // Every entry enabled.
    void defaultStatus();
    // defaultStatus, then the entries of absent applications disabled (and
    // the outdated-QQ toast).
    void setButtonEnable();
    void buttonClick(Control& sender);
    void buttonCancelClick(Control& sender);

    void setDelegate(std::weak_ptr<PopShareViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::vector<std::shared_ptr<Button>>& marrayButtons() const { return marrayButtons_; }
    const std::vector<std::shared_ptr<Label>>& marrayLabels() const { return marrayLabels_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }

    explicit PopShareView(const Rect& frame);

private:
    void setEntryEnabled(int index, bool enabled);

    std::vector<std::shared_ptr<Button>> marrayButtons_;
    std::vector<std::shared_ptr<Label>> marrayLabels_;
    std::shared_ptr<Button> cancel_;
    std::weak_ptr<PopShareViewDelegate> delegate_;
};

class QVPopShareView : public View, public PopShareViewDelegate {
public:
    using Success = std::function<void()>;
    static constexpr double kDuration = 0.3;
    static constexpr double kOverlayAlpha = 0.3;
    static constexpr const char* kStatisticsEvent = "5001";

    static std::shared_ptr<QVPopShareView> sharedView();
    static void showWithSuccess(Success success);
    static void dismissShared();

    void showWith(Success success);
    void dismiss();
    void popShareViewButtonClick(PopShareView& view, int index) override;
    void popShareViewButtonCancelClick(PopShareView& view) override;
    // Performs the entry's share (0 to 6; other values do nothing).
    void buttonClickAtIndex(int index);
    void shareToQuelmo();
    void shareToBesides();
    void shareToWeiboSina();

    const std::shared_ptr<PopShareView>& popView();
    const std::shared_ptr<Button>& overlayView();
    // Whether the sheet is on a window.
    bool isShown() const;
    const Success& successBlock() const { return sucess_; }

    explicit QVPopShareView(const Rect& frame);

private:
    // Calls the success block on the main loop's next turn.
    void reportSentToMessenger();
    // Slides the sheet out and fades the overlay, removes both, then runs
    // `then` (when the sheet is still there).
    void slideOut(std::function<void(QVPopShareView&)> then);

    Success sucess_;
    std::shared_ptr<PopShareView> popView_;
    std::shared_ptr<Button> overlayView_;
};

}  // namespace qv
