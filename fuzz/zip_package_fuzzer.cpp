// Feeds arbitrary bytes to the package unpacker as a downloaded zip. Whatever
// happens, nothing may appear outside the index folder, a failure must say
// why and keep the old package folder, and a success must leave a folder.
#include "app/engine/ResourcePackage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path& workRoot() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "zip-package-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path index = workRoot() / "index";
    fs::remove_all(index);
    fs::create_directories(index / "pack");
    std::ofstream(index / "pack" / "old.xml") << "old";
    {
        std::ofstream zip(index / "pack.zip", std::ios::binary);
        zip.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    qv::ResourcePackageLimits limits;
    limits.maxEntries = 64;
    limits.maxUnpackedBytes = 1 << 20;
    auto result = qv::ResourcePackage::unzipPackage((index / "pack.zip").string(), limits);
    if (result.ok) {
        if (!result.error.empty() || !fs::is_directory(index / "pack") || fs::exists(index / "pack.zip")) std::abort();
    } else {
        if (result.error.empty()) std::abort();
        std::ifstream old(index / "pack" / "old.xml");
        std::string text;
        old >> text;
        if (text != "old") std::abort();
    }
    // Only the package folder (and the zip after a failure) may be there.
    for (const auto& e : fs::directory_iterator(workRoot())) {
        if (e.path().filename() != "index") std::abort();
    }
    for (const auto& e : fs::directory_iterator(index)) {
        const auto name = e.path().filename();
        if (name != "pack" && name != "pack.zip") std::abort();
    }
    fs::remove_all(index);
    return 0;
}
