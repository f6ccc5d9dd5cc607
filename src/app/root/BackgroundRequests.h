#pragma once
// The two requests that start-up and activation send unnoticed: the store
// version check, one second after start-up, which offers an update when the
// store's version text differs from the running one; and the run counter,
// sent on every activation: type "1" until the service has acknowledged it
// once with status 200, type "2" after that. Every failure is silent.
#include <memory>
#include <string>

#include "app/data/ServerConnection.h"
#include "platform/base/JsonFwd.h"
#include "platform/ui/AlertView.h"

namespace qv {

class API;
class HttpClient;

class BackgroundRequests : public ServerConnectionDelegate,
                           public AlertViewDelegate,
                           public std::enable_shared_from_this<BackgroundRequests> {
public:
    static constexpr double kStoreCheckDelay = 1.0;
    static constexpr const char* kUpdateAlertTitle = "发现新版本";
    static constexpr const char* kUpdateAlertCancel = "知道了";
    static constexpr const char* kUpdateAlertUpdate = "立即更新";

    // Schedules checkAppUpdate on the main run loop one second later.
    static std::shared_ptr<BackgroundRequests> init();

    BackgroundRequests();
    ~BackgroundRequests() override;

    // Asks the store's lookup for the application's current version.
    void checkAppUpdate();
    // Index 1 ("立即更新") opens the application's store page.
    void clickedButtonAtIndex(AlertView& alert, int index) override;

    void firstActiveRun();
    void dataFirstActiveRunReceived(ServerConnection& request, const Json* reply);
    void dayActiveRun();
    void dataDayActiveRunReceived(ServerConnection& request, const Json* reply);

    // The store's lookup address and the application's page there.
    static std::string storeLookupURL();
    static std::string storePageURL();

private:
    void storeReplyReceived(const std::string& body);

    std::shared_ptr<API> api_uploadFirstActiveRun_;
    std::shared_ptr<API> api_uploadDayActiveRun_;
    std::unique_ptr<HttpClient> storeClient_;
};

}  // namespace qv
