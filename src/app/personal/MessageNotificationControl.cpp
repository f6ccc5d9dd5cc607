#include "app/personal/MessageNotificationControl.h"

#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/core/TimerAddition.h"
#include "app/data/API.h"
#include "app/data/ReplyFields.h"
#include "app/personal/MessageCountModel.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"

namespace qv {

MessageNotificationControl::MessageNotificationControl() : countModel_(std::make_shared<MessageCountModel>()) {}

MessageNotificationControl::~MessageNotificationControl() {
    if (ssAPI_) ssAPI_->cancel();
}

std::shared_ptr<MessageNotificationControl> MessageNotificationControl::init() {
    auto poller = std::make_shared<MessageNotificationControl>();
    poller->ssAPI_ = API::initWithDelegate(poller, &MessageNotificationControl::dataGetLastestMsgNumsReceived);
    poller->ssAPI_->setShowNetErrToast(false);
    std::weak_ptr<MessageNotificationControl> weak = poller;
    poller->loginObserver_ = NotificationCenter::defaultCenter().addObserver(NotificationRegisterOrLoginSucceed,
                                                                             [weak](const Notification&) {
                                                                                 if (auto self = weak.lock())
                                                                                     self->loginSuccess();
                                                                             });
    poller->startTimer();
    return poller;
}

std::shared_ptr<MessageNotificationControl> MessageNotificationControl::run() {
    auto poller = init();
    poller->startTimer();
    return poller;
}

void MessageNotificationControl::startTimer() {
    if (timer_) return;
    // The timer holds the poller for as long as it is scheduled.
    auto self = shared_from_this();
    timer_ = Timer::scheduled(kPollInterval, true, [self](Timer&) { self->timeAction(); });
    timer_->fire();
}

void MessageNotificationControl::cancalTimer() {
    if (timer_ && timer_->isValid()) pauseTimer(timer_);
}

void MessageNotificationControl::resumeTimer() {
    if (timer_ && timer_->isValid()) {
        qv::resumeTimer(timer_);
    } else {
        startTimer();
    }
}

void MessageNotificationControl::restartTimer() {
    cancalTimer();
    resumeTimer();
}

void MessageNotificationControl::loginSuccess() { restartTimer(); }

void MessageNotificationControl::timeAction() { loadMessage(); }

void MessageNotificationControl::loadMessage() {
    const auto userId = AppSetting::getUserID();
    if (!userId || userId->empty()) return;
    ssAPI_->api_GetMessageNotification(*userId);
}

void MessageNotificationControl::dataGetLastestMsgNumsReceived(ServerConnection& request, const Json* reply) {
    if (request.hasError() || request.statusCode() != 200) return;
    // The counts of this reply only: a key it lacks reads as 0.
    static const Json empty = Json::object();
    const Json* data = &empty;
    if (reply && reply->is_object()) {
        auto it = reply->find("data");
        if (it != reply->end() && it->is_object()) data = &*it;
    }
    // A count past any real number of messages is held at the largest one,
    // so the badge total stays a plain sum; a negative count keeps its sign.
    countModel_->setCountNote(MessageCountModel::clampedServiceCount(ReplyFields::int64Value(*data, "noticecount")));
    countModel_->setCountComment(
        MessageCountModel::clampedServiceCount(ReplyFields::int64Value(*data, "commentcount")));
    AppSetting::saveUnReadMessageCountInfo(*countModel_);
    postNotfition();
}

void MessageNotificationControl::postNotfition() {
    NotificationCenter::defaultCenter().post(NotificationMessageReceived);
}

}  // namespace qv
