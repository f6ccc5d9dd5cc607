/*
 * Counts usage events in a document and posts that document to the collector. An event reported on
 * another thread is handed to the main thread, where the file controller counts it. An upload has
 * two stages: a set-aside file, if there is one, is sent on a serial queue, and the live document
 * follows only when that file is done with. The document's body and counts are taken together, and
 * the reply, back on the main thread, decides whether those counts are removed. One flag,
 * uploading_, covers both stages.
 */
#include "app/data/QVStatistics.h"

#include <cstdio>
#include <future>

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

// The body runs after all members are constructed, so the factory can be asked here although it is
// declared after self_.
QVStatistics::QVStatistics() {
    self_ = handles_.handle();
    CreateDataFile();
    initStatData();
}

QVStatistics::~QVStatistics() = default;

void QVStatistics::CreateDataFile() {
    std::string path = QVStatisticsFileController::liveFilePath();
    // An empty file, made on the main thread: nothing to wait for the disk for.
    if (!FileManager::fileExists(path)) FileManager::writeFileAtomicallyUnsynced(path, "");
}

void QVStatistics::initStatData() {
    file_ = std::make_unique<QVStatisticsFileController>();
    // Opening leaves a document with a root even when the file is empty or unreadable, so events
    // can be counted from here on.
    file_->openDataFromFile();
}

void QVStatistics::setStatisticsClick(const std::string& fid, const std::string& tid) { record(fid, tid, "1"); }

void QVStatistics::setStatisticsOperation(const std::string& fid, const std::string& tid) { record(fid, tid, "2"); }

void QVStatistics::setStatisticsOccured(const std::string& fid, const std::string& tid) { record(fid, tid, "11"); }

// On the main thread the event is counted before the call returns. From elsewhere the block
// carries copies of the texts and a weak handle: an event whose recorder has gone by then is
// dropped, and its time is that of the counting, not of the report.
void QVStatistics::record(const std::string& fid, const std::string& tid, const std::string& kind) {
    if (RunLoop::isMainThread()) {
        file_->addStatItemWithFid(fid, tid, kind);
        return;
    }
    dispatchMainAsync([self = self_, fid, tid, kind] {
        if (QVStatistics* statistics = self.get()) statistics->file_->addStatItemWithFid(fid, tid, kind);
    });
}

std::string QVStatistics::collectorCredential() {
    char buffer[16];
    // The remainders hold the parts to two and four digits, so the text is seven characters and
    // its closing zero fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%02d:%04d", kCredentialChannel % 100, kCredentialKey % 10000);
    return buffer;
}

std::vector<std::pair<std::string, std::string>> QVStatistics::generateHTTPHeader(const std::string& body) const {
    return headerFor(body);
}

// Static, so that the request builder below can use it from the pieces' queue without a recorder.
// The length is in bytes, as the header field requires.
std::vector<std::pair<std::string, std::string>> QVStatistics::headerFor(const std::string& body) {
    return {
        {"Content-Type", "application/xml"},
        {"Credence", collectorCredential()},
        {"HOST", hostOf(StatisticsCollectorURL())},
        {"Content-Length", std::to_string(body.size())},
        {"Connection", "Keep-Alive"},
    };
}

namespace {

using UploadOutcome = QVStatisticsFileController::UploadOutcome;

// Only a 200 counts as accepted: a 204 or a 500 is Failed and kept for another try, a 404 is
// Refused. The 4xx test does not ask succeeded(), since such a reply may count as an unsuccessful
// operation.
UploadOutcome outcomeOf(const HttpResult& result) {
    const int status = result.response.statusCode;
    if (result.succeeded() && status == 200) return UploadOutcome::Accepted;
    // A reply that refuses the content itself would refuse it again.
    if (status >= 400 && status < 500) return UploadOutcome::Refused;
    return UploadOutcome::Failed;
}

HttpRequest uploadRequest(const std::string& body) {
    HttpRequest request = HttpRequest::raw("POST", StatisticsCollectorURL(), body, "application/xml");
    request.timeoutInterval = QVStatistics::kUploadTimeoutSeconds;
    for (const auto& [name, value] : QVStatistics::headerFor(body)) request.headers.set(name, value);
    return request;
}

// One upload, waited for on the calling thread (never the main one).
UploadOutcome postAndWait(const std::string& body) {
    // The calling thread sleeps in get() until the completion sets the promise. The promise is
    // shared with the completion, so it lives as long as either side needs it.
    auto operation = HttpOperation::create(uploadRequest(body));
    operation->setResponseSerializer(HttpResponseSerializer::bounded());
    auto done = std::make_shared<std::promise<UploadOutcome>>();
    // Runs the completion right where it is delivered. Handing it to the queue that waits below
    // would block for good, as that queue is busy waiting.
    operation->setCompletionExecutor([](std::function<void()> work) { work(); });
    operation->setCompletion([done](const HttpResult& result) {
        const UploadOutcome outcome = outcomeOf(result);
        if (outcome != UploadOutcome::Accepted) {
            logMessage(LogLevel::Info,
                       "statistics piece not accepted (status " + std::to_string(result.response.statusCode) + ")");
        }
        done->set_value(outcome);
    });
    auto outcome = done->get_future();
    operation->start();
    return outcome.get();
}

}  // namespace

void QVStatistics::uploadStaticsDataToServer() {
    if (uploading_) return;
    if (!QVStatisticsFileController::hasUnsentFile()) {
        uploadDocument();
        return;
    }
    // A file set aside for its size goes first, piece by piece, away from
    // the main thread; the document follows when all of it went.
    uploading_ = true;
    // One queue for the whole process, so two runs over the set-aside file cannot overlap.
    static const auto pieces = DispatchQueue::serial("statistics pieces");
    pieces->async([self = handles_.handle()] {
        // Works on the set-aside file alone and never on the document, which is why it may run off
        // the main thread.
        const bool allSent = QVStatisticsFileController::sendUnsentFile(postAndWait);
        dispatchMainAsync([self, allSent] {
            QVStatistics* statistics = self.get();
            if (!statistics) return;
            // Cleared before uploadDocument, which returns at once while the flag is set. When a
            // piece failed, the document waits for a later call too.
            statistics->uploading_ = false;
            if (allSent) statistics->uploadDocument();
        });
    });
}

void QVStatistics::uploadDocument() {
    if (uploading_) return;
    // Body and counts are taken in the same turn of the main thread, so they describe the same
    // events. If a target stood at 3 here and is at 5 when the upload is accepted, 3 are taken off
    // and 2 stay.
    std::string body = file_->statisticsData();
    if (body.empty()) return;
    auto counts = file_->countsByTid();

    auto operation = HttpOperation::create(uploadRequest(body));
    operation->setResponseSerializer(HttpResponseSerializer::bounded());
    auto queue = DispatchQueue::serial("statistics upload");
    operation->setCompletionExecutor([queue](std::function<void()> work) { queue->async(std::move(work)); });
    operation->setCompletion([self = handles_.handle(), counts, body](const HttpResult& result) {
        const UploadOutcome outcome = outcomeOf(result);
        if (outcome == UploadOutcome::Failed) {
            logMessage(LogLevel::Info, "statistics upload not accepted (status " +
                                           std::to_string(result.response.statusCode) + "); kept for the next one");
        } else if (outcome == UploadOutcome::Refused) {
            logMessage(LogLevel::Warning, "statistics upload refused (status " +
                                              std::to_string(result.response.statusCode) + "); dropped");
        }
        // The document may only be touched on the main thread. A Failed outcome changes nothing in
        // it, so the next upload carries the same counts again.
        dispatchMainAsync([self, outcome, counts, body] {
            QVStatistics* statistics = self.get();
            if (!statistics) return;
            statistics->uploading_ = false;
            if (outcome == UploadOutcome::Accepted) statistics->file_->clearUploadDataOfFile(counts, body);
            if (outcome == UploadOutcome::Refused) statistics->file_->dropRefusedData(counts);
        });
    });
    // Set only now that a request will go out: the early returns above start nothing that would
    // clear it.
    uploading_ = true;
    operation->start();
}

}  // namespace qv
