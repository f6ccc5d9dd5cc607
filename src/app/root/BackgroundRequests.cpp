/*
 * Runs two independent silent exchanges on one shared object. The store check goes from a delayed
 * call through the HTTP client to the reply parser, which may raise an alert whose button leads to
 * the store page. The run counter goes out through two request objects, made on first use and kept
 * for reuse, and the reply to the first kind sets a stored flag that decides which kind the
 * application delegate asks for on later activations. The object must be owned by a shared_ptr,
 * because its callbacks and delegates are taken from shared_from_this and weak_from_this.
 */
#include "app/root/BackgroundRequests.h"

#include "app/accounts/ShareKitConfig.h"
#include "app/core/AppSetting.h"
#include "app/data/API.h"
#include "platform/base/Json.h"
#include "platform/base/MainQueue.h"
#include "platform/base/URLSchemeRegistry.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponseSerializer.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Label.h"

namespace qv {
namespace {

// Left-aligns every label inside the alert whose text is not its title.
void leftAlignMessageLabels(View& view, const std::string& title) {
    for (const auto& sub : view.subviews()) {
        if (auto label = std::dynamic_pointer_cast<Label>(sub); label && label->text() != title) {
            label->setTextAlignment(TextAlignment::Left);
        }
        // Labels can sit at any depth, so the search descends into every subview, labels included.
        leftAlignMessageLabels(*sub, title);
    }
}

}  // namespace

BackgroundRequests::BackgroundRequests() = default;

BackgroundRequests::~BackgroundRequests() {
    // Either request is null if its kind of run was never sent.
    if (api_uploadFirstActiveRun_) api_uploadFirstActiveRun_->cancel();
    if (api_uploadDayActiveRun_) api_uploadDayActiveRun_->cancel();
}

std::shared_ptr<BackgroundRequests> BackgroundRequests::init() {
    auto requests = std::make_shared<BackgroundRequests>();
    std::weak_ptr<BackgroundRequests> weak = requests;
    // The timer holds only a weak reference, so an object released within the delay is not kept
    // alive and the check is dropped.
    dispatchAfter(kStoreCheckDelay, [weak] {
        if (auto self = weak.lock()) self->checkAppUpdate();
    });
    return requests;
}

std::string BackgroundRequests::storeLookupURL() { return ServiceHosts::current().storeLookupURL(); }

std::string BackgroundRequests::storePageURL() {
    // The store's page lives on the lookup's host.
    std::string base = storeLookupURL();
    const std::string lookup = "/lookup";
    // The size test comes first because the subtraction is unsigned: a shorter address would wrap
    // round and make compare throw. An address ending in "/lookup" loses those 7 characters; one
    // without that ending is kept whole.
    if (base.size() >= lookup.size() && base.compare(base.size() - lookup.size(), lookup.size(), lookup) == 0) {
        base.erase(base.size() - lookup.size());
    }
    return base + "/cn/app/id" + kAppStoreID;
}

void BackgroundRequests::checkAppUpdate() {
    if (!storeClient_) {
        storeClient_ = std::make_unique<HttpClient>();
        storeClient_->setResponseSerializer(HttpResponseSerializer::bounded());
    }
    std::weak_ptr<BackgroundRequests> weak = weak_from_this();
    storeClient_->GET(storeLookupURL(), {{"id", kAppStoreID}}, [weak](const HttpResult& result) {
        // A failed lookup is silent.
        if (!result.succeeded()) return;
        if (auto self = weak.lock()) self->storeReplyReceived(result.response.body);
    });
}

void BackgroundRequests::storeReplyReceived(const std::string& body) {
    if (body.empty()) return;
    const Json reply = parseJson(body);
    if (reply.is_discarded() || !reply.is_object()) return;
    int64_t resultCount = 0;
    if (auto it = reply.find("resultCount"); it != reply.end()) {
        // The count is accepted as a number or as text: "1" gives 1, while a missing count or text
        // without leading digits gives 0 and ends the check.
        if (it->is_number()) resultCount = it->get<int64_t>();
        else if (it->is_string()) resultCount = std::strtoll(it->get<std::string>().c_str(), nullptr, 10);
    }
    if (resultCount == 0) return;
    std::string version;
    std::string notes;
    if (auto results = reply.find("results"); results != reply.end() && results->is_array()) {
        for (const Json& entry : *results) {
            if (!entry.is_object()) continue;
            auto text = [&](const char* key) {
                auto it = entry.find(key);
                return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            // Each object entry overwrites both values, so the last one decides; a missing or
            // non-text field becomes empty.
            version = text("version");
            notes = text("releaseNotes");
        }
    }
    // This compares text for equality, not order, so any difference leads to the alert.
    if (AppSetting::getAppVersionCurrent() == version) return;
    auto alert = std::make_shared<AlertView>(kUpdateAlertTitle, notes, weak_from_this(), kUpdateAlertCancel,
                                             std::vector<std::string>{kUpdateAlertUpdate});
    // The title passed here must be the one given to the alert, since the title label is
    // recognised by its text alone.
    leftAlignMessageLabels(*alert, kUpdateAlertTitle);
    alert->show();
}

void BackgroundRequests::clickedButtonAtIndex(AlertView&, int index) {
    if (index == 1) URLSchemeRegistry::shared().openURL(storePageURL());
}

void BackgroundRequests::firstActiveRun() {
    if (!api_uploadFirstActiveRun_) {
        api_uploadFirstActiveRun_ =
            API::initWithDelegate(shared_from_this(), &BackgroundRequests::dataFirstActiveRunReceived);
    }
    api_uploadFirstActiveRun_->setShowNetErrToast(false);
    api_uploadFirstActiveRun_->api_UploadRunCounterWithType("1");
}

void BackgroundRequests::dataFirstActiveRunReceived(ServerConnection& request, const Json*) {
    // Without a clean 200 the flag stays unset, so a later activation sends type "1" again.
    if (!request.hasError() && request.statusCode() == 200) AppSetting::saveHasFirstActiveRun();
}

void BackgroundRequests::dayActiveRun() {
    if (!api_uploadDayActiveRun_) {
        api_uploadDayActiveRun_ =
            API::initWithDelegate(shared_from_this(), &BackgroundRequests::dataDayActiveRunReceived);
    }
    api_uploadDayActiveRun_->setShowNetErrToast(false);
    api_uploadDayActiveRun_->api_UploadRunCounterWithType("2");
}

// The outcome changes nothing, but the request needs a handler to be made with.
void BackgroundRequests::dataDayActiveRunReceived(ServerConnection&, const Json*) {}

}  // namespace qv
