/*
 * Stores and loads text, bytes and property lists as whole files. A write turns the content into
 * bytes by its kind, makes sure the file exists and then hands the bytes to the atomic writer; a
 * read chooses its decoding by the kind of the sample, whose own content is not used. The
 * Documents variants check the name first and then take the same path.
 */
#include "app/core/QVFileManager.h"

#include "app/core/FileUtil.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

#include <fcntl.h>
#include <unistd.h>

namespace qv {
namespace {

// Accepts a single path component, so the joined path names an entry directly inside Documents;
// "", ".." and "a/b" are refused.
bool safeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

QVFileManager& QVFileManager::shareFlManager() {
    static QVFileManager* instance = new QVFileManager();  // lives until the process ends
    return *instance;
}

bool QVFileManager::checkFileExistAndCreate(const std::string& path) {
    if (path.empty()) return false;
    if (FileManager::fileExists(path)) return true;
    // O_EXCL makes the open fail if something appeared at the path after the check above; asking
    // again then counts that as success.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return FileManager::fileExists(path);
    ::close(fd);
    return true;
}

bool QVFileManager::writeFileToPath(const std::string& path, const PlistValue& content) {
    if (path.empty()) return false;
    std::string bytes;
    switch (content.type()) {
        case PlistValue::Type::String: bytes = *content.string(); break;
        case PlistValue::Type::Data: bytes.assign(content.data()->begin(), content.data()->end()); break;
        case PlistValue::Type::Dictionary:
        case PlistValue::Type::Array: {
            std::string error;
            auto xml = PropertyList::toXml(content, &error);
            if (!xml) {
                logMessage(LogLevel::Error, "writeFileToPath " + path + ": " + error);
                return false;
            }
            bytes = std::move(*xml);
            break;
        }
        default: return false;
    }
    // Comes after the conversion, so content that cannot be converted leaves no empty file behind.
    if (!checkFileExistAndCreate(path)) return false;
    return FileManager::writeFileAtomically(path, bytes);
}

bool QVFileManager::writeFileToDocumentWithName(const std::string& name, const PlistValue& content) {
    if (!safeName(name)) return false;
    return writeFileToPath(FileUtil::getDocumentPath() + "/" + name, content);
}

std::optional<PlistValue> QVFileManager::readFileFromFilePath(const std::string& path, const PlistValue& sample) {
    switch (sample.type()) {
        case PlistValue::Type::String:
        case PlistValue::Type::Data:
        case PlistValue::Type::Dictionary:
        case PlistValue::Type::Array: break;
        default: return sample;
    }
    auto bytes = FileManager::readFile(path);
    if (!bytes) return std::nullopt;
    if (sample.isString()) return PlistValue(std::move(*bytes));
    if (sample.isData()) return PlistValue(PlistValue::Data(bytes->begin(), bytes->end()));
    auto value = PropertyList::fromXml(*bytes);
    // A list found where the sample is a dictionary gives no value, so the caller can rely on the
    // type.
    if (!value || value->type() != sample.type()) return std::nullopt;
    return value;
}

std::optional<PlistValue> QVFileManager::readFileFromDocument(const std::string& name, const PlistValue& sample) {
    if (!safeName(name)) return std::nullopt;
    return readFileFromFilePath(FileUtil::getDocumentPath() + "/" + name, sample);
}

}  // namespace qv
