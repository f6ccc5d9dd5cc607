// The statistics recorder with a statistics file far past its usual size:
// writes a live file of the given size (one element per target) in a
// temporary sandbox, then measures what a start costs the main thread (the
// recorder opening its file) and what sending the file costs, piece by
// piece, to a collector that takes everything (no network: the pieces are
// only counted). Prints one JSON line with the milliseconds, the pieces, the
// largest piece and the process's peak memory. Run by hand (a release build):
// statistics_bench [--megabytes 56].

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchFigures.h"
#include "app/data/QVStatistics.h"
#include "app/data/QVStatisticsFileController.h"
#include "platform/base/Sandbox.h"

namespace {

using qv::bench::millisecondsSince;
using qv::bench::peakKilobytes;

}  // namespace

int main(int argc, char** argv) {
    double megabytes = 56;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--megabytes")) megabytes = std::atof(argv[i + 1]);
    const std::string root = qv::Sandbox::useTemporaryRoot();
    const std::string live = qv::QVStatisticsFileController::liveFilePath();
    {
        std::filesystem::create_directories(std::filesystem::path(live).parent_path());
        std::ofstream out(live, std::ios::binary | std::ios::trunc);
        out << "<?xml version=\"1.0\"?>\n<actions platform=\"1\" uid=\"0\" client-version=\"1\">";
        const auto target = static_cast<uint64_t>(megabytes * 1024 * 1024);
        for (uint64_t i = 0; static_cast<uint64_t>(out.tellp()) < target; ++i)
            out << "<action fid=\"5001\" tid=\"t" << i << "\" value=\"1\" type=\"1\" time=\"20150101000000\"/>";
        out << "</actions>\n";
    }
    const double fileMegabytes = std::filesystem::file_size(live) / 1048576.0;
    const long before = peakKilobytes();

    auto start = std::chrono::steady_clock::now();
    qv::QVStatistics statistics;  // what every start does on the main thread
    const double openMs = millisecondsSince(start);
    const long afterOpen = peakKilobytes();

    int pieces = 0;
    size_t largest = 0;
    start = std::chrono::steady_clock::now();
    const bool sent = qv::QVStatisticsFileController::sendUnsentFile([&](const std::string& body) {
        ++pieces;
        largest = std::max(largest, body.size());
        return qv::QVStatisticsFileController::UploadOutcome::Accepted;
    });
    const double sendMs = millisecondsSince(start);
    std::printf(
        "{\"file_mb\":%.1f,\"open_ms\":%.1f,\"send_ms\":%.1f,\"pieces\":%d,\"largest_piece_kb\":%.1f,"
        "\"sent\":%s,\"peak_mb_before\":%.1f,\"peak_mb_after_open\":%.1f,\"peak_mb\":%.1f}\n",
        fileMegabytes, openMs, sendMs, pieces, largest / 1024.0, sent ? "true" : "false", before / 1024.0,
        afterOpen / 1024.0, peakKilobytes() / 1024.0);
    std::filesystem::remove_all(root);
    return sent ? 0 : 1;
}
