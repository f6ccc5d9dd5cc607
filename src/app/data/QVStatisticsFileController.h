#pragma once
// The usage-statistics document: one "action" element per target id under an
// "actions" root, kept in the live file "QuelmoVideoStatistics.xml" of the
// Documents folder and rewritten after every event. Built and read with
// libxml2's tree, so attribute values are escaped. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qv {

class QVStatisticsFileController {
public:
    static constexpr const char* kLiveFileName = "QuelmoVideoStatistics.xml";
    static constexpr const char* kBackupFileName = "QuelmoVideoStatisticsBackup.xml";
    // A live file larger than this (the application's own documents hold a
    // few kilobytes) is not read into the document: it is set aside under
    // kUnsentFileName and sent from there in pieces of at most
    // kMaxPieceBytes, away from the main thread.
    static constexpr const char* kUnsentFileName = "QuelmoVideoStatisticsUnsent.xml";
    static constexpr size_t kMaxDocumentBytes = size_t{256} << 10;
    static constexpr size_t kMaxPieceBytes = size_t{256} << 10;

    // What the collector made of one upload: taken (HTTP 200), refused for
    // its content (a 4xx status: it would be refused again), or not reached
    // (transport, time-out, server error: worth sending again later).
    enum class UploadOutcome { Accepted, Refused, Failed };

    QVStatisticsFileController();
    ~QVStatisticsFileController();
    QVStatisticsFileController(const QVStatisticsFileController&) = delete;
    QVStatisticsFileController& operator=(const QVStatisticsFileController&) = delete;

    // Reads the live file; an empty, missing or unreadable file (or one
    // whose root is not "actions") gives a new root. A live file larger than
    // kMaxDocumentBytes is set aside unread (see sendUnsentFile) and a new
    // root begins.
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
    // After an upload the collector refused for its content: the counts it
    // carried are taken from the document as after an accepted one, without
    // a backup, so they are not offered again and again.
    void dropRefusedData(const std::map<std::string, int64_t>& refusedCounts);

    // Whether a set-aside file waits to be sent.
    static bool hasUnsentFile();
    // Sends the set-aside file on the calling thread (not the main one),
    // reading it as a stream: each piece is a whole document of the file's
    // root and as many of its elements as fit in kMaxPieceBytes, handed to
    // `send`. An accepted or refused piece is done with; at the first failed
    // one the rest of the file (that piece included) replaces the file for
    // a later try and false is answered. A file read to its end, or as far
    // as it reads, is removed. Memory stays within about a piece.
    static bool sendUnsentFile(const std::function<UploadOutcome(const std::string& body)>& send);

    // The serialised document and its length in bytes.
    std::string statisticsData() const;
    size_t contentLength() const { return statisticsData().size(); }
    // The value of each element by tid, as the document holds them now.
    std::map<std::string, int64_t> countsByTid() const;

    static std::string liveFilePath();
    static std::string backupFilePath();
    static std::string unsentFilePath();

private:
    // Removes up to the given counts per tid from the document; true when
    // some count remains.
    bool subtractCounts(const std::map<std::string, int64_t>& counts);
    void setAsideLiveFile();

    struct Doc;
    std::unique_ptr<Doc> doc_;
};

}  // namespace qv
