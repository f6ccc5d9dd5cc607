#pragma once
// The placeholder shown in place of an empty list: a centred picture, a
// large title and a grey detail text, on a clear view.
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
};

}  // namespace qv
