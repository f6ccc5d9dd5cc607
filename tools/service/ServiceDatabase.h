// The stand-in's state: one SQLite connection with bound parameters. Rows
// come back as JSON objects keyed by column name, which is the shape every
// reply record is built from.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace qv::service {

using Json = nlohmann::json;

class ServiceDatabase {
public:
    explicit ServiceDatabase(const std::string& file);
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase&) = delete;
    ServiceDatabase& operator=(const ServiceDatabase&) = delete;

    // Runs one or more statements without parameters.
    void exec(const std::string& sql);
    // Runs one statement; returns the id of the last inserted row.
    int64_t run(const std::string& sql, const std::vector<Json>& args = {});
    std::vector<Json> query(const std::string& sql, const std::vector<Json>& args = {});
    std::optional<Json> one(const std::string& sql, const std::vector<Json>& args = {});
    // First column of the first row as an integer, 0 when there is no row.
    int64_t scalar(const std::string& sql, const std::vector<Json>& args = {});

private:
    sqlite3* db_ = nullptr;
};

}  // namespace qv::service
