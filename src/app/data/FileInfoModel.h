#pragma once
// Description of a stored file and its thumbnail.
#include <cstdint>
#include <string>

namespace qv {

class FileInfoModel {
public:
    std::string fileID;
    std::string fileName;
    int64_t fileSize = 0;
    std::string thumbID;
    int64_t thumbSize = 0;
    std::string srcFileID;
    int64_t srcFileSize = 0;
    std::string targetPath;
};

}  // namespace qv
