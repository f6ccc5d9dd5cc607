#pragma once
// Stand-in of the messenger application beside ours, present when the
// outside applications include the messenger (--apps). It answers the
// scheme "quelmo" ("Quelmo://" and "quelmo://"; schemes compare without
// regard to case):
//   "quelmo://open" + "app" or "gms" + id   a login: it takes a one-time code
//       of its user from the open platform's stand-in (/messenger/test/code)
//       and, as --app-answer or a test says, puts the login item
//       {"code": ["tokenType", code, uid]} on the pasteboard under type 1
//       (an empty code for a cancel, unreadable bytes when a test asks) and
//       opens id + "://";
//   "quelmo://share" + word + id            a card message: it reads the
//       package of type 0 and keeps it (tests read it back);
//   anything else                           nothing (the installed check).
// The items are in the SDK's format; the application hands over how it
// reads and writes them (install).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/KeyedArchive.h"

namespace qv {

class MessengerApplication {
public:
    enum class Answer { FromOptions, Approve, Cancel, Unreadable };

    // How the messenger reads and writes its pasteboard items by type index.
    struct Items {
        std::function<void(const KeyedValue::Dictionary& content, int type)> write;
        std::function<std::optional<KeyedValue::Dictionary>(int type)> read;
    };

    // The pasteboard type of the login item, which a test may spoil.
    static constexpr const char* kLoginItemType = "com.sendBoard.quelmo";
    // The messenger user signed in on the device (one of the stand-in's two).
    static constexpr const char* kDefaultUser = "600000001";

    // Registers the scheme when the messenger is among the present
    // applications; unregisters it otherwise.
    static void install(Items items);
    static void uninstall();
    // How the next logins are answered; FromOptions follows --app-answer.
    static void setTestAnswer(Answer answer);
    static void setUser(std::string uid);
    // The card packages received, oldest first; clearing forgets them.
    static std::vector<KeyedValue::Dictionary> receivedPackages();
    static std::vector<std::string> openedURLs();
    static void clearReceived();

    // Handles one URL as the messenger would (the registered handler).
    static bool handle(const std::string& url);
};

}  // namespace qv
