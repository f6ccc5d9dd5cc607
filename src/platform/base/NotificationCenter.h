#pragma once
// Application notifications by name, delivered synchronously on the posting
// thread to every observer registered under that name, in the order they
// registered. Observers registered or removed during a post take effect for
// the following posts; a removed observer is never called again.
#include "platform/base/Notification.h"
#include "platform/base/ObserverToken.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qv {

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers callback for notifications named name; keep the token for as
    // long as the observer lives.
    [[nodiscard]] ObserverToken addObserver(const std::string& name, Callback callback);
    void post(const std::string& name, std::any object = {}, std::map<std::string, std::any> userInfo = {});
    void post(const Notification& notification);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qv
