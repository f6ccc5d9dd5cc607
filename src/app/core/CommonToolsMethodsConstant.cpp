// Project types of CommonToolsMethods.
#include "app/core/CommonToolsMethods.h"

#include <array>

namespace qv {
namespace {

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
    if (index >= kProjectTypeNames.size()) return std::nullopt;
    return kProjectTypeNames[index];
}

}  // namespace qv
