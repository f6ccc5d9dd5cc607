#pragma once
// A button whose background colour follows its state: the highlighted
// colour while pressed, the normal one after, the disabled one while
// disabled.
#include <map>
#include <optional>
#include <string>

#include "platform/ui/Button.h"

namespace qv {

class QVUIButton : public Button {
public:
    explicit QVUIButton(const Rect& frame = {});
    ~QVUIButton() override;
    std::string className() const override { return "QVUIButton"; }

    // Stores the colour for the state; the normal state's shows at once.
    void setBackgroundColor(std::optional<Color> color, unsigned state);
    using View::setBackgroundColor;
    std::optional<Color> backgroundColorForState(unsigned state) const;

    void touchDown();
    void touchUp();
    void touchUpOutside();
    void touchCancel();
    void setEnabled(bool enabled) override;

    // The green action button: C6 with a darker press and a paler disabled
    // look, white 13-point title, corner radius 3.
    static std::shared_ptr<QVUIButton> getButton(const Rect& frame, const std::string& title);

private:
    std::map<unsigned, Color> backgroundColors_;
    int actions_[4] = {0, 0, 0, 0};
};

}  // namespace qv
