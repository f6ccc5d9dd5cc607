// Project types of CommonToolsMethods.
#include "app/core/CommonToolsMethods.h"

#include <array>

namespace qv {
namespace {

// The position is the project type id minus 1, and the dictionary, the index lookup and the
// channel list all rely on it. Reordering the names changes what an id means.
constexpr std::array<const char*, 6> kProjectTypeNames = {"健身", "娱乐", "家庭", "宠物", "美食", "其它"};

}  // namespace

std::vector<std::string> CommonToolsMethods::getPjTypeArr() {
    return {kProjectTypeNames.begin(), kProjectTypeNames.end()};
}

std::map<std::string, std::string> CommonToolsMethods::getPjTypeDict() {
    std::map<std::string, std::string> types;
    for (size_t i = 0; i < kProjectTypeNames.size(); ++i) types.emplace(std::to_string(i + 1), kProjectTypeNames[i]);
    return types;
}

std::optional<std::string> CommonToolsMethods::getStringPjTypeArr(uint64_t index) {
    // The index is unsigned, so a negative number converted by a caller becomes huge and ends here
    // too.
    if (index >= kProjectTypeNames.size()) return std::nullopt;
    return kProjectTypeNames[index];
}

}  // namespace qv

namespace qv {
namespace {

struct ChannelColors {
    double normal[3];
    double selected[3];
};

// Components run from 0 to 255. There must be one row per project type name in the same order,
// because the channel loop is bounded by the names and not by this table.
constexpr ChannelColors kChannelColors[] = {
    {{253, 179, 69}, {248, 168, 50}}, {{255, 144, 90}, {250, 137, 82}},  {{255, 106, 90}, {247, 96, 79}},
    {{238, 84, 130}, {229, 75, 121}}, {{120, 104, 214}, {109, 94, 201}}, {{77, 102, 211}, {71, 95, 197}},
};

}  // namespace

std::vector<ChannelModel> CommonToolsMethods::getChannelArray() {
    std::vector<ChannelModel> channels;
    for (size_t i = 0; i < kProjectTypeNames.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        const ChannelColors& c = kChannelColors[i];
        // The values are positional and follow the field order of ChannelModel. For i = 2 they
        // give "家庭", category "3" and "find_channel_3.png".
        channels.push_back(ChannelModel{
            kProjectTypeNames[i], std::to_string(id), Color::rgb255(c.normal[0], c.normal[1], c.normal[2]),
            Color::rgb255(c.selected[0], c.selected[1], c.selected[2]), "find_channel_" + std::to_string(id) + ".png"});
    }
    return channels;
}

}  // namespace qv
