/*
 * Unpacks a zip through minizip into a staging folder beside the destination and renames that
 * folder into place once the whole archive has been read. unpackAll walks the archive, and for
 * each entry readEntry checks the name and kind before placeEntry makes the folder or has
 * writeEntry write the file. The totals of declared and actually unpacked bytes run through the
 * whole walk, so the size cap holds for the package and not just for one file. Errors travel back
 * as result values, and the handle and folder owners clean up on the early returns.
 */
#include "app/engine/ResourcePackage.h"

#include <cctype>
#include "app/engine/LeftoverFiles.h"
#include "platform/base/GccFalsePositive.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace qv {

namespace fs = std::filesystem;

namespace {

// Host number for Unix in the upper byte of a zip entry's "version made by" field.
constexpr unsigned long kHostUnix = 3;

// Lets a unique_ptr own the archive handle, so each early return in unpackAll closes it.
struct UnzCloser {
    void operator()(void* z) const { unzClose(static_cast<unzFile>(z)); }
};
using UnzHandle = std::unique_ptr<void, UnzCloser>;

ResourcePackageResult failure(std::string message) { return {false, std::move(message)}; }

// Splits an entry name into its components; empty on anything unsafe.
bool splitEntryName(const std::string& name, std::vector<std::string>& parts, bool& isFolder) {
    parts.clear();
    isFolder = false;
    if (name.empty() || name.front() == '/') {
        return false;
    }
    // A drive prefix ("C:...") names another root on the systems that made it.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    // One trailing slash only marks a folder: "a/b/" sets isFolder and is split as "a/b".
    std::string rest = name;
    if (rest.back() == '/') {
        isFolder = true;
        rest.pop_back();
    }
    size_t start = 0;
    // The test is <= so that an empty last component is seen too. "a//" loses one slash and
    // becomes "a/"; after "a", start is 2, equal to the size, and the empty part found there is
    // refused.
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos) {
            slash = rest.size();
        }
        std::string part = rest.substr(start, slash - start);
        if (!ResourcePackage::isSafePathComponent(part)) {
            return false;
        }
        parts.push_back(std::move(part));
        start = slash + 1;
    }
    return !parts.empty();
}

// Owns a uniquely named folder and deletes it with its content on destruction, unless release()
// was called. If the folder could not be made, path() is empty, which callers must check before
// use.
class TemporaryFolder {
public:
    // Shares the parent of `beside`, so that a rename between the two stays within one directory.
    // For "/d/x" and the tag "unpack" the pattern is "/d/.x.unpack-XXXXXX".
    explicit TemporaryFolder(const fs::path& beside, const std::string& tag) {
        QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
        std::string pattern =
            (beside.parent_path() / ("." + beside.filename().string() + "." + tag + "-XXXXXX")).string();
        QV_GCC_FALSE_POSITIVE_END
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in NUL.
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) {
            path_ = buffer.data();
        }
    }
    ~TemporaryFolder() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    // A copy would delete the same folder a second time, perhaps while the other owner still uses
    // it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }
    // The folder was moved away; nothing is left to clean.
    void release() { path_.clear(); }

private:
    fs::path path_;
};

// Writes the current entry of the archive to a new file at target.
ResourcePackageResult writeEntry(unzFile zip, const fs::path& target, const std::string& name, uint64_t declaredSize,
                                 uint64_t& unpacked, const ResourcePackageLimits& limits) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        return failure("cannot read entry \"" + name + "\"");
    }
    // O_EXCL makes the call fail if anything already has this name, so the bytes go only into a
    // file created here; placeEntry clears an earlier entry of the same name first.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        unzCloseCurrentFile(zip);
        return failure("cannot create \"" + name + "\": " + std::strerror(errno));
    }
    std::vector<char> buffer(64 * 1024);
    uint64_t written = 0;
    ResourcePackageResult result{true, {}};
    for (;;) {
        int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            result = failure("entry \"" + name + "\" is damaged or truncated");
            break;
        }
        if (n == 0) {
            break;
        }
        written += static_cast<uint64_t>(n);
        unpacked += static_cast<uint64_t>(n);
        // Counts the bytes that really came out, whatever sizes the archive declares. This check
        // and the next come before the write, so a chunk that crosses a limit never reaches the
        // disk.
        if (unpacked > limits.maxUnpackedBytes) {
            result = failure("package unpacks to more than " + std::to_string(limits.maxUnpackedBytes) + " bytes");
            break;
        }
        if (written > declaredSize) {
            result = failure("entry \"" + name + "\" is longer than its recorded size");
            break;
        }
        const char* p = buffer.data();
        size_t left = static_cast<size_t>(n);
        // write may accept only part of the chunk: if it takes 100 of 300 bytes, p moves on by 100
        // and the next round offers the other 200. An interrupted call wrote nothing and is
        // repeated.
        while (left > 0) {
            ssize_t w = ::write(fd, p, left);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                result = failure("cannot write \"" + name + "\": " + std::strerror(errno));
                break;
            }
            p += w;
            left -= static_cast<size_t>(w);
        }
        // The break in the write loop leaves only that loop; this one ends the reading as well.
        if (!result.ok) {
            break;
        }
    }
    // Closing can still report a failed write. An error found earlier is kept, as it is the first
    // cause.
    if (::close(fd) != 0 && result.ok) {
        result = failure("cannot write \"" + name + "\": " + std::strerror(errno));
    }
    // minizip compares the checksum when the entry is closed, and only if it was read to its end,
    // so this result counts only when the loop above finished without an error.
    int closed = unzCloseCurrentFile(zip);
    if (result.ok && closed == UNZ_CRCERROR) {
        result = failure("entry \"" + name + "\" fails its checksum");
    } else if (result.ok && closed != UNZ_OK) {
        result = failure("entry \"" + name + "\" is damaged or truncated");
    } else if (result.ok && written != declaredSize) {
        result = failure("entry \"" + name + "\" is shorter than its recorded size");
    }
    return result;
}

// Reads the current entry's information and name; refuses a name that
// would land outside the package folder and an entry that is a link, a
// device or encrypted.
ResourcePackageResult readEntry(unzFile z, unz_file_info64& info, std::string& name, std::vector<std::string>& parts,
                                bool& isFolder) {
    // The first call only learns the length of the name; the second fetches the name into a buffer
    // with one byte more for the terminator.
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return failure("package directory is damaged");
    }
    std::vector<char> nameBuffer(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(z, &info, nameBuffer.data(), static_cast<uLong>(nameBuffer.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        return failure("package directory is damaged");
    }
    // Assigned by length, so that a NUL inside the name is kept and found below instead of
    // silently ending the name.
    name.assign(nameBuffer.data(), info.size_filename);
    if (name.find('\0') != std::string::npos) {
        return failure("an entry name holds a NUL byte");
    }
    if (!splitEntryName(name, parts, isFolder)) {
        return failure("entry \"" + name + "\" would land outside the package folder");
    }
    // Archives made on Unix keep the file mode in the top 16 bits of the external attributes:
    // 0xA1FF0000 gives 0xA1FF, whose type bits 0xA000 mean a symbolic link. Entries from other
    // hosts skip these checks, and writeEntry turns their data into ordinary files.
    if ((info.version >> 8) == kHostUnix) {
        const unsigned mode = static_cast<unsigned>(info.external_fa >> 16) & S_IFMT;
        if (mode == S_IFLNK) {
            return failure("entry \"" + name + "\" is a symbolic link");
        }
        // Type bits of 0 mean that no type was recorded; such an entry is accepted and its name
        // decides whether it is a folder.
        if (mode != 0 && mode != S_IFREG && mode != S_IFDIR) {
            return failure("entry \"" + name + "\" is not a plain file or folder");
        }
        // The mode can mark a folder whose name lacks the trailing slash.
        if (mode == S_IFDIR) {
            isFolder = true;
        }
    }
    // Bit 0 of the general purpose flags marks an encrypted entry.
    if (info.flag & 1u) {
        return failure("entry \"" + name + "\" is encrypted");
    }
    return {true, {}};
}

// Makes the entry's folder, or writes its file under `into`, within the
// limits on the bytes unpacked.
ResourcePackageResult placeEntry(unzFile z, const fs::path& into, const std::vector<std::string>& parts,
                                 const std::string& name, bool isFolder, const unz_file_info64& info,
                                 uint64_t& declaredTotal, uint64_t& unpacked, const ResourcePackageLimits& limits) {
    // The parts have passed isSafePathComponent, so appending them one by one cannot climb out of
    // `into`.
    fs::path target = into;
    for (const auto& part : parts) {
        target /= part;
    }
    std::error_code ec;
    if (isFolder) {
        fs::create_directories(target, ec);
        if (ec) {
            return failure("cannot create folder \"" + name + "\": " + ec.message());
        }
    } else {
        declaredTotal += info.uncompressed_size;
        // The entry's own size is tested too because the sum can wrap: 10 plus 2^64 - 5 gives 5,
        // which would pass the second test alone.
        if (info.uncompressed_size > limits.maxUnpackedBytes || declaredTotal > limits.maxUnpackedBytes) {
            return failure("package unpacks to more than " + std::to_string(limits.maxUnpackedBytes) + " bytes");
        }
        // An archive need not list a folder before the files in it.
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            return failure("cannot create folder for \"" + name + "\": " + ec.message());
        }
        if (fs::exists(fs::symlink_status(target))) {
            // A later entry of the same name replaces an earlier one.
            fs::remove_all(target, ec);
        }
        auto written = writeEntry(z, target, name, info.uncompressed_size, unpacked, limits);
        if (!written) {
            return written;
        }
    }
    return {true, {}};
}

// Stops at the first entry that fails, leaving what was already written in `into` for the caller
// to remove.
ResourcePackageResult unpackAll(const std::string& zipPath, const fs::path& into, const ResourcePackageLimits& limits) {
    UnzHandle zip(unzOpen64(zipPath.c_str()));
    if (!zip) {
        return failure("\"" + zipPath + "\" is not a readable zip archive");
    }
    unzFile z = static_cast<unzFile>(zip.get());
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(z, &global) != UNZ_OK) {
        return failure("\"" + zipPath + "\" has no readable directory");
    }
    if (global.number_entry > limits.maxEntries) {
        return failure("package has " + std::to_string(global.number_entry) + " entries, more than " +
                       std::to_string(limits.maxEntries));
    }
    uint64_t declaredTotal = 0;
    uint64_t unpacked = 0;
    uint64_t seen = 0;
    int step = unzGoToFirstFile(z);
    while (step == UNZ_OK) {
        // Counts the entries as they are walked, so the cap does not rest on the number recorded
        // in the archive.
        if (++seen > limits.maxEntries) {
            return failure("package has more than " + std::to_string(limits.maxEntries) + " entries");
        }
        unz_file_info64 info{};
        std::string name;
        std::vector<std::string> parts;
        bool isFolder = false;
        if (auto read = readEntry(z, info, name, parts, isFolder); !read) return read;
        if (auto placed = placeEntry(z, into, parts, name, isFolder, info, declaredTotal, unpacked, limits); !placed)
            return placed;
        step = unzGoToNextFile(z);
    }
    // The loop also ends on a read error; only this code means that the list was walked to its
    // end.
    if (step != UNZ_END_OF_LIST_OF_FILE) {
        return failure("package directory is damaged or truncated");
    }
    return {true, {}};
}

}  // namespace

bool ResourcePackage::isSafePathComponent(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") {
        return false;
    }
    // The length is given because a literal's own length would stop at the NUL and leave it out of
    // the search.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

ResourcePackageResult ResourcePackage::unzipInto(const std::string& zipPath, const std::string& destination,
                                                 const ResourcePackageLimits& limits) {
    if (destination.empty()) {
        return failure("no destination folder");
    }
    const fs::path target = fs::path(destination).lexically_normal();
    // A trailing slash survives normalising, so "packs/a/" has no file name and is refused; a bare
    // "a" is refused for having no parent.
    if (!target.has_filename() || !target.has_parent_path()) {
        return failure("\"" + destination + "\" cannot be a package folder");
    }
    std::error_code ec;
    // mkdtemp creates only the last component, so the parent has to exist before the staging
    // folder is made.
    fs::create_directories(target.parent_path(), ec);
    // An unpacking killed half-way left its folders here.
    LeftoverFiles::removeUnpackFolders(target.parent_path().string(), target.filename().string());
    TemporaryFolder staging(target, "unpack");
    if (staging.path().empty()) {
        return failure("cannot make a temporary folder beside \"" + destination + "\": " + std::strerror(errno));
    }
    // The target has not been touched yet, so a failed unpacking returns here and only the staging
    // folder is removed.
    auto unpacked = unpackAll(zipPath, staging.path(), limits);
    if (!unpacked) {
        return unpacked;
    }
    // Swap the new folder in; the old one stays until the new one is there.
    fs::path old;
    // symlink_status looks at the path itself, so a link in the target's place counts as present
    // even if it points nowhere.
    if (fs::exists(fs::symlink_status(target))) {
        TemporaryFolder holder(target, "old");
        if (holder.path().empty()) {
            return failure("cannot make a temporary folder beside \"" + destination + "\"");
        }
        // The old content moves to a new name inside the holder, which works for a file as well as
        // a folder.
        old = holder.path() / "content";
        fs::rename(target, old, ec);
        if (ec) {
            return failure("cannot move the old \"" + destination + "\" aside: " + ec.message());
        }
        fs::rename(staging.path(), target, ec);
        if (ec) {
            std::error_code back;
            fs::rename(old, target, back);
            return failure("cannot move the package into \"" + destination + "\": " + ec.message());
        }
        staging.release();
        return {true, {}};  // holder removes the old content
    }
    // With nothing in the target's place, a single rename is enough.
    fs::rename(staging.path(), target, ec);
    if (ec) {
        return failure("cannot move the package into \"" + destination + "\": " + ec.message());
    }
    staging.release();
    return {true, {}};
}

ResourcePackageResult ResourcePackage::unzipPackage(const std::string& zipPath, const ResourcePackageLimits& limits) {
    fs::path zip(zipPath);
    // For "packs/..zip" the stem is ".", which is refused; ".zip" alone counts as a name without
    // an extension.
    if (!zip.has_extension() || !isSafePathComponent(zip.stem().string())) {
        return failure("\"" + zipPath + "\" does not name a package file");
    }
    fs::path destination = zip;
    // Drops only the last extension: "packs/a.b.zip" unpacks into "packs/a.b".
    destination.replace_extension();
    auto result = unzipInto(zipPath, destination.string(), limits);
    if (result) {
        std::error_code ec;
        // A zip that cannot be deleted does not turn the finished unpacking into a failure.
        fs::remove(zip, ec);
    }
    return result;
}

}  // namespace qv
