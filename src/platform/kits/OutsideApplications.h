#pragma once
// Which of the other makers' applications stand on this device beside ours
// (the messenger, WeChat, QQ, an old QQ that cannot sign in, Weibo) and how
// their stand-ins answer a request (approve or cancel). The host sets them
// once at start (qvideo --apps, --app-answer); tests set their own.
#include <set>
#include <string>
#include <vector>

namespace qv {

class OutsideApplications {
public:
    enum class Answer { Approve, Cancel };

    static constexpr const char* kMessenger = "messenger";
    static constexpr const char* kWeChat = "wechat";
    static constexpr const char* kQQ = "qq";
    static constexpr const char* kQQOld = "qq-old";
    static constexpr const char* kWeibo = "weibo";

    // Every name an application can have here, in this order.
    static const std::vector<std::string>& knownNames();
    // The default set: every known application but the old QQ.
    static std::set<std::string> defaultNames();

    // Reads a comma-separated list of known names, or "none". False, with
    // the reason in *error, for an empty list or an unknown name.
    static bool parseList(const std::string& list, std::set<std::string>* names, std::string* error);
    // Reads "approve" or "cancel".
    static bool parseAnswer(const std::string& text, Answer* answer);

    static void setPresent(std::set<std::string> names);
    static bool isPresent(const std::string& name);
    static void setAnswer(Answer answer);
    static Answer answer();
    // Back to the default set and approve (tests).
    static void reset();
};

}  // namespace qv
