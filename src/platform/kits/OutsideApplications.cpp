#include "platform/kits/OutsideApplications.h"

#include <algorithm>
#include <mutex>

namespace qv {
namespace {

// Starts with the same values that reset restores, so both places must change together.
struct OutsideState {
    std::mutex mutex;
    std::set<std::string> present = OutsideApplications::defaultNames();
    OutsideApplications::Answer answer = OutsideApplications::Answer::Approve;
};

OutsideState& outsideState() {
    static auto* s = new OutsideState();  // lives until the process ends
    return *s;
}

}  // namespace

const std::vector<std::string>& OutsideApplications::knownNames() {
    static const std::vector<std::string> names{kMessenger, kWeChat, kQQ, kQQOld, kWeibo};
    return names;
}

std::set<std::string> OutsideApplications::defaultNames() { return {kMessenger, kWeChat, kQQ, kWeibo}; }

bool OutsideApplications::parseList(const std::string& list, std::set<std::string>* names, std::string* error) {
    std::set<std::string> found;
    // "none" counts only as the whole list; in "none,qq" it is looked up as a name and refused.
    if (list == "none") {
        if (names) *names = found;
        return true;
    }
    std::size_t start = 0;
    // The test is <= so that an empty last name is seen: for "qq," start becomes 3, equal to the
    // size, and one more pass finds the empty name and fails. An empty list fails the same way.
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto& known = knownNames();
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            if (error) {
                *error = name.empty() ? "an empty name in the list of applications"
                                      : "unknown application \"" + name +
                                            "\" (known: messenger, wechat, qq, qq-old, weibo, or none)";
            }
            return false;
        }
        // A repeated name is accepted and kept once.
        found.insert(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Written only after the whole list has passed, so a failed parse leaves *names as it was.
    if (names) *names = std::move(found);
    return true;
}

bool OutsideApplications::parseAnswer(const std::string& text, Answer* answer) {
    if (text != "approve" && text != "cancel") return false;
    // A null answer pointer makes this a mere check of the text.
    if (answer) *answer = text == "approve" ? Answer::Approve : Answer::Cancel;
    return true;
}

void OutsideApplications::setPresent(std::set<std::string> names) {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    outsideState().present = std::move(names);
}

bool OutsideApplications::isPresent(const std::string& name) {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    return outsideState().present.count(name) > 0;
}

void OutsideApplications::setAnswer(Answer answer) {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    outsideState().answer = answer;
}

OutsideApplications::Answer OutsideApplications::answer() {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    return outsideState().answer;
}

void OutsideApplications::reset() {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    outsideState().present = defaultNames();
    outsideState().answer = Answer::Approve;
}

}  // namespace qv
