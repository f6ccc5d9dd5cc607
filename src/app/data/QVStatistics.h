#pragma once
// The recorder of usage events: screens report an event as a function id and
// a target id with a kind, the document counts it and rewrites its file, and
// the whole document is uploaded to the statistics collector after each
// activation. The document is only touched on the main thread: events from
// other threads and the upload's completion are handed there.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/WeakHandle.h"

namespace qv {

class QVStatisticsFileController;

// The collector's address (path "/dap/recvdata.da" on its own host), from
// the configuration of outside hosts.
std::string StatisticsCollectorURL();

class QVStatistics {
public:
    static constexpr double kUploadTimeoutSeconds = 120;

    // The shared instance, made on the first call (on the main thread).
    static QVStatistics& defaultStatistics();
    // A recorder over the live file of the current Documents folder.
    QVStatistics();
    ~QVStatistics();

    void setStatisticsClick(const std::string& fid, const std::string& tid);      // kind "1"
    void setStatisticsOperation(const std::string& fid, const std::string& tid);  // kind "2"
    void setStatisticsOccured(const std::string& fid, const std::string& tid);    // kind "11"

    // Sends the document as it is now. An accepted upload (HTTP 200) removes
    // what it carried from the document; events recorded meanwhile stay for
    // the next upload. One the collector refuses for its content (a 4xx
    // status) is dropped the same way, without a backup; one that fails
    // otherwise stays for the next activation. A statistics file set aside
    // for its size is sent first, in pieces, away from the main thread.
    // Nothing starts while an upload is under way.
    void uploadStaticsDataToServer();
    bool isUploading() const { return uploading_; }

    // The header fields of an upload of that body, in order.
    std::vector<std::pair<std::string, std::string>> generateHTTPHeader(const std::string& body) const;
    static std::vector<std::pair<std::string, std::string>> headerFor(const std::string& body);
    // The collector credential: two digits, a separator, four digits.
    static std::string collectorCredential();

    QVStatisticsFileController& fileController() { return *file_; }

private:
    void record(const std::string& fid, const std::string& tid, const std::string& kind);
    void CreateDataFile();
    void initStatData();
    void uploadDocument();

    std::unique_ptr<QVStatisticsFileController> file_;
    bool uploading_ = false;
    // For the replies handed to the main thread: they find the recorder or
    // nothing. `self_` is made at once, so that an event recorded on another
    // thread carries a copy without asking the factory there.
    WeakHandle<QVStatistics> self_;
    WeakHandleFactory<QVStatistics> handles_{this};  // last: its handles go first
};

}  // namespace qv
