#pragma once
// The unread-count poll: every 120 seconds, and once at once on start, asks
// the video service for the signed-in user's unread notification and comment
// counts, stores them (AppSetting saveUnReadMessageCountInfo) and posts
// NotificationMessageReceived. Without a stored user id a firing does
// nothing. The repeating timer on the main run loop holds the poller, so the
// poller lives as long as its timer; pausing moves the next firing to the
// distant future, resuming fires at once and then every 120 seconds again.
// A sign-in (NotificationRegisterOrLoginSucceed) asks for the counts at once,
// so the new user's mark does not wait for the next firing.
#include <memory>

#include "app/data/ServerConnection.h"
#include "platform/base/JsonFwd.h"
#include "platform/base/ObserverToken.h"

namespace qv {

class API;
class MessageCountModel;
class Timer;

class MessageNotificationControl : public ServerConnectionDelegate,
                                   public std::enable_shared_from_this<MessageNotificationControl> {
public:
    static constexpr double kPollInterval = 120.0;

    // Makes the request object (toasts off) and an empty count record, and
    // starts the timer, which fires at once.
    static std::shared_ptr<MessageNotificationControl> init();
    // A poller as init makes it, started.
    static std::shared_ptr<MessageNotificationControl> run();

    MessageNotificationControl();
    ~MessageNotificationControl() override;

    // Schedules the repeating timer and fires it once at once; nothing when a
    // timer is already set.
    void startTimer();
    // Pause: a valid timer's next firing moves to the distant future.
    void cancalTimer();
    // Resume: a valid timer fires at once and then every 120 seconds; without
    // one, startTimer.
    void resumeTimer();
    // cancalTimer, then resumeTimer.
    void restartTimer();
    // A user signed in: restartTimer, a poll at once.
    void loginSuccess();

    // The timer's action: one poll.
    void timeAction();
    // One poll: the count request for the stored user id, when there is one.
    void loadMessage();
    // The count request's result action.
    void dataGetLastestMsgNumsReceived(ServerConnection& request, const Json* reply);
    void postNotfition();

    const std::shared_ptr<Timer>& timer() const { return timer_; }
    const std::shared_ptr<MessageCountModel>& countModel() const { return countModel_; }

private:
    std::shared_ptr<API> ssAPI_;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<MessageCountModel> countModel_;
    ObserverToken loginObserver_;
};

}  // namespace qv
