// The usage-statistics file: its structure, counting, escaping, the user-id
// repair, unreadable files and the clear after an accepted upload.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "app/data/DataSandbox.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "platform/base/MainQueue.h"
#include "platform/base/RunLoop.h"
#include "support/ServiceProcess.h"
#include "platform/base/PlistValue.h"

namespace qv {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// An element of a parsed file: its name and attributes in document order.
struct Element {
    std::string name;
    Attributes attributes;
};

// Parses the text with libxml2 and lists the root and its element children;
// an empty list when the text is not XML.
std::vector<Element> parse(const std::string& text) {
    std::vector<Element> out;
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "x.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return out;
    auto read = [](xmlNodePtr node) {
        Element e{reinterpret_cast<const char*>(node->name), {}};
        for (xmlAttrPtr a = node->properties; a; a = a->next) {
            xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
            e.attributes.emplace_back(reinterpret_cast<const char*>(a->name), v ? reinterpret_cast<char*>(v) : "");
            xmlFree(v);
        }
        return e;
    };
    xmlNodePtr root = xmlDocGetRootElement(doc);
    out.push_back(read(root));
    for (xmlNodePtr n = root->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) out.push_back(read(n));
    xmlFreeDoc(doc);
    return out;
}

std::string attr(const Element& e, const std::string& name) {
    for (auto& [k, v] : e.attributes)
        if (k == name) return v;
    return "<none>";
}

// A messenger profile as the accounts layer archives it.
struct MessengerProfile {
    std::string quelmoID;
    PlistValue encodeWithCoder() const {
        return PlistValue(PlistValue::Dictionary{{"name", PlistValue("n")}, {"quelmoID", PlistValue(quelmoID)}});
    }
};

class QVStatisticsTest : public DataSandbox {
public:
    std::string live() { return readFile(QVStatisticsFileController::liveFilePath()); }
    std::string backup() { return readFile(QVStatisticsFileController::backupFilePath()); }
};

// Guards against a first event writing anything but the declaration, the
// root with its three attributes in order, and one counted element.
TEST_F(QVStatisticsTest, FirstEventWritesTheDocument) {
    QVStatisticsFileController file;
    file.openDataFromFile();
    file.addStatItemWithFid("5001", "500100001", "1");
    std::string text = live();
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<actions ", 0), 0u) << text;
    auto elements = parse(text);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].name, "actions");
    EXPECT_EQ(elements[0].attributes,
              (Attributes{{"platform", "1"}, {"uid", "0"}, {"client-version", AppSetting::getAppVersionCurrent()}}));
    EXPECT_EQ(elements[1].name, "action");
    ASSERT_EQ(elements[1].attributes.size(), 5u);
    EXPECT_EQ(elements[1].attributes[0], (std::pair<std::string, std::string>{"fid", "5001"}));
    EXPECT_EQ(elements[1].attributes[1], (std::pair<std::string, std::string>{"tid", "500100001"}));
    EXPECT_EQ(elements[1].attributes[2], (std::pair<std::string, std::string>{"value", "1"}));
    EXPECT_EQ(elements[1].attributes[3], (std::pair<std::string, std::string>{"type", "1"}));
    EXPECT_EQ(elements[1].attributes[4].first, "time");
    const std::string time = elements[1].attributes[4].second;
    EXPECT_EQ(time.size(), 14u);
    EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(file.statisticsData(), text);
    EXPECT_EQ(file.contentLength(), text.size());
}

// Guards against repeats of one target making new elements, or changing the
// first element's function id, kind or time.
TEST_F(QVStatisticsTest, RepeatsCountIntoOneElement) {
    QVStatisticsFileController file;
    file.openDataFromFile();
    file.addStatItemWithFid("5001", "500100006", "1");
    std::string time = attr(parse(live())[1], "time");
    file.addStatItemWithFid("5001", "500100006", "1");
    file.addStatItemWithFid("7000", "500100006", "11");
    file.addStatItemWithFid("5001", "500100008", "2");
    file.addStatItemWithFid("5001", "", "1");
    file.addStatItemWithFid("5001", "", "1");  // no tid never matches
    auto elements = parse(live());
    ASSERT_EQ(elements.size(), 5u);
    EXPECT_EQ(attr(elements[1], "value"), "3");
    EXPECT_EQ(attr(elements[1], "fid"), "5001");
    EXPECT_EQ(attr(elements[1], "type"), "1");
    EXPECT_EQ(attr(elements[1], "time"), time);
    EXPECT_EQ(attr(elements[2], "tid"), "500100008");
    EXPECT_EQ(attr(elements[3], "value"), "1");
    EXPECT_EQ(attr(elements[4], "value"), "1");

    // The document is read back from the file by a new controller.
    QVStatisticsFileController reopened;
    reopened.openDataFromFile();
    reopened.addStatItemWithFid("5001", "500100006", "1");
    EXPECT_EQ(attr(parse(live())[1], "value"), "4");
}

// Guards against values that hold markup breaking the file: the tree
// escapes them and they read back unchanged.
TEST_F(QVStatisticsTest, ValuesAreEscaped) {
    QVStatisticsFileController file;
    file.openDataFromFile();
    const std::string tid = "a\"b'<c>&d \xE4\xBD\xA0";
    file.addStatItemWithFid("<fid/>", tid, "1\"/><action tid=\"x");
    file.addStatItemWithFid("5001", tid, "1");
    auto elements = parse(live());
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(attr(elements[1], "tid"), tid);
    EXPECT_EQ(attr(elements[1], "fid"), "<fid/>");
    EXPECT_EQ(attr(elements[1], "type"), "1\"/><action tid=\"x");
    EXPECT_EQ(attr(elements[1], "value"), "2");
}

// Guards against an unreadable live file stopping the recorder or being kept
// as a broken document.
TEST_F(QVStatisticsTest, UnreadableFileStartsANewDocument) {
    const std::string contents[] = {"", "<actions><action", "not xml at all", "<other a=\"1\"/>",
                                    std::string("\0\xff\xfe", 3)};
    for (const std::string& content : contents) {
        std::ofstream(QVStatisticsFileController::liveFilePath(), std::ios::binary | std::ios::trunc) << content;
        QVStatisticsFileController file;
        file.openDataFromFile();
        file.addStatItemWithFid("5001", "500100013", "1");
        auto elements = parse(live());
        ASSERT_EQ(elements.size(), 2u);
        EXPECT_EQ(elements[0].name, "actions");
        EXPECT_EQ(attr(elements[1], "value"), "1");
    }
}

// Guards against the root keeping a user id that no longer matches who is
// signed in.
TEST_F(QVStatisticsTest, UserIdFollowsTheSignedInUser) {
    QVStatisticsFileController file;
    file.openDataFromFile();
    AppSetting::saveUserID(std::string("42"));
    AppSetting::saveQuelmoUserInfoModel(MessengerProfile{"q-7"});
    file.addStatItemWithFid("5001", "1", "1");
    EXPECT_EQ(attr(parse(live())[0], "uid"), "q-7");
    // Signed in without a messenger id: left unchanged.
    AppSetting::deleteQuelmoUserInfo();
    file.addStatItemWithFid("5001", "1", "1");
    EXPECT_EQ(attr(parse(live())[0], "uid"), "q-7");
    AppSetting::removeUserID();
    file.addStatItemWithFid("5001", "1", "1");
    EXPECT_EQ(attr(parse(live())[0], "uid"), "0");
}

// Guards against events recorded while an upload was under way being
// cleared with the uploaded ones; the backup holds what was uploaded.
TEST_F(QVStatisticsTest, ClearKeepsEventsRecordedDuringTheUpload) {
    QVStatisticsFileController file;
    file.openDataFromFile();
    file.addStatItemWithFid("5001", "A", "1");
    file.addStatItemWithFid("5001", "A", "1");
    file.addStatItemWithFid("5001", "B", "1");
    const std::string body = file.statisticsData();
    const auto counts = file.countsByTid();
    EXPECT_EQ(counts, (std::map<std::string, int64_t>{{"A", 2}, {"B", 1}}));
    // During the upload.
    file.addStatItemWithFid("5001", "A", "1");
    file.addStatItemWithFid("5001", "C", "1");
    file.clearUploadDataOfFile(counts, body);
    EXPECT_EQ(backup(), body);
    auto elements = parse(live());
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(attr(elements[1], "tid"), "A");
    EXPECT_EQ(attr(elements[1], "value"), "1");
    EXPECT_EQ(attr(elements[2], "tid"), "C");

    // An upload during which nothing happened empties the live file; the
    // next event starts a new document.
    const std::string second = file.statisticsData();
    file.clearUploadDataOfFile(file.countsByTid(), second);
    EXPECT_EQ(live(), "");
    EXPECT_EQ(backup(), second);
    file.addStatItemWithFid("5001", "A", "1");
    elements = parse(live());
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(attr(elements[1], "value"), "1");
    // Nothing but the two files was left behind by the atomic writes.
    size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(Sandbox::documentsPath())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

class QVStatisticsUploadTest : public QVStatisticsTest {
protected:
    void SetUp() override {
        DataSandbox::SetUp();
        service_ = std::make_unique<test::ServiceProcess>();
        setenv("QVIDEO_SERVICE", service_->origin().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QVIDEO_SERVICE");
        service_.reset();
        DataSandbox::TearDown();
    }
    bool finish(QVStatistics& statistics) {
        return RunLoop::main().runUntil([&] { return !statistics.isUploading(); }, 20);
    }
    std::unique_ptr<test::ServiceProcess> service_;
};

// Guards against the upload leaving out or misstating the collector's
// headers, or sending anything but the document.
TEST_F(QVStatisticsUploadTest, SendsTheDocumentWithTheCollectorHeaders) {
    QVStatistics statistics;
    statistics.setStatisticsClick("5001", "500100006");
    statistics.setStatisticsClick("5001", "500100006");
    const std::string body = statistics.fileController().statisticsData();
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(finish(statistics));
    auto requests = service_->requests("/dap/recvdata.da");
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["body"], body);
    EXPECT_EQ(r["headers"]["content-type"], "application/xml");
    EXPECT_EQ(r["headers"]["content-length"], std::to_string(body.size()));
    EXPECT_EQ(r["headers"]["host"], "127.0.0.1:" + std::to_string(service_->port()));
    EXPECT_EQ(r["headers"]["connection"], "Keep-Alive");
    const std::string credence = r["headers"]["credence"];
    ASSERT_EQ(credence.size(), 7u);
    EXPECT_EQ(credence.find_first_not_of("0123456789"), 2u);
    EXPECT_EQ(credence.substr(3).find_first_not_of("0123456789"), std::string::npos);
    // Accepted: the live file is empty and the backup holds what was sent.
    EXPECT_EQ(live(), "");
    EXPECT_EQ(backup(), body);
}

// Guards against events recorded while the upload was under way being lost
// when it is accepted.
TEST_F(QVStatisticsUploadTest, EventsRecordedDuringTheUploadSurviveIt) {
    QVStatistics statistics;
    statistics.setStatisticsClick("5001", "A");
    statistics.setStatisticsClick("5001", "B");
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(service_->waitForRequests("/dap/recvdata.da", 1));
    statistics.setStatisticsClick("5001", "A");
    statistics.uploadStaticsDataToServer();  // one upload at a time
    ASSERT_TRUE(finish(statistics));
    auto elements = parse(live());
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(attr(elements[1], "tid"), "A");
    EXPECT_EQ(attr(elements[1], "value"), "1");
    EXPECT_EQ(service_->requests("/dap/recvdata.da").size(), 1u);
    // The next upload carries just that event.
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(finish(statistics));
    auto second = service_->requests("/dap/recvdata.da");
    ASSERT_EQ(second.size(), 2u);
    auto sent = parse(second[1]["body"].get<std::string>());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(attr(sent[1], "value"), "1");
    EXPECT_EQ(live(), "");
}

// Guards against a refused or failed upload clearing the counts.
TEST_F(QVStatisticsUploadTest, RefusedOrFailedUploadChangesNothing) {
    QVStatistics statistics;
    statistics.setStatisticsClick("5001", "A");
    const std::string before = live();
    service_->script({{"path", "/dap/recvdata.da"}, {"status", 500}, {"body", "no"}, {"contentType", "text/plain"}});
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(finish(statistics));
    EXPECT_EQ(live(), before);
    service_->stop();
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(finish(statistics));
    EXPECT_EQ(live(), before);
    EXPECT_FALSE(std::filesystem::exists(QVStatisticsFileController::backupFilePath()));
}

// Guards against events reported from another thread touching the document
// off the main thread, or being lost.
TEST_F(QVStatisticsUploadTest, EventsFromOtherThreadsReachTheDocument) {
    QVStatistics statistics;
    std::thread worker([&] { statistics.setStatisticsClick("5001", "500100009"); });
    worker.join();
    EXPECT_EQ(live(), "");  // not yet: handed to the main thread
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !live().empty(); }, 5));
    EXPECT_EQ(attr(parse(live())[1], "tid"), "500100009");
}

// Guards against a recorder gone before its replies: an event handed over
// from another thread and an upload's completion arrive on the main thread
// after it and must touch nothing.
TEST_F(QVStatisticsUploadTest, RepliesAfterTheRecorderIsGoneDoNothing) {
    auto statistics = std::make_unique<QVStatistics>();
    statistics->setStatisticsClick("5001", "A");
    statistics->uploadStaticsDataToServer();
    ASSERT_TRUE(service_->waitForRequests("/dap/recvdata.da", 1));
    std::thread worker([&] { statistics->setStatisticsClick("5001", "B"); });
    worker.join();
    statistics.reset();
    // A recorder of its own after it: its upload's reply comes after the
    // first one's, through the same main queue.
    QVStatistics next;
    next.setStatisticsClick("5001", "C");
    next.uploadStaticsDataToServer();
    ASSERT_TRUE(finish(next));
    bool drained = false;
    dispatchMainAsync([&] { drained = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return drained; }, 5));
    EXPECT_EQ(service_->requests("/dap/recvdata.da").size(), 2u);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Guards against counts edited outside the application (the largest
// integer, twice for one target; below zero; past the largest integer)
// overflowing when they are counted up, summed for the upload or cleared,
// which stopped the application at every start.
TEST_F(QVStatisticsUploadTest, DamagedCountsAreClampedAndSummedWithoutOverflow) {
    const std::string kMax = "9223372036854775807";
    struct Case {
        const char* name;
        std::string actions;  // the children of the root in the live file
        int64_t uploadedA;    // what the upload sums for tid "A" after one more event
        int64_t keptA;        // what stays counted after the upload was accepted
    };
    const Case cases[] = {
        {"largest twice", "<action tid=\"A\" value=\"" + kMax + "\"/><action tid=\"A\" value=\"1\"/>", INT64_MAX, 1},
        {"largest once", "<action tid=\"A\" value=\"" + kMax + "\"/>", INT64_MAX, 0},
        {"past largest", "<action tid=\"A\" value=\"99999999999999999999999\"/>", INT64_MAX, 0},
        {"below zero", "<action tid=\"A\" value=\"-9223372036854775808\"/>", 1, 0},
        {"not a number", "<action tid=\"A\" value=\"many\"/>", 1, 0},
        {"two of one tid", "<action tid=\"A\" value=\"2\"/><action tid=\"A\" value=\"3\"/>", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(QVStatisticsFileController::liveFilePath(), std::ios::binary | std::ios::trunc)
            << "<actions platform=\"1\" uid=\"0\" client-version=\"1\">" << c.actions << "</actions>";
        QVStatistics statistics;
        statistics.setStatisticsClick("5001", "A");
        EXPECT_EQ(statistics.fileController().countsByTid()["A"], c.uploadedA);
        statistics.uploadStaticsDataToServer();
        ASSERT_TRUE(finish(statistics));
        // Accepted: what was sent is cleared; nothing wraps round into a
        // count that would be sent again. A sum held at the largest integer
        // keeps the rest for the next upload.
        EXPECT_EQ(statistics.fileController().countsByTid()["A"], c.keptA);
        if (c.keptA == 0) {
            EXPECT_EQ(live(), "");
        }
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A statistics file far past what the application writes itself (a file
// damaged or grown outside it): one element each for `count` targets.
void writeLargeLiveFile(int count) {
    std::ofstream out(QVStatisticsFileController::liveFilePath(), std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\"?>\n<actions platform=\"1\" uid=\"u&amp;1\" client-version=\"9\">";
    for (int i = 0; i < count; ++i)
        out << "<action fid=\"5001\" tid=\"big" << i << "\" value=\"2\" type=\"1\" time=\"20150101000000\"/>";
    out << "</actions>\n";
}

class QVStatisticsLargeFileTest : public QVStatisticsUploadTest {
protected:
    static constexpr int kTargets = 12000;  // about 1.1 MB
    // The tids of every body the collector received, and the largest body.
    std::map<std::string, int> sentTids(size_t* largest = nullptr) {
        std::map<std::string, int> tids;
        for (auto& r : service_->requests("/dap/recvdata.da")) {
            const std::string body = r["body"].get<std::string>();
            if (largest) *largest = std::max(*largest, body.size());
            auto elements = parse(body);
            EXPECT_FALSE(elements.empty()) << "every piece is a whole document";
            if (elements.empty()) continue;
            // The pieces carry the set-aside file's root; the document its own.
            if (attr(elements[0], "uid") != "0") {
                EXPECT_EQ(attr(elements[0], "uid"), "u&1");
            }
            for (size_t i = 1; i < elements.size(); ++i) ++tids[attr(elements[i], "tid")];
        }
        return tids;
    }
    bool finishAll(QVStatistics& statistics) {
        return RunLoop::main().runUntil([&] { return !statistics.isUploading(); }, 60);
    }
};

// Guards against a statistics file far past its usual size being read whole
// on the main thread at every start and sent as one body the collector
// refuses for its size, kept for the next start for ever: it is set aside
// unread, sent in pieces of a bounded size away from the main thread, each
// element once, and then gone.
TEST_F(QVStatisticsLargeFileTest, LargeFileIsSentInBoundedPieces) {
    writeLargeLiveFile(kTargets);
    QVStatistics statistics;
    EXPECT_TRUE(statistics.fileController().countsByTid().empty()) << "read into the document";
    EXPECT_TRUE(QVStatisticsFileController::hasUnsentFile());
    statistics.setStatisticsClick("5001", "500100006");
    EXPECT_LT(live().size(), 1000u);
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(finishAll(statistics));
    size_t largest = 0;
    const auto tids = sentTids(&largest);
    EXPECT_LE(largest, QVStatisticsFileController::kMaxPieceBytes);
    EXPECT_GE(service_->requests("/dap/recvdata.da").size(), 4u);
    EXPECT_EQ(tids.size(), static_cast<size_t>(kTargets) + 1);
    for (const auto& [tid, times] : tids) EXPECT_EQ(times, 1) << tid;
    EXPECT_EQ(tids.count("500100006"), 1u);
    EXPECT_FALSE(QVStatisticsFileController::hasUnsentFile());
    EXPECT_EQ(live(), "");
    // A new start finds nothing left to send.
    service_->clearLog();
    QVStatistics again;
    again.uploadStaticsDataToServer();
    ASSERT_TRUE(finishAll(again));
    EXPECT_TRUE(sentTids().empty());
}

// Guards against what the collector refuses being kept and offered again at
// every start: a refused piece (or document) is dropped; one that could not
// be delivered waits, with everything after it, for the next try.
TEST_F(QVStatisticsLargeFileTest, RefusedIsDroppedAndUndeliveredWaits) {
    writeLargeLiveFile(kTargets);
    QVStatistics statistics;
    // The first piece is refused, the second accepted, the third fails.
    service_->script(
        {{"path", "/dap/recvdata.da"}, {"status", 413}, {"body", "too large"}, {"contentType", "text/plain"}});
    service_->script({{"path", "/dap/recvdata.da"}, {"status", 200}, {"body", "OK"}, {"contentType", "text/plain"}});
    service_->script({{"path", "/dap/recvdata.da"}, {"status", 503}, {"body", "busy"}, {"contentType", "text/plain"}});
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(finishAll(statistics));
    auto first = service_->requests("/dap/recvdata.da");
    ASSERT_EQ(first.size(), 3u);
    std::map<std::string, int> firstTwo;
    for (size_t i = 0; i < 2; ++i)
        for (size_t k = 1; const auto& e : parse(first[i]["body"].get<std::string>()))
            if (k++ > 1) ++firstTwo[attr(e, "tid")];
    ASSERT_TRUE(QVStatisticsFileController::hasUnsentFile());
    auto waiting = parse(readFile(QVStatisticsFileController::unsentFilePath()));
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(waiting.size() - 1 + firstTwo.size(), static_cast<size_t>(kTargets));
    EXPECT_EQ(attr(waiting[0], "uid"), "u&1");
    for (size_t i = 1; i < waiting.size(); ++i) EXPECT_EQ(firstTwo.count(attr(waiting[i], "tid")), 0u);

    // The next try sends what waited, and nothing of the refused piece.
    service_->clearLog();
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(finishAll(statistics));
    const auto rest = sentTids();
    EXPECT_EQ(rest.size(), waiting.size() - 1);
    for (const auto& [tid, times] : firstTwo) EXPECT_EQ(rest.count(tid), 0u) << tid;
    EXPECT_FALSE(QVStatisticsFileController::hasUnsentFile());

    // A document the collector refuses is dropped too, without a backup.
    statistics.setStatisticsClick("5001", "A");
    const std::string backupBefore = backup();
    service_->script({{"path", "/dap/recvdata.da"}, {"status", 400}, {"body", "no"}, {"contentType", "text/plain"}});
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(finishAll(statistics));
    EXPECT_EQ(live(), "");
    EXPECT_TRUE(statistics.fileController().countsByTid().empty());
    EXPECT_EQ(backup(), backupBefore);
}

// Guards against a set-aside file that stops reading half-way (cut off, or
// broken markup) being kept for ever: what reads is sent, the rest dropped.
TEST_F(QVStatisticsLargeFileTest, DamagedLargeFileIsSentAsFarAsItReads) {
    writeLargeLiveFile(kTargets);
    const auto size = std::filesystem::file_size(QVStatisticsFileController::liveFilePath());
    std::filesystem::resize_file(QVStatisticsFileController::liveFilePath(), size / 2);
    QVStatistics statistics;
    statistics.uploadStaticsDataToServer();
    ASSERT_TRUE(finishAll(statistics));
    const auto tids = sentTids();
    EXPECT_GT(tids.size(), static_cast<size_t>(kTargets) / 3);
    EXPECT_LT(tids.size(), static_cast<size_t>(kTargets));
    EXPECT_FALSE(QVStatisticsFileController::hasUnsentFile());
}

}  // namespace
}  // namespace qv
