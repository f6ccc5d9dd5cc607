#include "app/data/QVStatistics.h"

#include <cstdio>

#include "app/data/QVStatisticsFileController.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/net/HttpOperation.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponseSerializer.h"
#include "platform/net/ServiceHosts.h"

namespace qv {

namespace {

// The authority of an http(s) address: host, with its port when it names one.
std::string hostOf(const std::string& url) {
    auto scheme = url.find("://");
    size_t begin = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", begin);
    std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    auto at = authority.rfind('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}

// The two digit constants of the collector credential.
constexpr int kCredentialChannel = 16;
constexpr int kCredentialKey = 2048;

}  // namespace

std::string StatisticsCollectorURL() { return ServiceHosts::current().statisticsCollectorURL(); }

QVStatistics& QVStatistics::defaultStatistics() {
    static auto* instance = new QVStatistics();  // never destroyed: lives until the process ends
    return *instance;
}

QVStatistics::QVStatistics() : self_(std::make_shared<QVStatistics*>(this)) {
    CreateDataFile();
    initStatData();
}

QVStatistics::~QVStatistics() { *self_ = nullptr; }

void QVStatistics::CreateDataFile() {
    std::string path = QVStatisticsFileController::liveFilePath();
    if (!FileManager::fileExists(path)) FileManager::writeFileAtomically(path, "");
}

void QVStatistics::initStatData() {
    file_ = std::make_unique<QVStatisticsFileController>();
    file_->openDataFromFile();
}

void QVStatistics::setStatisticsClick(const std::string& fid, const std::string& tid) { record(fid, tid, "1"); }

void QVStatistics::setStatisticsOperation(const std::string& fid, const std::string& tid) { record(fid, tid, "2"); }

void QVStatistics::setStatisticsOccured(const std::string& fid, const std::string& tid) { record(fid, tid, "11"); }

void QVStatistics::record(const std::string& fid, const std::string& tid, const std::string& kind) {
    if (RunLoop::isMainThread()) {
        file_->addStatItemWithFid(fid, tid, kind);
        return;
    }
    std::weak_ptr<QVStatistics*> weak = self_;
    dispatchMainAsync([weak, fid, tid, kind] {
        auto self = weak.lock();
        if (self && *self) (*self)->file_->addStatItemWithFid(fid, tid, kind);
    });
}

std::string QVStatistics::collectorCredential() {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%04d", kCredentialChannel % 100, kCredentialKey % 10000);
    return buffer;
}

std::vector<std::pair<std::string, std::string>> QVStatistics::generateHTTPHeader(const std::string& body) const {
    return {
        {"Content-Type", "application/xml"},
        {"Credence", collectorCredential()},
        {"HOST", hostOf(StatisticsCollectorURL())},
        {"Content-Length", std::to_string(body.size())},
        {"Connection", "Keep-Alive"},
    };
}

void QVStatistics::uploadStaticsDataToServer() {
    if (uploading_) return;
    std::string body = file_->statisticsData();
    if (body.empty()) return;
    auto counts = file_->countsByTid();

    HttpRequest request = HttpRequest::raw("POST", StatisticsCollectorURL(), body, "application/xml");
    request.timeoutInterval = kUploadTimeoutSeconds;
    for (const auto& [name, value] : generateHTTPHeader(body)) request.headers.set(name, value);

    auto operation = HttpOperation::create(std::move(request));
    operation->setResponseSerializer(HttpResponseSerializer::bounded());
    auto queue = DispatchQueue::serial("statistics upload");
    operation->setCompletionExecutor([queue](std::function<void()> work) { queue->async(std::move(work)); });
    std::weak_ptr<QVStatistics*> weak = self_;
    operation->setCompletion([weak, counts, body](const HttpResult& result) {
        bool accepted = result.succeeded() && result.response.statusCode == 200;
        if (!accepted) {
            logMessage(LogLevel::Info, "statistics upload not accepted (status " +
                                           std::to_string(result.response.statusCode) + "); kept for the next one");
        }
        dispatchMainAsync([weak, accepted, counts, body] {
            auto self = weak.lock();
            if (!self || !*self) return;
            QVStatistics& statistics = **self;
            statistics.uploading_ = false;
            if (accepted) statistics.file_->clearUploadDataOfFile(counts, body);
        });
    });
    uploading_ = true;
    operation->start();
}

}  // namespace qv
