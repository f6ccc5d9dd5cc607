#pragma once
// The messenger chat target of a session call-back: the chat's id and its
// type (1, 2 or 3; 0 for any other).
#include <cstdint>
#include <string>

namespace qv {

class QuelmoShareTypeModel {
public:
    std::string ID;
    std::int32_t type = 0;

    // Removes every " " and the text "session900000001://id=" from the text
    // and splits the rest at the first "&type="; when both halves are usable
    // texts, keeps the first as ID and the second as type. Otherwise changes
    // nothing.
    void assignWithString(const std::string& text);
    // Empties the target: ID to nothing, type to 0.
    void releaseModel();
};

}  // namespace qv
