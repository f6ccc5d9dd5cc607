#pragma once
// Pasteboards shared by all the applications of the process (ours and the
// stand-in applications of other makers): the general one and named ones.
// A pasteboard holds items; an item maps a type name to bytes. A persistent
// pasteboard keeps its contents when the application that wrote them goes
// away (the flag is kept for the readers to see). Safe from any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class Pasteboard {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Item = std::map<std::string, Bytes>;

    // The type of plain UTF-8 text.
    static constexpr const char* kTextType = "public.utf8-plain-text";

    static Pasteboard& general();
    // The pasteboard of that name, made on first use and kept for the process.
    static Pasteboard& named(const std::string& name);

    const std::string& name() const { return name_; }

    // Replaces the contents with one item holding data under type.
    void setData(const Bytes& data, const std::string& type);
    // The data of type in the first item that has it.
    std::optional<Bytes> dataForType(const std::string& type) const;
    void setString(const std::string& text);
    std::optional<std::string> string() const;

    // Takes type out of every item; items left without a type go.
    void removeType(const std::string& type);

    bool isPersistent() const;
    void setPersistent(bool persistent);

    void setItems(std::vector<Item> items);
    std::vector<Item> items() const;
    void clear();
    // Grows by one on every change of the contents.
    std::int64_t changeCount() const;

    explicit Pasteboard(std::string name);

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    std::int64_t changeCount_ = 0;
    bool persistent_ = false;
};

}  // namespace qv
