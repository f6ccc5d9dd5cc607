#include "app/root/CoreEngine.h"

#include <any>
#include <chrono>

#include "app/accounts/QVLoginObject.h"
#include "app/accounts/QVQQShareManager.h"
#include "app/accounts/QVWeiXinManager.h"
#include "app/accounts/QuelmoShareTypeModel.h"
#include "app/core/AppNotifications.h"
#include "app/core/AppSetting.h"
#include "app/data/DBManager.h"
#include "app/data/GlobalData.h"
#include "app/engine/LeftoverFiles.h"
#include "app/engine/Mp4Writer.h"
#include "app/personal/MessageCountModel.h"
#include "platform/base/Bundle.h"
#include "platform/base/Notification.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Toast.h"

namespace qv {

std::shared_ptr<CoreEngine> CoreEngine::init() {
    auto core = std::make_shared<CoreEngine>();
    core->defaultInit();
    return core;
}

void CoreEngine::defaultInit() {
    // What this run writes from here on is its own, never a leftover.
    const double started = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    netReach();
    QVQQShareManager::shareInstance()->registerQQApp();
    QVWeiXinManager::shareInstance()->registerApp();
    // The messenger's chat target is one record for the whole run (the
    // share payload is made with the app-wide state).
    if (!GlobalData::sharedInstance().shareTypeModel()) {
        GlobalData::sharedInstance().setShareTypeModel(std::make_shared<QuelmoShareTypeModel>());
    }
    register_ffmpeg();
    // The database is set up (made, upgraded, repaired) on its own queue,
    // so that the window draws at once whatever the disk. Then a recording
    // that no draft lists (the process ended on the recorder, the editor or
    // the post screen) is listed as a draft again; a record folder with
    // nothing that plays goes, and so does a deleted draft's. The drafts
    // are read before anything else reads them; the folders are judged on
    // the tidying's queue, so that a start with thousands of drafts does
    // not wait for them. Exports and package unpackings killed half-way on
    // an earlier run left their temporary files in the application's
    // folders: they go there too, those of this run (begun meanwhile) left
    // whole.
    DBManager::setUpInBackground([started] {
        for (const std::string& folder :
             {Sandbox::documentsPath(), Sandbox::libraryPath(), Sandbox::cachesPath(), Sandbox::tmpPath()}) {
            LeftoverFiles::removeUnder(folder, started);
        }
    });
}

void CoreEngine::netReach() {
    std::weak_ptr<CoreEngine> weak = weak_from_this();
    reachabilityObserver_ = NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification,
                                                                            [weak](const Notification& n) {
                                                                                if (auto self = weak.lock())
                                                                                    self->reachabilityChanged(n);
                                                                            });
    // The monitor stays for the whole run.
    static auto* hostReach = new std::shared_ptr<Reachability>();  // never destroyed: lives until the process ends
    if (*hostReach) (*hostReach)->stopNotifier();
    *hostReach = Reachability::reachabilityWithHostName(kReachabilityHostName);
    (*hostReach)->startNotifier();
}

void CoreEngine::reachabilityChanged(const Notification& notification) {
    const auto* monitor = std::any_cast<std::shared_ptr<Reachability>>(&notification.object);
    if (!monitor || !*monitor) return;
    const auto status = static_cast<std::int64_t>((*monitor)->currentReachabilityStatus());
    AppSetting::saveCurrentNetStatus(status);
    if (status == NetStatus_None) {
        toast::showNetworkError(Bundle::main().localizedString("NetLinkInterrupt"));
    }
}

void CoreEngine::logoutClearData() {
    // No outside service's token or account record is left for the next
    // user (a Weibo token would post the next user's clips as this user).
    QVLoginObject::forgetOutsideAccounts();
    AppSetting::removeUserID();
    AppSetting::deleteMyUserInfo();
    AppSetting::removeUserName();
    AppSetting::removeQuelmoID();
    AppSetting::removeToken();
    NotificationCenter::defaultCenter().post(NotificationUploadVideoCancelWhenLogout);
    GlobalData::sharedInstance().videosRemoveAll();
    AppSetting::removeQuelmoToken();
    if (auto counts = AppSetting::getUnReadMessageCountInfo<MessageCountModel>(); counts && counts->countSum() != 0) {
        counts->setCountNote(0);
        counts->setCountComment(0);
        AppSetting::saveUnReadMessageCountInfo(*counts);
        NotificationCenter::defaultCenter().post(NotificationMessageReceived);
    }
    AppSetting::deleteSearchArray();
}

}  // namespace qv
