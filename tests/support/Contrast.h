#pragma once
// How well a title reads on what is drawn behind it: the contrast ratio of
// two colours from their relative luminance (the WCAG definitions), and a
// probe of a screen's drawing around a title's frame.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "support/SnapshotFile.h"

namespace qv::test {

inline double relativeLuminance(const Color& c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

// From 1 (the same luminance) to 21 (black on white).
inline double contrastRatio(const Color& a, const Color& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest contrast between `title` and the pixels of `shot` on a ring
// `margin` points outside `frame` (points, in the shot's coordinates): what
// lies behind the title's text, probed where the text itself is not. Points
// off the picture are skipped; 0 when no point is left.
inline double lowestContrastAround(const Image& shot, const Rect& frame, const Color& title, double margin = 2) {
    const double s = shot.scale();
    double lowest = 0;
    bool any = false;
    auto probe = [&](double x, double y) {
        const int px = static_cast<int>(std::floor(x * s)), py = static_cast<int>(std::floor(y * s));
        if (px < 0 || py < 0 || px >= shot.pixelWidth() || py >= shot.pixelHeight()) return;
        const double ratio = contrastRatio(shot.pixelAt(px, py), title);
        lowest = any ? std::min(lowest, ratio) : ratio;
        any = true;
    };
    const double x0 = frame.minX() - margin, x1 = frame.maxX() + margin;
    const double y0 = frame.minY() - margin, y1 = frame.maxY() + margin;
    for (int i = 0; i <= 8; ++i) {
        const double t = i / 8.0;
        probe(x0 + (x1 - x0) * t, y0);
        probe(x0 + (x1 - x0) * t, y1);
        probe(x0, y0 + (y1 - y0) * t);
        probe(x1, y0 + (y1 - y0) * t);
    }
    return lowest;
}

// A colour drawn with its alpha over an opaque one.
inline Color over(const Color& top, const Color& under) {
    const double a = std::clamp(top.alpha, 0.0, 1.0);
    return Color::rgba(top.red * a + under.red * (1 - a), top.green * a + under.green * (1 - a),
                       top.blue * a + under.blue * (1 - a));
}

// A shadow drawn along a text's characters: its colour (with the layer's
// opacity), blur radius and offset, in points.
struct TextShadow {
    Color colour;
    double radius = 0;
    Size offset;
};

// What of a shadow's colour a character's stroke leaves at its middle once
// blurred: the Gaussian's share over a stroke about a twelfth of the font
// size wide (a blur of sigma radius/2, as the renderer draws it). A crisp
// shadow keeps its colour; a soft one spreads it thin.
inline double shadowCoverage(double radius, double fontSize) {
    const double sigma = std::max(0.0, radius) / 2;
    if (sigma <= 0) return 1;
    const double stroke = std::max(1.0, fontSize / 12);
    return std::erf(stroke / (2 * std::sqrt(2.0) * sigma));
}

// How a text reads on a screen's drawing: `box` is where its characters
// lie and `clip` what of the screen its view may draw on (points, in the
// shot's coordinates); only the part of the box inside the clip is read.
// The clip's share of the pixels on two rings just outside the box, 1 and
// 1.5 points out, is the picture under the text (a line box holds its
// characters with room to spare; a frame drawn round the text further out
// is not its background); a text with a shadow is ringed beyond the
// shadow's reach, so its shadow is never taken for the background. The ink,
// with its alpha, is drawn over each pixel and measured against it; a
// shadow counts as ink too, at the strength its blur leaves along a stroke
// (a crisp dark outline reads on a light picture, a faint halo does not),
// and a pixel reads at the better of the two. The result is the contrast
// that all but the lowest tenth of the points reach (a corner of a
// neighbouring view at the edge of a ring does not decide it; a background
// under the text does), for the ink that reads worst. None when no point
// lies on the picture or nothing of the box is inside the clip.
inline std::optional<double> textContrast(const Image& shot, const Rect& textBox, const Rect& clip,
                                          const std::vector<Color>& inks,
                                          const std::optional<TextShadow>& shadow = std::nullopt,
                                          double fontSize = 12) {
    const Rect box = textBox.intersection(clip);
    if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
    const double s = shot.scale();
    std::vector<Color> under;
    auto probe = [&](double x, double y) {
        if (x < clip.minX() || y < clip.minY() || x >= clip.maxX() || y >= clip.maxY()) return;
        const int px = static_cast<int>(std::floor(x * s)), py = static_cast<int>(std::floor(y * s));
        if (px < 0 || py < 0 || px >= shot.pixelWidth() || py >= shot.pixelHeight()) return;
        under.push_back(shot.pixelAt(px, py));
    };
    const double reach = shadow ? std::max(std::abs(shadow->offset.width), std::abs(shadow->offset.height)) +
                                      std::max(0.0, shadow->radius)
                                : 0;
    for (const double margin : {1.0 + reach, 1.5 + reach}) {
        const double x0 = box.minX() - margin, x1 = box.maxX() + margin;
        const double y0 = box.minY() - margin, y1 = box.maxY() + margin;
        const int across = std::max(1, static_cast<int>((x1 - x0) * s)),
                  down = std::max(1, static_cast<int>((y1 - y0) * s));
        for (int i = 0; i <= across; ++i) {
            probe(x0 + (x1 - x0) * i / across, y0);
            probe(x0 + (x1 - x0) * i / across, y1);
        }
        for (int i = 1; i < down; ++i) {
            probe(x0, y0 + (y1 - y0) * i / down);
            probe(x1, y0 + (y1 - y0) * i / down);
        }
    }
    if (under.empty() || inks.empty()) return std::nullopt;
    std::optional<Color> outline;
    if (shadow) outline = shadow->colour.withAlpha(shadow->colour.alpha * shadowCoverage(shadow->radius, fontSize));
    double worst = 21;
    for (const auto& ink : inks) {
        std::vector<double> ratios;
        ratios.reserve(under.size());
        for (const auto& pixel : under) {
            double ratio = contrastRatio(over(ink, pixel), pixel);
            if (outline) ratio = std::max(ratio, contrastRatio(over(*outline, pixel), pixel));
            ratios.push_back(ratio);
        }
        const auto tenth = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 10);
        std::nth_element(ratios.begin(), tenth, ratios.end());
        worst = std::min(worst, *tenth);
    }
    return worst;
}

// Where a view's text is drawn, in its bounds: for a label the lines' own
// box (a label is often as tall as its bar and wider than its text), for a
// button its title's, for any other view its bounds.
inline Rect textBox(const View& view) {
    if (const auto* button = dynamic_cast<const Button*>(&view); button && button->titleLabel())
        return button->titleLabel()->convertRectTo(textBox(*button->titleLabel()), &view);
    const auto* label = dynamic_cast<const Label*>(&view);
    if (!label) return view.bounds();
    const Rect lines = label->textRectForBounds(view.bounds());
    const double w = std::min(label->sizeThatFits({0, 0}).width, lines.width());
    double x = lines.minX();
    if (label->textAlignment() == TextAlignment::Center) x += (lines.width() - w) / 2;
    if (label->textAlignment() == TextAlignment::Right) x += lines.width() - w;
    return {x, lines.minY(), w, lines.height()};
}

// The same probe around a title on screen: the window drawn as it is now,
// the box of the title's text taken into the window's coordinates.
inline double titleContrastOnScreen(View& window, const View& title, const Color& colour, double margin = 2) {
    auto shot = Renderer::render(window);
    if (!shot) return 0;
    return lowestContrastAround(*shot, title.convertRectTo(textBox(title), &window), colour, margin);
}

// A button's title in its normal colour against what is drawn around it.
inline double buttonTitleContrast(View& window, const Button& button, double margin = 2) {
    const auto colour = button.titleColorForState(ControlStateNormal);
    if (!colour || !button.titleLabel()) return 0;
    return titleContrastOnScreen(window, *button.titleLabel(), *colour, margin);
}

}  // namespace qv::test
