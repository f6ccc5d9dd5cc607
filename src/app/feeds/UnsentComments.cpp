#include "app/feeds/UnsentComments.h"

#include <algorithm>

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"

namespace qv {

namespace {

// In the settings store: {"owner": user id, "comments": [{"videoId",
// "text", "replyedUserId", "key", "keyContent"}, ...]}, the newest last.
constexpr const char* kStoreKey = "UnsentComments";

std::string signedInUser() { return AppSetting::getUserID().value_or(""); }

// The text cut to at most `bytes`, at a character's start.
std::string cutText(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The kept comments, when they are the signed-in person's. A sign-out
// forgets them (watched from the first use on: before it, the owner's id
// stands for the sign-out, which removed it).
PlistValue::Array keptComments() {
    static const ObserverToken signedOut = NotificationCenter::defaultCenter().addObserver(
        NotificationLogoutTokenSucceed, [](const Notification&) { UnsentComments::forgetAll(); });
    (void)signedOut;
    auto kept = UserDefaults::standard().dictionaryForKey(kStoreKey);
    if (!kept) return {};
    auto owner = kept->find("owner");
    auto comments = kept->find("comments");
    if (owner == kept->end() || !owner->second.string() || *owner->second.string() != signedInUser()) return {};
    if (comments == kept->end() || !comments->second.array()) return {};
    return *comments->second.array();
}

void store(PlistValue::Array comments) {
    if (comments.empty()) {
        UserDefaults::standard().removeObjectForKey(kStoreKey);
        return;
    }
    UserDefaults::standard().setObject(
        kStoreKey, PlistValue(PlistValue::Dictionary{{"owner", signedInUser()}, {"comments", std::move(comments)}}));
}

bool isClip(const PlistValue& entry, const std::string& videoId) { return entry.textAt("videoId") == videoId; }

}  // namespace

std::optional<UnsentComment> UnsentComments::find(const std::string& videoId) {
    const auto comments = keptComments();
    auto it = std::find_if(comments.begin(), comments.end(), [&](const auto& e) { return isClip(e, videoId); });
    if (it == comments.end() || it->textAt("text").empty()) return std::nullopt;
    return UnsentComment{it->textAt("text"), it->textAt("replyedUserId"),
                         CreateActionKey::restored(it->textAt("keyContent"), it->textAt("key"))};
}

void UnsentComments::keep(const std::string& videoId, const UnsentComment& comment) {
    auto comments = keptComments();
    const auto before = comments.size();
    std::erase_if(comments, [&](const auto& e) { return isClip(e, videoId); });
    // Nothing to forget: the store (perhaps another person's) stays as it is.
    if (comment.text.empty() && comments.size() == before) return;
    if (!comment.text.empty()) {
        PlistValue::Dictionary entry{
            {"videoId", videoId},
            {"text", cutText(comment.text, kMaxTextBytes)},
            {"replyedUserId", comment.replyedUserId},
            {"key", comment.key.key()},
            {"keyContent", cutText(comment.key.content(), kMaxTextBytes * 2)},
        };
        comments.emplace_back(std::move(entry));
        if (comments.size() > kMaxClips) comments.erase(comments.begin(), comments.end() - kMaxClips);
    }
    store(std::move(comments));
}

void UnsentComments::forgetAll() { UserDefaults::standard().removeObjectForKey(kStoreKey); }

}  // namespace qv
