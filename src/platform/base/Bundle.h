#pragma once
// The application bundle: the resources/ folder. Resources are found by file
// name anywhere in it (top level first), with or without the extension given
// apart, falling back to the "@2x" variant of an image. Localised texts come
// from Localizable.strings in the bundle; a missing key shows the key.
#include "platform/base/PlistValue.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv {

class Bundle {
public:
    // The application's bundle: $QVIDEO_RESOURCES when set, else share/qvideo
    // beside the program's folder (BundlePlace.h).
    static Bundle& main();
    explicit Bundle(std::string resourcePath);

    const std::string& resourcePath() const { return resourcePath_; }

    // pathForResource("icon", "png"), pathForResource("icon.png") and
    // pathForResource("icon", "png", "effects") for a sub-folder. A missing
    // file falls back to name@2x.ext. No value when nothing is found.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension = "",
                                               const std::string& subdirectory = "") const;

    // The text for key in the localisation table, or the key itself.
    std::string localizedString(const std::string& key) const;
    // The value for key in Info.plist (the bundle's information dictionary).
    std::optional<PlistValue> objectForInfoDictionaryKey(const std::string& key) const;

    // Reads a .strings table ("key" = "value"; with /* */ and // comments and
    // \" \\ \n \t \r \Uxxxx escapes). Stops at the first syntax error, keeping
    // what was read before it and reporting the error.
    static std::map<std::string, std::string> parseStrings(const std::string& text, std::string* error = nullptr);

private:
    void loadTables() const;  // under mutex_
    std::optional<std::string> find(const std::string& fileName, const std::string& subdirectory) const;

    std::string resourcePath_;
    mutable std::mutex mutex_;
    mutable bool tablesLoaded_ = false;
    mutable std::map<std::string, std::string> strings_;
    mutable PlistValue::Dictionary info_;
    mutable bool indexed_ = false;
    mutable std::map<std::string, std::string> index_;  // file name -> first path found
};

}  // namespace qv
