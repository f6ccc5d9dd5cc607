#pragma once
// The older layer's version record: a four-part version number in the
// table "version" of "QuelmoSchool.sqlite".
#include <cstdint>
#include <map>
#include <string>

namespace qv {

class DBController {
public:
    static void clearDB() {}
    // Reads the version into a new dictionary and discards it.
    static void update();
    // "%i.%i.%i.%i" of the first row, the empty text when there is none.
    static std::string getDBVersion();
    // Puts "version0" to "version3" into the dictionary when there is a row.
    static void loadDBVersion(std::map<std::string, int64_t>& version);
    // Binds the integer values of up to four dot-separated parts and updates
    // row 1.
    static void modifyDBVersionWithString(const std::string& version);
    // Binds "version0", "version1", ... in order, up to the first missing key.
    static void modifyDBVersionWithDictionary(const std::map<std::string, int64_t>& version);
};

}  // namespace qv
