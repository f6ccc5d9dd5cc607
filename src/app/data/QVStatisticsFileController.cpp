/*
 * Keeps the usage counts as an XML document, an "actions" root with "action" elements, and mirrors
 * it in the live file. openDataFromFile loads that file or starts a new document; each event then
 * raises a count and saves. An upload takes its body and its counts from here and later hands the
 * counts back to be subtracted, so events recorded in between survive. A live file too large to
 * load is renamed instead, and sendUnsentFile streams it in pieces without touching the document.
 */
#include "app/data/QVStatisticsFileController.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/AppSetting.h"
#include "app/core/DateFormatting.h"
#include "app/data/ReplyFields.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/PlistValue.h"
#include "platform/base/Sandbox.h"

namespace qv {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The statistics files are rewritten on the main thread after every event,
// whole and atomically but without waiting for the disk: the counts since
// the last upload may go back after a power cut, never after an exit.
bool writeStatisticsFile(const std::string& path, const std::string& text) {
    return FileManager::writeFileAtomicallyUnsynced(path, text);
}

// xmlGetProp returns an allocated copy, which is freed here once copied. A missing attribute and
// an empty one both read as empty text.
std::string attribute(xmlNodePtr node, const char* name) {
    xmlChar* v = xmlGetProp(node, X(name));
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// Adds the attribute or replaces its value. The value is given as plain text; libxml escapes it
// when the document is written out.
void setAttribute(xmlNodePtr node, const char* name, const std::string& value) {
    xmlSetProp(node, X(name), X(value.c_str()));
}

// The count of an action element. The file may have been changed outside
// the application: a count is read as a whole number from 0 up, one past
// the largest integer or below 0 being taken as that bound.
int64_t countOf(xmlNodePtr node) { return std::max<int64_t>(0, ReplyFields::parseInteger(attribute(node, "value"))); }

// a + b for counts of 0 and up, staying at the largest integer instead of
// wrapping round.
int64_t addCounts(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

// The root's children also include text nodes, such as the line breaks of an indented file, so the
// node type is tested besides the name.
bool isAction(xmlNodePtr node) { return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, X("action")); }

// The one field of the stored messenger profile that the statistics need.
struct MessengerIdentity {
    std::string quelmoID;
    // Gives a record even when the id is missing or is not text; the id is then empty, which the
    // callers treat as no profile.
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

// Owns the libxml document. Nodes belong to it, so a pointer got from root() is dead after the
// next reset.
struct QVStatisticsFileController::Doc {
    xmlDocPtr doc = nullptr;
    ~Doc() { reset(nullptr); }
    // Frees the held document before taking the new one, so it must not be given the document it
    // already holds.
    void reset(xmlDocPtr d) {
        if (doc) xmlFreeDoc(doc);
        doc = d;
    }
    xmlNodePtr root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

QVStatisticsFileController::QVStatisticsFileController() : doc_(std::make_unique<Doc>()) {}

// Defined here, where Doc is a complete type, as the unique_ptr needs in order to delete it.
QVStatisticsFileController::~QVStatisticsFileController() = default;

std::string QVStatisticsFileController::liveFilePath() { return Sandbox::documentsPath() + "/" + kLiveFileName; }

std::string QVStatisticsFileController::backupFilePath() { return Sandbox::documentsPath() + "/" + kBackupFileName; }

std::string QVStatisticsFileController::unsentFilePath() { return Sandbox::documentsPath() + "/" + kUnsentFileName; }

// With an error code the test does not throw: a missing file, or a folder of that name, simply
// gives false.
bool QVStatisticsFileController::hasUnsentFile() {
    std::error_code ec;
    return std::filesystem::is_regular_file(unsentFilePath(), ec);
}

void QVStatisticsFileController::setAsideLiveFile() {
    std::error_code ec;
    // rename would replace an existing file, so the check protects counts that still wait to be
    // sent. A rename that fails falls through to the removal below.
    if (!hasUnsentFile()) {
        std::filesystem::rename(liveFilePath(), unsentFilePath(), ec);
        if (!ec) {
            logMessage(LogLevel::Warning, "statistics file too large to read at once; set aside to be sent in pieces");
            return;
        }
    }
    // One set-aside file waits already: a second, which only damage from
    // outside can make, is not kept besides it.
    logMessage(LogLevel::Warning, "statistics file too large to read at once; removed");
    std::filesystem::remove(liveFilePath(), ec);
}

void QVStatisticsFileController::openDataFromFile() {
    // Dropped first, because writeActionsHeader does nothing while a root exists and a failed load
    // would otherwise leave the old counts in place.
    doc_->reset(nullptr);
    std::error_code ec;
    const auto size = std::filesystem::file_size(liveFilePath(), ec);
    // The size is asked before reading, so an oversized file is never loaded into memory whole.
    if (!ec && size > kMaxDocumentBytes) setAsideLiveFile();
    std::string content = FileManager::readFile(liveFilePath()).value_or(std::string());
    // Tested again on what was read: the size may have been unavailable above, or the file may
    // have resisted being set aside.
    if (!content.empty() && content.size() <= kMaxDocumentBytes) {
        xmlDocPtr parsed = xmlReadMemory(content.data(), static_cast<int>(content.size()), kLiveFileName, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlNodePtr root = parsed ? xmlDocGetRootElement(parsed) : nullptr;
        // Only a document with the right root passes to doc_; any other one that parsed still
        // belongs to this function and is freed.
        if (root && xmlStrEqual(root->name, X("actions"))) {
            doc_->reset(parsed);
        } else if (parsed) {
            xmlFreeDoc(parsed);
        }
    }
    // Has an effect only when nothing was loaded. Either way the document has a root afterwards.
    writeActionsHeader(messengerUserID(), AppSetting::getAppVersionCurrent());
}

void QVStatisticsFileController::writeActionsHeader(const std::string& uid, const std::string& clientVersion) {
    writeActionsHeader("1", uid, clientVersion);
}

void QVStatisticsFileController::writeActionsHeader(const std::string& platform, const std::string& uid,
                                                    const std::string& clientVersion) {
    // An existing root is left as it is, so a loaded document keeps the attributes it was saved
    // with.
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
    // Events are matched by target id alone: a second event for a target raises the value to 2,
    // while fid, type and time stay those of the first. An event without a target id never matches
    // and gets an element of its own each time.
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
    // The count is saved before the user id is looked at, so it is on file whatever the second
    // step does; that step writes again only if it changes the id.
    saveUploadDataToFile();
    repairedNullUserID();
}

std::string QVStatisticsFileController::getCurrentTime() {
    // yyyyMMddHHmmss in the local time zone, in plain digits. Written here
    // rather than through a date formatter, whose making (the locale's data
    // loaded the first time) held the tap that a click is counted in.
    const std::time_t now = static_cast<std::time_t>(currentTimeSince1970());
    std::tm local{};
    if (!localtime_r(&now, &local)) return formatDate(currentTimeSince1970(), "yyyyMMddHHmmss");
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    // Four digits for the year and two for each of the other five parts make 14. Any other length,
    // such as 15 for a five-digit year, goes to the formatter.
    return n == 14 ? std::string(text, n) : formatDate(currentTimeSince1970(), "yyyyMMddHHmmss");
}

bool QVStatisticsFileController::saveUploadDataToFile() {
    return writeStatisticsFile(liveFilePath(), statisticsData());
}

// Brings the root's uid in line with the present user. With "0" in the document and a signed-in
// user whose stored id is "42", it becomes "42"; with nobody signed in and no stored id, "42" goes
// back to "0".
void QVStatisticsFileController::repairedNullUserID() {
    xmlNodePtr root = doc_->root();
    if (!root) return;
    std::string current = messengerUserID();
    if (attribute(root, "uid") == current) return;
    const bool signedIn = AppSetting::isLogin();
    // Signed in but without a known id: there is nothing better to write, so the uid stays.
    if (signedIn && current.empty()) return;
    const std::string uid = signedIn ? current : std::string("0");
    if (attribute(root, "uid") == uid) return;
    setAttribute(root, "uid", uid);
    saveUploadDataToFile();
}

void QVStatisticsFileController::clearUploadDataOfFile(const std::map<std::string, int64_t>& uploadedCounts,
                                                       const std::string& uploadedBody) {
    // The backup holds the body as it was sent, not the document as it is now, and replaces the
    // backup of the upload before.
    saveDataToBackupFile(uploadedBody);
    if (subtractCounts(uploadedCounts)) {
        saveUploadDataToFile();
        return;
    }
    // The file is emptied before it is opened again; otherwise openDataFromFile would load the
    // counts just taken off. The new root gets the current user id and application version.
    writeStatisticsFile(liveFilePath(), std::string());
    openDataFromFile();
}

void QVStatisticsFileController::dropRefusedData(const std::map<std::string, int64_t>& refusedCounts) {
    if (subtractCounts(refusedCounts)) {
        saveUploadDataToFile();
        return;
    }
    writeStatisticsFile(liveFilePath(), std::string());
    openDataFromFile();
}

// Takes the given counts off the matching elements and tells whether any action is left. Nothing
// is saved here: the callers save the remainder or, on false, start a new document.
bool QVStatisticsFileController::subtractCounts(const std::map<std::string, int64_t>& counts) {
    xmlNodePtr root = doc_->root();
    // A copy that is used up on the way, since several elements may share a target id. Three
    // elements of 1 without an id, against an uploaded count of 2, lose the first two and keep the
    // third.
    std::map<std::string, int64_t> toSubtract = counts;
    bool remains = false;
    if (!root) return false;
    xmlNodePtr node = root->children;
    while (node) {
        // Taken before the node may be freed below.
        xmlNodePtr next = node->next;
        if (isAction(node)) {
            int64_t value = countOf(node);
            auto it = toSubtract.find(attribute(node, "tid"));
            if (it != toSubtract.end() && it->second > 0) {
                int64_t taken = std::min(value, it->second);
                value -= taken;
                it->second -= taken;
            }
            // An element whose count reads as 0 goes as well, even when the upload did not carry
            // it.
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
    return remains;
}

bool QVStatisticsFileController::saveDataToBackupFile(const std::string& data) {
    return writeStatisticsFile(backupFilePath(), data);
}

std::string QVStatisticsFileController::statisticsData() const {
    if (!doc_->doc) return {};
    xmlChar* buffer = nullptr;
    int size = 0;
    // libxml allocates the buffer, which is freed after the copy. If it gives none the result is
    // empty, and uploadDocument then sends nothing; a document with no actions still yields its
    // header.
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
        // Elements sharing a target id are added up under one key, those without an id under the
        // empty text. subtractCounts looks elements up by the same key.
        int64_t& sum = counts[attribute(node, "tid")];
        sum = addCounts(sum, value);
    }
    return counts;
}

namespace {

// The set-aside file read as a stream, one "action" element of the root at
// a time; the reader keeps no more of the file than the element at hand.
class UnsentReader {
public:
    // The reader is null when the file cannot be opened; openRoot tests for that and must succeed
    // before next() or head() is used.
    explicit UnsentReader(const std::string& path)
        : reader_(xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
    ~UnsentReader() {
        if (reader_) xmlFreeTextReader(reader_);
    }
    // A copy would free the same reader twice.
    UnsentReader(const UnsentReader&) = delete;
    UnsentReader& operator=(const UnsentReader&) = delete;

    // Finds the root; false when the file has no "actions" root.
    bool openRoot() {
        if (!reader_) return false;
        int ret;
        // Steps over whatever stands before the first element, such as a comment. A result of 0 is
        // the end of the file and -1 an error.
        while ((ret = xmlTextReaderRead(reader_)) == 1 && xmlTextReaderNodeType(reader_) != XML_READER_TYPE_ELEMENT) {
        }
        if (ret != 1 || !xmlStrEqual(xmlTextReaderConstLocalName(reader_), X("actions"))) return false;
        while (xmlTextReaderMoveToNextAttribute(reader_) == 1) {
            const xmlChar* name = xmlTextReaderConstName(reader_);
            const xmlChar* value = xmlTextReaderConstValue(reader_);
            // Both strings belong to the reader and last only until it moves, so they are copied
            // now; head() needs them after the whole file has been read.
            rootAttributes_.emplace_back(reinterpret_cast<const char*>(name),
                                         value ? reinterpret_cast<const char*>(value) : "");
        }
        // The reader stands on an attribute now, and the empty-element test has to be asked of the
        // element itself.
        xmlTextReaderMoveToElement(reader_);
        // A root written as "<actions/>" has no end tag to stop at, so next() relies on this flag
        // to end at once.
        rootEmpty_ = xmlTextReaderIsEmptyElement(reader_) == 1;
        return true;
    }

    // The next "action" element of the root, serialised; none at the end of
    // the root or where the file stops reading (damaged() then says so).
    std::optional<std::string> next() {
        if (rootEmpty_ || ended_) return std::nullopt;
        // The first call steps from the root into its content. After an element was returned, its
        // whole subtree is skipped instead, as it has been serialised already.
        int ret = advance_ ? xmlTextReaderNext(reader_) : xmlTextReaderRead(reader_);
        advance_ = false;
        while (ret == 1) {
            const int type = xmlTextReaderNodeType(reader_);
            const int depth = xmlTextReaderDepth(reader_);
            // The root's end tag is the regular end: ret is still 1 here, so the file does not
            // count as damaged.
            if (depth == 0 && type == XML_READER_TYPE_END_ELEMENT) break;
            if (depth != 1 || type != XML_READER_TYPE_ELEMENT) {
                ret = xmlTextReaderRead(reader_);
                continue;
            }
            if (!xmlStrEqual(xmlTextReaderConstLocalName(reader_), X("action"))) {
                // Anything else under the root is not sent: past its subtree.
                ret = xmlTextReaderNext(reader_);
                continue;
            }
            // Reads the element's whole subtree. The node stays the reader's and is valid only
            // until the next move, so it is turned into text before returning.
            xmlNodePtr node = xmlTextReaderExpand(reader_);
            if (!node) {
                ret = -1;
                break;
            }
            xmlBufferPtr buffer = xmlBufferCreate();
            xmlNodeDump(buffer, node->doc, node, 0, 0);
            std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                             static_cast<size_t>(xmlBufferLength(buffer)));
            xmlBufferFree(buffer);
            advance_ = true;  // past this element's subtree next time
            return text;
        }
        ended_ = true;
        // Only a reading error marks damage. The elements returned before it remain usable.
        damaged_ = ret == -1;
        return std::nullopt;
    }
    bool damaged() const { return damaged_; }

    // "<?xml ...?>" and the root's start tag with the file's attributes.
    std::string head() const {
        std::string out = "<?xml version=\"1.0\"?>\n<actions";
        for (const auto& [name, value] : rootAttributes_) {
            // The reader delivered the value decoded, so it is escaped again: a&b has to be
            // written as a&amp;b for the piece to parse.
            xmlChar* escaped = xmlEncodeSpecialChars(nullptr, X(value.c_str()));
            out += " " + name + "=\"" + (escaped ? reinterpret_cast<const char*>(escaped) : "") + "\"";
            xmlFree(escaped);
        }
        return out + ">";
    }
    static std::string tail() { return "</actions>\n"; }

private:
    xmlTextReaderPtr reader_;
    std::vector<std::pair<std::string, std::string>> rootAttributes_;
    bool rootEmpty_ = false;
    bool advance_ = false;
    bool ended_ = false;
    bool damaged_ = false;
};

}  // namespace

// Sends the set-aside file piece by piece, each a complete document with the file's own root
// attributes. True means the file is dealt with, false that something waits for a later try. send
// must return only once the outcome is known, as it decides how to go on.
bool QVStatisticsFileController::sendUnsentFile(const std::function<UploadOutcome(const std::string& body)>& send) {
    namespace fs = std::filesystem;
    const std::string path = unsentFilePath();
    std::error_code ec;
    UnsentReader reader(path);
    if (!reader.openRoot()) {
        logMessage(LogLevel::Warning, "set-aside statistics file is unreadable; removed");
        fs::remove(path, ec);
        return true;
    }
    const std::string head = reader.head();
    const std::string tail = UnsentReader::tail();
    std::vector<std::string> piece;
    // Counts the start and end of the document too, so the limit holds for the body as sent.
    size_t pieceBytes = head.size() + tail.size();
    std::optional<std::string> element = reader.next();
    auto body = [&] {
        std::string out = head;
        for (const auto& e : piece) out += e;
        return out + tail;
    };
    while (element || !piece.empty()) {
        // One element is always read ahead. With a limit of 100, 30 bytes of head and tail and
        // elements of 40, 25 and 20, the first two make 95; the third would make 115, so the piece
        // is sent and the third opens the next one. An empty piece takes an element of any size,
        // without which one over the limit would never be sent.
        if (element && (piece.empty() || pieceBytes + element->size() <= kMaxPieceBytes)) {
            pieceBytes += element->size();
            piece.push_back(std::move(*element));
            element = reader.next();
            continue;
        }
        const UploadOutcome outcome = send(body());
        if (outcome == UploadOutcome::Failed) {
            // What was not taken waits for a later try: this piece and the rest.
            const std::string rest = path + ".rest";
            {
                // Written to a second file because the reader is still streaming from the first.
                // Pieces already taken are left out, so their counts are not sent twice.
                std::ofstream out(rest, std::ios::binary | std::ios::trunc);
                out << head;
                for (const auto& e : piece) out << e;
                // Copied one by one, so even a long remainder is not held in memory. The tail
                // closes the new file properly even when the old one broke off.
                for (; element; element = reader.next()) out << *element;
                out << tail;
                // An incomplete remainder is thrown away and the set-aside file stays as it was.
                if (!out) {
                    out.close();
                    fs::remove(rest, ec);
                    return false;
                }
            }
            // Replaces the old file in one step, so the path names either the old file or the
            // finished remainder.
            fs::rename(rest, path, ec);
            if (ec) fs::remove(rest, ec);
            return false;
        }
        if (outcome == UploadOutcome::Refused)
            logMessage(LogLevel::Warning, "the collector refused a piece of the set-aside statistics; dropped");
        // An accepted and a refused piece are both done with; a refused one must not hold up those
        // behind it.
        piece.clear();
        pieceBytes = head.size() + tail.size();
    }
    if (reader.damaged()) logMessage(LogLevel::Warning, "set-aside statistics file damaged; sent as far as it read");
    // Reached only when no piece failed, so nothing in the file is still waiting.
    fs::remove(path, ec);
    return true;
}

}  // namespace qv
