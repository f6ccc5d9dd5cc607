#pragma once
// The older database layer's raw handle on "QuelmoSchool.sqlite" in the
// Documents folder. Class operations over one process-wide handle.
#include <string>

struct sqlite3;

namespace qv {

class DBConnection {
public:
    static constexpr const char* kDatabaseFileName = "QuelmoSchool.sqlite";

    // Copies the bundle's file of that name into Documents when missing
    // there; true when it existed or was copied.
    static bool createCopyOfDatabaseIfNeeded(const std::string& fileName);
    // The open handle, opening Documents/fileName on the first call; none
    // when opening fails.
    static sqlite3* openDatabase(const std::string& fileName);
    static void closeDatabase();
    static void ClearTable(const std::string&) {}
    static void beginTransaction();
    static void commitTransaction();
    // Runs one or more statements; the result is ignored.
    static void runSQLMore(const std::string& sql);
};

}  // namespace qv
