#pragma once
// HTTP header fields in the order they were set; names compare without
// regard to case, as HTTP defines them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    // Replaces every field of that name (an empty value still sends the field).
    void set(std::string_view name, std::string_view value);
    // Appends to an existing field as "old, new" (the way list-valued
    // fields such as Accept combine), or adds the field.
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    std::optional<std::string> get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    void clear() { fields_.clear(); }

    static bool namesEqual(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

}  // namespace qv
