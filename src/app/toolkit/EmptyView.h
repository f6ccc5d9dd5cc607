#pragma once
// The placeholder shown in place of an empty list: a centred picture, a
// large title and a grey detail text, on a clear view.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace qv {

class View;

class EmptyView {
public:
    EmptyView() = delete;

    // The picture (bundle image) centred at y = imageOffset, the title 4
    // points under it, the detail 2 points under the title; an extra
    // picture at extraPoint when its name is not empty.
    static std::shared_ptr<View> viewWithImageName(const std::string& imageName, double imageOffset,
                                                   const std::string& text, const std::string& detailText,
                                                   const Rect& frame, const std::optional<std::string>& extraImage,
                                                   Point extraPoint);
    static std::shared_ptr<View> viewWithImageName(const std::string& imageName, double imageOffset,
                                                   const std::string& text, const std::string& detailText,
                                                   const Rect& frame);
    // Offset 0, frame (0, 0, main screen width, 200).
    static std::shared_ptr<View> viewWithImageName(const std::string& imageName, const std::string& text,
                                                   const std::string& detailText);
    // The older single-text form: picture at y = 70, the text 21 points under
    // it; two known texts get a coloured word.
    static std::shared_ptr<View> viewWithImageNameText(const std::string& imageName, const std::string& text,
                                                       const Rect& frame);
    static std::shared_ptr<View> viewWithImageNameText(const std::string& imageName, const std::string& text);

    // In place of a list whose load failed: the failure picture at y = 40,
    // the failure text as the title, the hint how to try again, and a 重试
    // button under them that runs `retry`.
    static std::shared_ptr<View> viewWithFailureText(const std::string& text, const std::string& hint,
                                                     const Rect& frame, std::function<void()> retry);
    // One line over rows a failed refresh kept: the text and a 重试 at its
    // right end that runs `retry`.
    static std::shared_ptr<View> lineWithFailureText(const std::string& text, const Rect& frame,
                                                     std::function<void()> retry);

    static constexpr const char* kRetryTitle = "重试";
    static constexpr const char* kPullHint = "下拉或点击重试";
    static constexpr const char* kTapHint = "点击重试";
};

}  // namespace qv
