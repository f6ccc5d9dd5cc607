#pragma once
// Writes small zip archives for the tests with minizip's zip API: plain
// files, folders, symbolic links and entries whose recorded size or
// checksum lies.
#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace qv::test {

struct ZipEntry {
    std::string name;
    std::string content;
    unsigned unixMode = 0;      // S_IFLNK | 0777 for a link; 0 writes no Unix mode
    bool lieAboutSize = false;  // records a size of 1 byte
    bool lieAboutCrc = false;   // records a wrong checksum
};

// Writes the archive; false when minizip refuses.
inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        return false;
    }
    bool ok = true;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        uLong madeBy = 0;
        if (e.unixMode != 0) {
            info.external_fa = static_cast<uLong>(e.unixMode) << 16;
            madeBy = 3u << 8 | 20;
        }
        const bool raw = e.lieAboutSize || e.lieAboutCrc;
        if (zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, raw ? 0 : Z_DEFLATED,
                                    raw ? 0 : Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0) != ZIP_OK) {
            ok = false;
            break;
        }
        if (!e.content.empty() &&
            zipWriteInFileInZip(zip, e.content.data(), static_cast<unsigned>(e.content.size())) != ZIP_OK) {
            ok = false;
        }
        if (raw) {
            uLong crc =
                crc32(0L, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size()));
            if (e.lieAboutCrc) {
                crc ^= 0x5a5a5a5au;
            }
            zipCloseFileInZipRaw64(zip, e.lieAboutSize ? 1 : e.content.size(), crc);
        } else {
            zipCloseFileInZip(zip);
        }
    }
    zipClose(zip, nullptr);
    return ok;
}

}  // namespace qv::test
