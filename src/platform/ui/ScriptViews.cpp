#include "platform/ui/ScriptViews.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace qv::scriptviews {

namespace {

bool selectedState(const View& v) {
    if (auto* c = dynamic_cast<const Control*>(&v)) return c->isSelected();
    if (auto* c = dynamic_cast<const TableViewCell*>(&v)) return c->isSelected();
    if (auto* c = dynamic_cast<const CollectionViewCell*>(&v)) return c->isSelected();
    return false;
}

// A label switched off (the caption of a control that is off) says so too:
// it is drawn faded, as the control is.
bool enabledState(const View& v) {
    if (auto* c = dynamic_cast<const Control*>(&v)) return c->isEnabled();
    if (auto* l = dynamic_cast<const Label*>(&v)) return l->isEnabled();
    return true;
}

// Whether a touch on the view does what a person asks for: a control, a
// row of a list that can be selected, or a view that answers a tap.
bool pressable(const View& v) {
    if (!v.isUserInteractionEnabled()) return false;
    if (dynamic_cast<const Control*>(&v)) return true;
    if (dynamic_cast<const TableViewCell*>(&v) || dynamic_cast<const CollectionViewCell*>(&v)) {
        for (auto s = v.superview(); s; s = s->superview()) {
            if (auto* table = dynamic_cast<const TableView*>(s.get())) return table->allowsSelection();
            if (auto* collection = dynamic_cast<const CollectionView*>(s.get())) return collection->allowsSelection();
        }
        return false;
    }
    return std::any_of(v.gestureRecognizers().begin(), v.gestureRecognizers().end(), [](const auto& r) {
        return r->isEnabled() && dynamic_cast<const TapGestureRecognizer*>(r.get());
    });
}

// What a screen reader says for a view: its accessibility label, else the
// texts it and its shown subviews show (a subview with a label of its own
// says that), in drawing order, one blank apart.
void shownTexts(const View& v, std::string* out) {
    if (v.isHidden() || v.alpha() <= 0) return;
    auto say = [out](const std::string& text) {
        if (!out->empty()) *out += ' ';
        *out += text;
    };
    if (!v.accessibilityLabel().empty()) return say(v.accessibilityLabel());
    if (auto text = v.displayedText(); text && !text->empty()) say(*text);
    for (const auto& s : v.subviews()) {
        // A button's title is its text already.
        if (auto* button = dynamic_cast<const Button*>(&v); button && s.get() == button->titleLabel().get()) continue;
        shownTexts(*s, out);
    }
}

std::string accessibleName(const View& v) {
    std::string out;
    shownTexts(v, &out);
    return out;
}

// Every view drawn, in drawing order (hidden and transparent branches left out).
void collectVisible(const std::shared_ptr<View>& v, std::vector<std::shared_ptr<View>>* out) {
    if (v->isHidden() || v->alpha() <= 0) return;
    out->push_back(v);
    for (const auto& s : v->subviews()) collectVisible(s, out);
}

Rect screenFrame(const View& v, const Window& w) {
    Rect r = v.convertRectTo(v.bounds(), nullptr);
    if (&v == &w) r = w.frame();
    else r.origin = {r.origin.x + w.frame().x(), r.origin.y + w.frame().y()};
    return r;
}

// The view's opacity as drawn: its own alpha times its ancestors'.
double drawnAlpha(const View& v) {
    double a = v.alpha();
    for (auto s = v.superview(); s; s = s->superview()) a *= s->alpha();
    return a;
}

// What of the window the view's clipping ancestors let it draw on.
Rect clipFrame(const View& v, const Window& w) {
    Rect r = w.frame();
    for (auto s = v.superview(); s; s = s->superview())
        if (s->clipsToBounds()) r = r.intersection(screenFrame(*s, w));
    return r;
}

Json colourJson(const Color& c) { return {{"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"alpha", c.alpha}}; }

// Where a text view's characters are drawn (its bounds' coordinates) and
// in which colours and size: for a label its lines' box, for a text field
// its line (the typed text or the placeholder), for a text view its lines
// below the top inset. Nothing for other views.
struct TextInk {
    Rect box;
    std::vector<Color> colours;
    double fontSize = 0;
};

Rect lineBox(const Rect& lines, double width, TextAlignment alignment) {
    const double w = std::min(width, lines.width());
    double x = lines.minX();
    if (alignment == TextAlignment::Center) x += (lines.width() - w) / 2;
    if (alignment == TextAlignment::Right) x += lines.width() - w;
    return {x, lines.minY(), w, lines.height()};
}

std::optional<TextInk> textInk(const View& v) {
    if (const auto* label = dynamic_cast<const Label*>(&v)) {
        if (label->text().empty()) return std::nullopt;
        TextInk ink;
        ink.box = lineBox(label->textRectForBounds(label->bounds()), label->sizeThatFits({0, 0}).width,
                          label->textAlignment());
        ink.fontSize = label->font().pointSize();
        Color base = label->isHighlighted() && label->highlightedTextColor() ? *label->highlightedTextColor()
                                                                             : label->textColor();
        auto shown = [&](Color c) { return label->isEnabled() ? c : c.withAlpha(c.alpha * 0.44); };
        ink.colours.push_back(shown(base));
        if (const auto& attributed = label->attributedText()) {
            // Each colour some character is drawn in, once.
            ink.colours.clear();
            for (size_t i = 0; i < attributed->length(); ++i) {
                const Color c = shown(attributed->colorAt(i, base));
                if (std::find(ink.colours.begin(), ink.colours.end(), c) == ink.colours.end()) ink.colours.push_back(c);
            }
        }
        return ink;
    }
    if (const auto* field = dynamic_cast<const TextField*>(&v)) {
        const bool empty = field->text().empty();
        if (empty && field->placeholder().empty()) return std::nullopt;
        TextLayoutOptions o;
        o.font = field->font();
        const Rect lines = field->textRectForBounds(field->bounds());
        o.maxWidth = lines.width();
        o.numberOfLines = 1;
        const Size size = TextLayout(empty ? field->placeholder() : field->text(), o).size();
        const double h = std::min(size.height, lines.height());
        TextInk ink;
        ink.box = lineBox({lines.x(), lines.y() + (lines.height() - h) / 2, lines.width(), h}, size.width,
                          field->textAlignment());
        // The placeholder's own grey when it has no colour (TextField).
        ink.colours.push_back(empty ? field->placeholderColor().value_or(Color::withWhite(0.44)) : field->textColor());
        ink.fontSize = field->font().pointSize();
        return ink;
    }
    if (const auto* view = dynamic_cast<const TextView*>(&v)) {
        if (view->text().empty()) return std::nullopt;
        TextLayoutOptions o;
        o.font = view->font();
        const EdgeInsets& inset = view->textContainerInset();
        o.maxWidth = std::max(1.0, view->bounds().width() - inset.left - inset.right);
        o.lineBreakMode = LineBreakMode::WordWrap;
        const Size size = TextLayout(view->text(), o).size();
        TextInk ink;
        ink.box = lineBox({inset.left, inset.top, o.maxWidth, size.height}, size.width, view->textAlignment());
        ink.colours.push_back(view->textColor());
        ink.fontSize = view->font().pointSize();
        return ink;
    }
    return std::nullopt;
}

// Whether `outer` is `inner` or holds it.
bool holds(const View& outer, const View& inner) { return &outer == &inner || inner.isDescendantOf(&outer); }

Json rectJson(const Rect& r) { return Json{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}}; }

// Where the view's characters lie on the window, their inks and size, and a
// shadow drawn along them: its colour and how far it spreads (its blur
// radius and offset). Nothing for a view without text.
void addTextInk(Json& entry, const View& v, const Window& window, double alpha) {
    auto ink = textInk(v);
    if (!ink) return;
    Rect box = v.convertRectTo(ink->box, nullptr);
    box.origin = {box.origin.x + window.frame().x(), box.origin.y + window.frame().y()};
    entry["textFrame"] = rectJson(box);
    auto colours = Json::array();
    for (const auto& c : ink->colours) colours.push_back(colourJson(c.withAlpha(c.alpha * alpha)));
    entry["textColors"] = colours;
    entry["fontSize"] = ink->fontSize;
    const auto& layer = *v.layer();
    if (layer.shadowOpacity() > 0 && layer.shadowColor().alpha > 0) {
        entry["textShadow"] =
            colourJson(layer.shadowColor().withAlpha(layer.shadowColor().alpha * layer.shadowOpacity()));
        entry["textShadowRadius"] = layer.shadowRadius();
        entry["textShadowOffset"] =
            Json{{"width", layer.shadowOffset().width}, {"height", layer.shadowOffset().height}};
    }
}

// One view of the dump.
Json viewJson(const View& v, const Window& window) {
    auto text = v.displayedText();
    Json entry = {{"class", v.className()},
                  {"frame", rectJson(screenFrame(v, window))},
                  {"clipFrame", rectJson(clipFrame(v, window))},
                  {"text", text ? Json(*text) : Json(nullptr)},
                  {"selected", selectedState(v)},
                  {"enabled", enabledState(v)}};
    if (auto* button = dynamic_cast<const Button*>(&v);
        button && (button->currentImage() || button->currentBackgroundImage()))
        entry["image"] = true;
    if (!v.accessibilityLabel().empty()) entry["accessibilityLabel"] = v.accessibilityLabel();
    if (pressable(v)) {
        entry["pressable"] = true;
        entry["accessibleName"] = accessibleName(v);
    }
    const double alpha = drawnAlpha(v);
    if (auto background = v.backgroundColor(); background && background->alpha > 0 && !background->pattern)
        entry["backgroundColor"] = colourJson(background->withAlpha(background->alpha * alpha));
    addTextInk(entry, v, window, alpha);
    return entry;
}

}  // namespace

bool showsText(const View& v, const std::string& text) {
    auto shown = v.displayedText();
    return (shown && *shown == text) || v.accessibilityLabel() == text;
}

bool frontMostTakesTouches(HeadlessHost& host, Window& window, const std::string& text) {
    std::shared_ptr<View> front;
    Point centre;
    const Rect area = window.bounds();
    for (const auto& v : host.visibleViews()) {
        if (!showsText(*v, text)) continue;
        Rect b = v->bounds();
        Point c = v->toWindow({b.midX(), b.midY()});
        if (!area.contains(c)) continue;
        front = v;
        centre = c;
    }
    if (!front) return false;
    auto hit = window.hitTest(centre, nullptr);
    if (!hit || !(hit == front || hit->isDescendantOf(front.get()) || front->isDescendantOf(hit.get()))) return false;
    for (auto v = front; v; v = v->superview()) {
        if (auto* c = dynamic_cast<const Control*>(v.get()); c && !c->isEnabled()) return false;
    }
    for (auto v = hit; v; v = v->superview()) {
        if (auto* c = dynamic_cast<const Control*>(v.get()); c && !c->isEnabled()) return false;
    }
    return hit->isUserInteractionEnabled();
}

std::shared_ptr<Control> captionControl(const HeadlessHost& host, const View& caption) {
    for (auto v = caption.superview(); v; v = v->superview())
        if (dynamic_cast<const Control*>(v.get())) return nullptr;
    const Rect c = caption.convertRectTo(caption.bounds(), nullptr);
    // How far the caption may sit below its control's lower edge.
    constexpr double kLargestGap = 12;
    std::shared_ptr<Control> best;
    double bestGap = 0;
    for (const auto& v : host.visibleViews()) {
        auto control = std::dynamic_pointer_cast<Control>(v);
        if (!control || holds(*control, caption) || holds(caption, *control)) continue;
        if (auto text = control->displayedText(); text && !text->empty()) continue;
        const Rect f = control->convertRectTo(control->bounds(), nullptr);
        if (f.width() <= 0 || f.height() <= 0) continue;
        const double gap = c.minY() - f.maxY();
        if (gap > kLargestGap || f.maxY() > c.midY() || f.minY() >= c.minY()) continue;
        if (c.midX() < f.minX() || c.midX() > f.maxX()) continue;
        if (!best || std::abs(gap) < bestGap) {
            best = control;
            bestGap = std::abs(gap);
        }
    }
    return best;
}

bool controlTakesTouches(Window& window, const std::shared_ptr<Control>& control) {
    const Rect b = control->bounds();
    const Point centre = control->toWindow({b.midX(), b.midY()});
    if (!window.bounds().contains(centre)) return false;
    auto hit = window.hitTest(centre, nullptr);
    if (!hit || !holds(*control, *hit)) return false;
    for (std::shared_ptr<View> v = control; v; v = v->superview()) {
        if (auto* c = dynamic_cast<const Control*>(v.get()); c && !c->isEnabled()) return false;
        if (!v->isUserInteractionEnabled()) return false;
    }
    return true;
}

Json visibleViewsJson(const std::shared_ptr<Window>& window) {
    window->layoutIfNeeded();
    std::vector<std::shared_ptr<View>> views;
    collectVisible(window, &views);
    auto list = Json::array();
    for (const auto& v : views) list.push_back(viewJson(*v, *window));
    return list;
}

}  // namespace qv::scriptviews
