#pragma once
// A font: a family, a size in points and a weight. Every family draws with
// the system's CJK font when it lacks a glyph; a family that is not installed
// falls back to the system font.
#include <string>

namespace qv {

class Font {
public:
    Font() = default;

    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    // A font by family name ("Helvetica-Bold" style names set the weight);
    // a family that is not installed gives the system family.
    static Font named(const std::string& name, double size);
    static std::string systemFamily();
    // Reads the font configuration and opens the system font, plain and
    // bold, on a worker thread, and returns at once: the first text measured
    // on the main thread then finds them read. For a program's start.
    // Where no installed font draws Chinese, it logs so (see below).
    static void loadInBackground();
    // Whether an installed font draws Chinese text, as every screen's labels
    // are. Where none does, every label would show boxes: the first call
    // logs that once, with the package that gives one.
    static bool drawsChinese();

    // The same family and weight at another size.
    Font withSize(double size) const;
    Font withBold(bool bold) const;

    const std::string& familyName() const { return family_; }
    // The name the font was asked for (the family unless made by `named`).
    const std::string& fontName() const { return name_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }

    // Metrics in points.
    double lineHeight() const;
    double ascender() const;
    double descender() const;

    bool operator==(const Font& o) const {
        return family_ == o.family_ && size_ == o.size_ && bold_ == o.bold_ && name_ == o.name_;
    }

private:
    Font(std::string family, std::string name, double size, bool bold)
        : family_(std::move(family)), name_(std::move(name)), size_(size), bold_(bold) {}
    std::string family_ = systemFamily();
    std::string name_ = systemFamily();
    double size_ = 17;
    bool bold_ = false;
};

}  // namespace qv
