#pragma once
// Whole-file writes and reads of four kinds of content: text (UTF-8),
// dictionary and list (XML property lists) and bytes. Writes are atomic.
#include "platform/base/PlistValue.h"

#include <optional>
#include <string>

namespace qv {

class QVFileManager {
public:
    static QVFileManager& shareFlManager();

    // True when the whole content was written. Content kinds: string,
    // dictionary, array, data; any other kind (or an empty path) gives false
    // and leaves the file system as it was.
    bool writeFileToPath(const std::string& path, const PlistValue& content);
    // writeFileToPath on Documents/name; an empty or multi-component name
    // aims at no file and gives false.
    bool writeFileToDocumentWithName(const std::string& name, const PlistValue& content);
    // The file read as the kind of sample (string: text, dictionary, array,
    // data: bytes); no value for a missing or unreadable file or one of
    // another kind. A sample of any other kind comes back unchanged, unread.
    std::optional<PlistValue> readFileFromFilePath(const std::string& path, const PlistValue& sample);
    std::optional<PlistValue> readFileFromDocument(const std::string& name, const PlistValue& sample);
    // True when something exists at path; otherwise makes an empty file there
    // and says whether that worked.
    bool checkFileExistAndCreate(const std::string& path);

private:
    QVFileManager() = default;
};

}  // namespace qv
