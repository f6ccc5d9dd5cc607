#pragma once
// The channel descriptor of a project type: its name, category text, the
// colours of its row and its icon.
#include <string>

#include "platform/ui/Color.h"

namespace qv {

struct ChannelModel {
    std::string name;
    std::string category;
    Color colorNormal;
    Color colorSelected;
    std::string strImageName;

    bool operator==(const ChannelModel&) const = default;
};

}  // namespace qv
