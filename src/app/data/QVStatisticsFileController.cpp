#include "app/data/QVStatisticsFileController.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include "app/core/AppSetting.h"
#include "app/core/DateFormatting.h"
#include "app/core/QVFileManager.h"
#include "app/data/ReplyFields.h"
#include "platform/base/FileManager.h"
#include "platform/base/PlistValue.h"
#include "platform/base/Sandbox.h"

namespace qv {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

std::string attribute(xmlNodePtr node, const char* name) {
    xmlChar* v = xmlGetProp(node, X(name));
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

void setAttribute(xmlNodePtr node, const char* name, const std::string& value) {
    xmlSetProp(node, X(name), X(value.c_str()));
}

// The count of an action element. The file may have been changed outside
// the application: a count is read as a whole number from 0 up, one past
// the largest integer or below 0 being taken as that bound.
int64_t countOf(xmlNodePtr node) {
    return std::max<int64_t>(0, ReplyFields::parseInteger(attribute(node, "value")));
}

// a + b for counts of 0 and up, staying at the largest integer instead of
// wrapping round.
int64_t addCounts(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

bool isAction(xmlNodePtr node) {
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, X("action"));
}

// The one field of the stored messenger profile that the statistics need.
struct MessengerIdentity {
    std::string quelmoID;
    static std::shared_ptr<MessengerIdentity> initWithCoder(const PlistValue& coder) {
        auto identity = std::make_shared<MessengerIdentity>();
        if (const PlistValue* id = coder.find("quelmoID"); id && id->string()) identity->quelmoID = *id->string();
        return identity;
    }
};

// The messenger user id of the stored messenger profile, empty when there
// is none.
std::string messengerUserID() {
    auto identity = AppSetting::getQuelmoUserInfoModel<MessengerIdentity>();
    return identity ? identity->quelmoID : std::string();
}


}  // namespace

struct QVStatisticsFileController::Doc {
    xmlDocPtr doc = nullptr;
    ~Doc() { reset(nullptr); }
    void reset(xmlDocPtr d) {
        if (doc) xmlFreeDoc(doc);
        doc = d;
    }
    xmlNodePtr root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

QVStatisticsFileController::QVStatisticsFileController() : doc_(std::make_unique<Doc>()) {}

QVStatisticsFileController::~QVStatisticsFileController() = default;

std::string QVStatisticsFileController::liveFilePath() { return Sandbox::documentsPath() + "/" + kLiveFileName; }

std::string QVStatisticsFileController::backupFilePath() { return Sandbox::documentsPath() + "/" + kBackupFileName; }

void QVStatisticsFileController::openDataFromFile() {
    std::string content = FileManager::readFile(liveFilePath()).value_or(std::string());
    doc_->reset(nullptr);
    if (!content.empty() && content.size() < (1u << 26)) {
        xmlDocPtr parsed = xmlReadMemory(content.data(), static_cast<int>(content.size()), kLiveFileName, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlNodePtr root = parsed ? xmlDocGetRootElement(parsed) : nullptr;
        if (root && xmlStrEqual(root->name, X("actions"))) {
            doc_->reset(parsed);
        } else if (parsed) {
            xmlFreeDoc(parsed);
        }
    }
    writeActionsHeader(messengerUserID(), AppSetting::getAppVersionCurrent());
}

void QVStatisticsFileController::writeActionsHeader(const std::string& uid, const std::string& clientVersion) {
    writeActionsHeader("1", uid, clientVersion);
}

void QVStatisticsFileController::writeActionsHeader(const std::string& platform, const std::string& uid,
                                                    const std::string& clientVersion) {
    if (doc_->root()) return;
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewNode(nullptr, X("actions"));
    setAttribute(root, "platform", platform);
    // A signed-in user without a messenger profile is written as "0", the
    // value used while nobody is signed in.
    setAttribute(root, "uid", uid.empty() ? "0" : uid);
    setAttribute(root, "client-version", clientVersion);
    xmlDocSetRootElement(doc, root);
    doc_->reset(doc);
}

void QVStatisticsFileController::addStatItemWithFid(const std::string& fid, const std::string& tid,
                                                    const std::string& type) {
    if (!doc_->root()) writeActionsHeader(messengerUserID(), AppSetting::getAppVersionCurrent());
    xmlNodePtr root = doc_->root();
    bool counted = false;
    if (!tid.empty()) {
        for (xmlNodePtr node = root->children; node; node = node->next) {
            if (!isAction(node) || attribute(node, "tid") != tid) continue;
            setAttribute(node, "value", std::to_string(addCounts(countOf(node), 1)));
            counted = true;
            break;
        }
    }
    if (!counted) {
        xmlNodePtr action = xmlNewChild(root, nullptr, X("action"), nullptr);
        setAttribute(action, "fid", fid);
        setAttribute(action, "tid", tid);
        setAttribute(action, "value", "1");
        setAttribute(action, "type", type);
        setAttribute(action, "time", getCurrentTime());
    }
    saveUploadDataToFile();
    repairedNullUserID();
}

std::string QVStatisticsFileController::getCurrentTime() {
    return formatDate(currentTimeSince1970(), "yyyyMMddHHmmss");
}

bool QVStatisticsFileController::saveUploadDataToFile() {
    return QVFileManager::shareFlManager().writeFileToDocumentWithName(kLiveFileName, PlistValue(statisticsData()));
}

void QVStatisticsFileController::repairedNullUserID() {
    xmlNodePtr root = doc_->root();
    if (!root) return;
    std::string current = messengerUserID();
    if (attribute(root, "uid") == current) return;
    std::string uid;
    if (AppSetting::isLogin()) {
        if (current.empty()) return;
        uid = current;
    } else {
        uid = "0";
    }
    if (attribute(root, "uid") == uid) return;
    setAttribute(root, "uid", uid);
    saveUploadDataToFile();
}

void QVStatisticsFileController::clearUploadDataOfFile(const std::map<std::string, int64_t>& uploadedCounts,
                                                       const std::string& uploadedBody) {
    saveDataToBackupFile(uploadedBody);
    xmlNodePtr root = doc_->root();
    std::map<std::string, int64_t> toSubtract = uploadedCounts;
    bool remains = false;
    if (root) {
        xmlNodePtr node = root->children;
        while (node) {
            xmlNodePtr next = node->next;
            if (isAction(node)) {
                int64_t value = countOf(node);
                auto it = toSubtract.find(attribute(node, "tid"));
                if (it != toSubtract.end() && it->second > 0) {
                    int64_t taken = std::min(value, it->second);
                    value -= taken;
                    it->second -= taken;
                }
                if (value <= 0) {
                    xmlUnlinkNode(node);
                    xmlFreeNode(node);
                } else {
                    setAttribute(node, "value", std::to_string(value));
                    remains = true;
                }
            }
            node = next;
        }
    }
    if (remains) {
        saveUploadDataToFile();
        return;
    }
    QVFileManager::shareFlManager().writeFileToDocumentWithName(kLiveFileName, PlistValue(std::string()));
    openDataFromFile();
}

bool QVStatisticsFileController::saveDataToBackupFile(const std::string& data) {
    return QVFileManager::shareFlManager().writeFileToDocumentWithName(kBackupFileName, PlistValue(data));
}

std::string QVStatisticsFileController::statisticsData() const {
    if (!doc_->doc) return {};
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc_->doc, &buffer, &size);
    std::string out = buffer ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size)) : "";
    xmlFree(buffer);
    return out;
}

std::map<std::string, int64_t> QVStatisticsFileController::countsByTid() const {
    std::map<std::string, int64_t> counts;
    xmlNodePtr root = doc_->root();
    if (!root) return counts;
    for (xmlNodePtr node = root->children; node; node = node->next) {
        if (!isAction(node)) continue;
        const int64_t value = countOf(node);
        if (value == 0) continue;
        int64_t& sum = counts[attribute(node, "tid")];
        sum = addCounts(sum, value);
    }
    return counts;
}

}  // namespace qv
