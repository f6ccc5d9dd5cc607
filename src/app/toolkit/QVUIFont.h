#pragma once
// The shared font table: every getter gives the base font's family at the
// design size S (half the number in the name) plus the deviation.
#include <mutex>

#include "platform/ui/Font.h"

namespace qv {

class QVUIFont {
public:
    static QVUIFont& sharedQVUIFont();

    Font font() const;
    void setFont(const Font& font);
    int deviation() const;
    void setDeviation(int deviation);

    Font getF10Font() const { return sized(5); }
    Font getF16Font() const { return sized(8); }
    Font getF18Font() const { return sized(9); }
    Font getF20Font() const { return sized(10); }
    Font getF22Font() const { return sized(11); }
    Font getF24Font() const { return sized(12); }
    Font getF26Font() const { return sized(13); }
    Font getF28Font() const { return sized(14); }
    Font getF30Font() const { return sized(15); }
    Font getF32Font() const { return sized(16); }
    Font getF34Font() const { return sized(17); }
    Font getF36Font() const { return sized(18); }
    Font getF38Font() const { return sized(19); }
    Font getF40Font() const { return sized(20); }
    Font getF42Font() const { return sized(21); }
    Font getF44Font() const { return sized(22); }
    Font getF56Font() const { return sized(28); }

private:
    QVUIFont();
    Font sized(int size) const;
    mutable std::mutex mutex_;
    Font font_;
    int deviation_ = 0;
};

}  // namespace qv
