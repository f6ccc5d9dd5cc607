// Feeds arbitrary bytes to the package install as a downloaded archive.
// Whatever happens, nothing may be written outside the fuzzer's temporary
// sandbox, and inside it only the item's package folder may appear: a
// success leaves the folder and no archive, a failure leaves neither.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/FileUtil.h"
#include "app/editing/ResourcePackageInstall.h"
#include "platform/base/Sandbox.h"

namespace fs = std::filesystem;

namespace {

const fs::path& sandboxRoot() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "package-unpack-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        qv::Sandbox::useRoot(pattern);
        return fs::path(pattern);
    }();
    return root;
}

// Every path under the folder, relative to it.
std::string listing(const fs::path& folder) {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out += fs::relative(e.path(), folder).string() + "\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path root = sandboxRoot();
    const fs::path resources = qv::FileUtil::getVideoProcessResourcePathFolder();
    const fs::path item = resources / "77";
    fs::remove_all(item);
    fs::create_directories(item);
    const std::string before = listing(root);
    {
        std::ofstream zip(item / "pack.zip", std::ios::binary);
        zip.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    bool ok = qv::ResourcePackageInstall::unpack((item / "pack.zip").string(), &error);
    if (fs::exists(item / "pack.zip")) std::abort();
    if (ok != fs::is_directory(item / "pack")) std::abort();
    if (!ok && error.empty()) std::abort();
    for (const auto& e : fs::directory_iterator(item)) {
        if (e.path().filename() != "pack") std::abort();
    }
    fs::remove_all(item / "pack");
    // Nothing else in the sandbox changed.
    if (listing(root) != before) std::abort();
    return 0;
}
