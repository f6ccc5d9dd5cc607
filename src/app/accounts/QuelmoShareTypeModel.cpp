/*
 * Takes a chat target out of a call-back text by stripping and splitting it: "42&type=1" gives ID
 * "42" and type 1.
 */
#include "app/accounts/QuelmoShareTypeModel.h"

#include "app/core/StringAddition.h"

namespace qv {
namespace {

// The search resumes where it erased, since the rest has moved up. The text to remove must not be
// empty, or the loop would never end.
void removeAll(std::string& text, const std::string& what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

void QuelmoShareTypeModel::assignWithString(const std::string& text) {
    std::string rest = text;
    removeAll(rest, " ");
    removeAll(rest, "session900000001://id=");
    const std::string separator = "&type=";
    const auto at = rest.find(separator);
    if (at == std::string::npos) return;
    const std::string id = rest.substr(0, at);
    const std::string kind = rest.substr(at + separator.size());
    if (!isValidString(id) || !isValidString(kind)) return;
    ID = id;
    type = kind == "1" ? 1 : kind == "2" ? 2 : kind == "3" ? 3 : 0;
}

void QuelmoShareTypeModel::releaseModel() {
    ID.clear();
    type = 0;
}

}  // namespace qv
