#pragma once
// The usage-statistics document: one "action" element per target id under an
// "actions" root, kept in the live file "QuelmoVideoStatistics.xml" of the
// Documents folder and rewritten after every event. Built and read with
// libxml2's tree, so attribute values are escaped. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qv {

class QVStatisticsFileController {
public:
    static constexpr const char* kLiveFileName = "QuelmoVideoStatistics.xml";
    static constexpr const char* kBackupFileName = "QuelmoVideoStatisticsBackup.xml";

    QVStatisticsFileController();
    ~QVStatisticsFileController();
    QVStatisticsFileController(const QVStatisticsFileController&) = delete;
    QVStatisticsFileController& operator=(const QVStatisticsFileController&) = delete;

    // Reads the live file; an empty, missing or unreadable file (or one
    // whose root is not "actions") gives a new root.
    void openDataFromFile();
    void writeActionsHeader(const std::string& uid, const std::string& clientVersion);
    void writeActionsHeader(const std::string& platform, const std::string& uid, const std::string& clientVersion);

    // Counts one event: the element of that tid gets value + 1, or a new
    // element is appended; then the live file is written and the root's
    // user id repaired.
    void addStatItemWithFid(const std::string& fid, const std::string& tid, const std::string& type);
    static std::string getCurrentTime();

    // Writes the document to the live file (atomically).
    bool saveUploadDataToFile();
    void repairedNullUserID();
    // After an accepted upload of `uploadedBody` whose counts per tid were
    // `uploadedCounts`: the backup receives the uploaded document, and the
    // uploaded counts are subtracted from the live document, so events
    // recorded while the upload was under way stay for the next one. When
    // nothing remains the live file is emptied and a new root begins.
    void clearUploadDataOfFile(const std::map<std::string, int64_t>& uploadedCounts, const std::string& uploadedBody);
    bool saveDataToBackupFile(const std::string& data);

    // The serialised document and its length in bytes.
    std::string statisticsData() const;
    size_t contentLength() const { return statisticsData().size(); }
    // The value of each element by tid, as the document holds them now.
    std::map<std::string, int64_t> countsByTid() const;

    static std::string liveFilePath();
    static std::string backupFilePath();

private:
    struct Doc;
    std::unique_ptr<Doc> doc_;
};

}  // namespace qv
