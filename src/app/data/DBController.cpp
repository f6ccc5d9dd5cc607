/*
 * Reads and writes the four version numbers through two fixed statements. Both readers take the
 * first row the query returns, while both writers update the row with id 1, and as an UPDATE
 * inserts nothing, that row must already exist for a write to take effect.
 */
#include "app/data/DBController.h"

#include <cstdio>

#include "app/data/DBStatement.h"
#include "app/data/ReplyFields.h"

namespace qv {

namespace {

constexpr const char* kSelectVersion = "SELECT version0,version1,version2,version3 FROM version";
constexpr const char* kUpdateVersion = "UPDATE version SET version0=?,version1=?,version2=?,version3=? WHERE id=1";
constexpr int kRow = 100;

}  // namespace

void DBController::update() {
    std::map<std::string, int64_t> discarded;
    loadDBVersion(discarded);
}

std::string DBController::getDBVersion() {
    DBStatement stmt(kSelectVersion);
    if (stmt.step() != kRow) return {};
    // Four 32-bit numbers of at most 11 characters, three dots and the terminator need 48 bytes,
    // so 64 suffice.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%i.%i.%i.%i", stmt.getInt32(0), stmt.getInt32(1), stmt.getInt32(2),
                  stmt.getInt32(3));
    return buffer;
}

void DBController::loadDBVersion(std::map<std::string, int64_t>& version) {
    DBStatement stmt(kSelectVersion);
    if (stmt.step() != kRow) return;
    // Columns count from 0, whereas the bind positions in the writers count from 1.
    for (int i = 0; i < 4; ++i) version["version" + std::to_string(i)] = stmt.getInt32(i);
}

void DBController::modifyDBVersionWithString(const std::string& version) {
    DBStatement stmt(kUpdateVersion);
    size_t start = 0;
    for (int index = 1; index <= 4; ++index) {
        size_t dot = version.find('.', start);
        std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        stmt.bindInt32(static_cast<int32_t>(ReplyFields::parseInteger(part)), index);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    stmt.step();
}

void DBController::modifyDBVersionWithDictionary(const std::map<std::string, int64_t>& version) {
    DBStatement stmt(kUpdateVersion);
    for (int i = 0; i < 4; ++i) {
        auto it = version.find("version" + std::to_string(i));
        if (it == version.end()) break;
        stmt.bindInt32(static_cast<int32_t>(it->second), i + 1);
    }
    stmt.step();
}

}  // namespace qv
