/*
 * Describes a paint as a plain value that views can copy and compare, with factories for common
 * colours. Copies share the pattern image, which lives as long as some colour still holds it.
 */
#pragma once
// An RGBA colour (components 0..1), or a pattern that tiles an image.
#include <memory>

namespace qv {

// Declared only, as a shared pointer doesn't need the full type here.
class Image;

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    // When set, the colour paints this image tiled from the origin.
    std::shared_ptr<const Image> pattern;

    // Compares components exactly and patterns by pointer, so two equal-looking images loaded
    // separately differ.
    bool operator==(const Color& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha && pattern == o.pattern;
    }

    static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a, nullptr}; }
    // Components given as 0..255 values.
    static Color rgb255(double r, double g, double b, double a = 1.0) {
        // Alpha isn't divided: it stays 0..1, so 255, 0, 0 with 0.5 is half-transparent red.
        return {r / 255, g / 255, b / 255, a, nullptr};
    }
    static Color withWhite(double w, double a = 1.0) { return {w, w, w, a, nullptr}; }
    static Color patternImage(std::shared_ptr<const Image> image);

    static Color clearColor() { return {0, 0, 0, 0, nullptr}; }
    static Color blackColor() { return {0, 0, 0, 1, nullptr}; }
    static Color whiteColor() { return {1, 1, 1, 1, nullptr}; }
    static Color grayColor() { return withWhite(0.5); }
    static Color lightGrayColor() { return withWhite(2.0 / 3.0); }
    static Color darkGrayColor() { return withWhite(1.0 / 3.0); }
    static Color redColor() { return {1, 0, 0, 1, nullptr}; }
    static Color greenColor() { return {0, 1, 0, 1, nullptr}; }
    static Color blueColor() { return {0, 0, 1, 1, nullptr}; }
    static Color yellowColor() { return {1, 1, 0, 1, nullptr}; }

    // Keeps the pattern, if there is one.
    Color withAlpha(double a) const {
        Color c = *this;
        c.alpha = a;
        return c;
    }
    bool isPattern() const { return pattern != nullptr; }
    // A pattern never counts as clear, even at alpha 0.
    bool isClear() const { return !pattern && alpha <= 0; }
};

}  // namespace qv
