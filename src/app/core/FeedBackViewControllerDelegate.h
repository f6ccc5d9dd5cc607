#pragma once
// What a screen that opens the text input screen (FeedBackViewController)
// needs to know of it: the four kinds of text it asks for, and the delegate
// it hands the text back to. The screen itself stands with the personal
// pages; screens below them open it through ScreenOpeners.
#include <cstdint>
#include <string>

namespace qv {

enum InputTextViewType : int32_t {
    InputTextViewType_Feedback = 0,
    InputTextViewType_Introduction = 1,
    InputTextViewType_Report = 2,
    InputTextViewType_DiaryName = 3,
};

class FeedBackViewControllerDelegate {
public:
    virtual ~FeedBackViewControllerDelegate() = default;
    // The cleaned text, after a successful introduction change or a
    // confirmed diary name.
    virtual void commitFeedBackWithContent(const std::string& /*content*/) {}
};

}  // namespace qv
