/*
 * Keeps five texts together without checking or converting them, so value and time stay strings
 * here; the constructor takes its arguments by value and moves them into the fields.
 */
#pragma once
// One usage-statistics entry as a record.
#include <string>

namespace qv {

class QVStatisticsItem {
public:
    QVStatisticsItem() = default;
    QVStatisticsItem(std::string fid, std::string tid, std::string value, std::string type, std::string time)
        : fid(std::move(fid)),
          tid(std::move(tid)),
          value(std::move(value)),
          type(std::move(type)),
          time(std::move(time)) {}

    std::string fid;
    std::string tid;
    std::string value;
    std::string type;
    std::string time;
};

}  // namespace qv
