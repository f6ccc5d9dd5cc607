#pragma once
// The feedback form; in report mode (input type 2) it reports a video with
// its project.
#include <cstdint>
#include <string>

#include "platform/ui/ViewController.h"

namespace qv {

class FeedBackViewController : public ViewController {
public:
    // The form's mode that reports a video.
    static constexpr int32_t kInputTypeReport = 2;

    FeedBackViewController();
    std::string className() const override { return "FeedBackViewController"; }
    void viewDidLoad() override;

    int32_t inputTextViewType() const { return inputTextViewType_; }
    void setInputTextViewType(int32_t type) { inputTextViewType_ = type; }
    const std::string& reportVideoID() const { return reportVideoID_; }
    void setReportVideoID(std::string id) { reportVideoID_ = std::move(id); }
    const std::string& reportProjectID() const { return reportProjectID_; }
    void setReportProjectID(std::string id) { reportProjectID_ = std::move(id); }

private:
    int32_t inputTextViewType_ = 0;
    std::string reportVideoID_;
    std::string reportProjectID_;
};

}  // namespace qv
