#pragma once
// One prepared statement on the older layer's handle; finalised with the
// object. Column indexes count from 0, parameter indexes from 1.
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace qv {

class DBStatement {
public:
    explicit DBStatement(const std::string& sql);
    ~DBStatement();
    DBStatement(const DBStatement&) = delete;
    DBStatement& operator=(const DBStatement&) = delete;

    bool isPrepared() const { return stmt_ != nullptr; }
    // SQLite's result code (100 for a row); an unprepared statement gives
    // SQLite's misuse code.
    int step();
    void reset();

    std::string getString(int index) const;
    int32_t getInt32(int index) const;
    double getDouble(int index) const;
    int64_t getInt64(int index) const;
    bool getBool(int index) const;
    std::vector<uint8_t> getData(int index) const;

    void bindString(const std::string& value, int index);
    void bindInt32(int32_t value, int index);
    void bindDouble(double value, int index);
    void bindInt64(int64_t value, int index);
    void bindData(const std::vector<uint8_t>& value, int index);
    void bindBool(bool value, int index);

private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace qv
