/*
 * Carries the bytes of one upload part with its form key, file name and content type; the JPEG
 * factory moves both arguments in and fixes the other two.
 */
#pragma once
// One file part of a multipart upload.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class RequestFile {
public:
    std::string filename;
    std::string contentType;
    std::string key;
    std::vector<uint8_t> data;

    static RequestFile initWithJpegData(std::vector<uint8_t> jpeg, std::string formKey) {
        RequestFile file;
        file.data = std::move(jpeg);
        file.filename = "myphoto.jpg";
        file.contentType = "image/jpeg";
        file.key = std::move(formKey);
        return file;
    }
};

}  // namespace qv
