/*
 * Declares a button view whose look comes from tables keyed by state number and whose tap runs one
 * stored action. Callers fill the tables, set the title and flags and install the action with
 * addAction or addTarget; createButton does all of this for the standard look. The enabled and
 * selected flags and the touch handlers together decide the current state, which drawing then
 * reads.
 */
#pragma once
// A view that draws a button from per-state tables of images, background
// colours and title colours. States: 0 normal, 1 pressed, 2 disabled,
// 4 selected. Only a single tap fires the action.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace qv {

class Image;

// A view with an action must be owned by a shared_ptr, because touchesEnded calls shared_from_this
// before running it.
class CustomButtonView : public View {
public:
    using Action = std::function<void(CustomButtonView&)>;

    explicit CustomButtonView(const Rect& frame = {});
    std::string className() const override { return "CustomButtonView"; }

    // A null object is ignored.
    void setImage(std::shared_ptr<const Image> image, unsigned state);
    // This overload would hide View's one-argument version, so the using line after it makes that
    // one callable again.
    void setBackgroundColor(std::optional<Color> color, unsigned state);
    using View::setBackgroundColor;
    void setTitleColor(std::optional<Color> color, unsigned state);

    // The one action; the events are ignored (a tap counts as touch-up-inside).
    void addAction(Action action, unsigned events = 0) {
        (void)events;
        // Replaces any earlier action, including one set through addTarget; an empty function
        // leaves taps without effect.
        action_ = std::move(action);
    }
    // Holds the target weakly, so the button does not keep it alive, and a tap after the target is
    // gone does nothing. This avoids an ownership cycle when the target owns the button.
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(CustomButtonView&), unsigned events = 0) {
        std::weak_ptr<T> weak = target;
        addAction(
            [weak, method](CustomButtonView& v) {
                if (auto t = weak.lock()) ((*t).*method)(v);
            },
            events);
    }

    bool enable() const { return enable_; }
    void setEnable(bool enable);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    std::optional<Font> titleFont() const { return titleFont_; }
    void setTitleFont(std::optional<Font> font);
    // Reports 1 during a press even when the view is selected; selected() gives the lasting flag.
    unsigned curretnState() const { return state_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    std::optional<std::string> displayedText() const override;

    // Clear backgrounds, white titles (64 % white when disabled), the
    // highlighted image for pressed and selected; the action calls the
    // target's pushButton.
    template <class T>
    static std::shared_ptr<CustomButtonView> createButton(const std::string& title, std::shared_ptr<const Image> normal,
                                                          std::shared_ptr<const Image> highlighted,
                                                          std::shared_ptr<const Image> disabled,
                                                          const std::shared_ptr<T>& target) {
        auto view = makeStandard(title, std::move(normal), std::move(highlighted), std::move(disabled));
        // T needs an accessible pushButton taking a CustomButtonView reference and returning void,
        // or the template does not compile. The event mask has no effect, as addAction ignores it.
        view->addTarget(target, &T::pushButton, 1u << 6);
        return view;
    }

private:
    // The part of createButton that does not depend on the target type, kept out of the template
    // so that its body can live in the source file.
    static std::shared_ptr<CustomButtonView> makeStandard(const std::string& title, std::shared_ptr<const Image> normal,
                                                          std::shared_ptr<const Image> highlighted,
                                                          std::shared_ptr<const Image> disabled);
    void setState(unsigned state);
    // The state to show when no finger is down: 2 if disabled, else 4 if selected, else 0.
    unsigned restingState() const;
    static bool isSingleTap(const TouchSet& touches);

    // The three tables are keyed by state number. Entries can be replaced but not removed, since
    // the setters skip null values.
    std::map<unsigned, std::shared_ptr<const Image>> images_;
    std::map<unsigned, Color> backgroundColors_;
    std::map<unsigned, Color> titleColors_;
    Action action_;
    // setEnable and setSelected must be used to change these flags, as they also bring state_ into
    // line.
    bool enable_ = true;
    bool selected_ = false;
    std::string title_;
    // When unset, drawRect uses the 14-point system font.
    std::optional<Font> titleFont_;
    unsigned state_ = 0;
};

}  // namespace qv
