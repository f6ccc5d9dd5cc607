// Feeds arbitrary bytes as the usage-statistics file: opening it and counting
// an event must never stop the program, and what is written back must be a
// document that reads again with the event counted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/data/QVStatisticsFileController.h"
#include "platform/base/FileManager.h"
#include "platform/base/Sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool sandboxed = [] {
        qv::Sandbox::useTemporaryRoot();
        return true;
    }();
    (void)sandboxed;
    const std::string path = qv::QVStatisticsFileController::liveFilePath();
    qv::FileManager::writeFileAtomically(path, std::string(reinterpret_cast<const char*>(data), size));
    qv::QVStatisticsFileController file;
    file.openDataFromFile();
    const auto before = file.countsByTid();
    file.addStatItemWithFid("5001", "fuzz\"<&>", "1");
    qv::QVStatisticsFileController again;
    again.openDataFromFile();
    auto after = again.countsByTid();
    auto it = before.find("fuzz\"<&>");
    int64_t expected = (it == before.end() ? 0 : it->second) + 1;
    if (after["fuzz\"<&>"] < expected) std::abort();
    return 0;
}
