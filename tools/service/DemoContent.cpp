/*
 * Fills a folder with files made by ffmpeg and reuses results kept in a cache between runs.
 * provideDemoFiles gives each file a key, groups the files into jobs so that a derived file
 * follows its source, and lets several threads take jobs from a shared counter. For each file
 * provideOne tries the cache entry first; on a miss it runs ffmpeg, stores the bytes with their
 * checksum and renames the output into place. Keys and jobs are complete before the first thread
 * starts and are only read after that, so the mutex has just the error text to guard.
 */
#include "DemoContent.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/GccFalsePositive.h"

namespace qv::service {

bool runDemoProgram(const std::vector<std::string>& args, std::string& error);

namespace {

// An entry ends with the SHA-256 of the bytes before it and this mark.
constexpr char kMark[] = "QVDEMO01";
// The minus 1 drops the terminating zero, so the mark takes 8 bytes and the smallest possible
// entry, one with empty content, 40.
constexpr size_t kMarkSize = sizeof kMark - 1;
constexpr size_t kDigestSize = 32;

// Gives the 32 raw bytes, not text. Entries store them in this form, while entryKey turns them
// into hex for a file name.
std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned here: a negative char would index before the table. 0xAF gives
    // "af".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool readFile(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A name no other thread or process writing into the same folder takes.
std::filesystem::path temporaryBeside(const std::filesystem::path& path, const std::string& extension) {
    // One counter serves all threads and the process id keeps processes apart: cat.mp4 in process
    // 70 at count 3 becomes .cat.part-70-3.mp4. The name stays in the target's own folder because
    // a rename cannot cross file systems.
    static std::atomic<unsigned> counter{0};
    QV_GCC_FALSE_POSITIVE("-Wrestrict")  // std::string's inlined copy, GCC bug 105329
    return path.parent_path() / ("." + path.stem().string() + ".part-" + std::to_string(getpid()) + "-" +
                                 std::to_string(counter++) + extension);
    QV_GCC_FALSE_POSITIVE_END
}

// Readers see the old file or the whole new one, never a part.
bool writeAtomically(const std::filesystem::path& path, const std::string& bytes) {
    const auto temporary = temporaryBeside(path, ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may fail only when they reach the disk, so the flush has to come before
        // the test. The block around the stream then closes it before the rename.
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

// The ffmpeg that PATH finds, with its size and time, so that another
// ffmpeg makes its own entries.
std::string programIdentity() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The last folder has no colon after it, so end becomes the size and start goes one past it,
    // which ends the loop. For "/a:/b" start runs 0, 3, 6 against a size of 5.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        const std::string candidate = dir + "/ffmpeg";
        struct stat st {};
        if (access(candidate.c_str(), X_OK) == 0 && stat(candidate.c_str(), &st) == 0) {
            return candidate + "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec);
        }
    }
    return "ffmpeg";
}

std::string entryKey(const DemoFile& file, const std::string& fromKey, const std::string& program) {
    std::string text = "qvideo demo file 1";
    // A zero byte goes before each part, so the arguments "ab", "c" and "a", "bc" give different
    // keys. Only the extension of the name counts, so equal recipes under two names share an
    // entry.
    text += '\0' + program;
    text += '\0' + std::filesystem::path(file.name).extension().string();
    for (const auto& argument : file.recipe) {
        text += '\0' + argument;
    }
    // The recipe is hashed with "{from}" still in it, which keeps the folder's path out of the
    // key. The source's key stands in for its content, so a changed clip recipe also gives its
    // cover a new key.
    text += '\0' + fromKey;
    return hex(sha256(text)).substr(0, 40);
}

// The bytes of an entry whose checksum holds; false for a missing, cut or
// otherwise damaged one.
bool readEntry(const std::filesystem::path& entry, std::string& bytes) {
    std::string all;
    // The size test must come first, since the subtractions below would wrap around on a shorter
    // file.
    if (!readFile(entry, all) || all.size() < kDigestSize + kMarkSize) return false;
    if (all.compare(all.size() - kMarkSize, kMarkSize, kMark) != 0) return false;
    const std::string digest = all.substr(all.size() - kMarkSize - kDigestSize, kDigestSize);
    // An entry of 1040 bytes holds 1000 of content, the digest at 1000 to 1031 and the mark at
    // 1032 to 1039. The caller's bytes stay untouched unless the checksum holds.
    all.resize(all.size() - kMarkSize - kDigestSize);
    if (sha256(all) != digest) return false;
    bytes = std::move(all);
    return true;
}

bool provideOne(const DemoFile& file, const std::string& key, const std::filesystem::path& folder,
                const std::filesystem::path& cache, std::string& error) {
    const auto target = folder / file.name;
    std::string bytes;
    if (!cache.empty() && readEntry(cache / key, bytes)) {
        if (writeAtomically(target, bytes)) return true;
        error = "cannot write " + target.string();
        return false;
    }
    // ffmpeg picks the format by the extension, so the temporary name keeps it.
    const auto temporary = temporaryBeside(target, target.extension().string());
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    for (const auto& argument : file.recipe) {
        args.push_back(argument == "{from}" ? (folder / file.from).string() : argument);
    }
    args.push_back(temporary.string());
    std::error_code ec;
    if (!runDemoProgram(args, error) || !readFile(temporary, bytes)) {
        // rfind with position 0 tests just the start of the text. A message that the program could
        // not be started is kept, as it tells more than the general one.
        if (error.rfind("cannot start", 0) != 0) error = "ffmpeg failed making " + target.string();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    if (!cache.empty()) {
        writeAtomically(cache / key, bytes + sha256(bytes) + kMark);  // a cache that cannot be written is no fault
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        error = "cannot write " + target.string();
        return false;
    }
    return true;
}

}  // namespace

std::filesystem::path demoCacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // A relative path is passed over as if the variable were unset, so the cache never depends on
    // the working directory.
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "qvideo" / "demo";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::filesystem::path(home) / ".cache" / "qvideo" / "demo";
    return {};
}

bool provideDemoFiles(const std::vector<DemoFile>& files, const std::filesystem::path& folder, std::string& error) {
    std::filesystem::path cache = demoCacheFolder();
    if (!cache.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(cache, ec);
        // An empty path means no cache from here on: provideOne then neither reads nor writes
        // entries.
        if (ec) cache.clear();
    }
    const std::string program = programIdentity();
    // A file made from another follows it in the same job; jobs run in parallel.
    std::vector<std::string> keys;
    std::map<std::string, std::string> keyOf;
    std::map<std::string, size_t> jobOf;
    std::vector<std::vector<size_t>> jobs;
    for (size_t i = 0; i < files.size(); ++i) {
        const DemoFile& file = files[i];
        auto from = keyOf.find(file.from);
        // This test guards the use of from->second below, and it makes the list's order binding: a
        // source must stand before whatever is made from it.
        if (!file.from.empty() && from == keyOf.end()) {
            error = file.name + " is made from " + file.from + ", which comes later";
            return false;
        }
        keys.push_back(entryKey(file, file.from.empty() ? std::string() : from->second, program));
        keyOf[file.name] = keys.back();
        if (file.from.empty()) {
            jobOf[file.name] = jobs.size();
            jobs.push_back({i});
        } else {
            // The file joins its source's job, even through several steps. A list of clip A, clip
            // B and A's cover gives the jobs {0, 2} and {1}.
            jobOf[file.name] = jobOf[file.from];
            jobs[jobOf[file.name]].push_back(i);
        }
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    auto work = [&] {
        // The atomic increment hands each job to one thread. A failure elsewhere stops new jobs
        // from being taken, but a job already begun goes on through its files.
        for (size_t job = next++; job < jobs.size() && !failed; job = next++) {
            for (size_t i : jobs[job]) {
                std::string message;
                if (!provideOne(files[i], keys[i], folder, cache, message)) {
                    std::lock_guard<std::mutex> lock(mutex);
                    // exchange returns the old value, so the first failure alone sets the message
                    // and later ones leave it alone.
                    if (!failed.exchange(true)) error = message;
                    break;
                }
            }
        }
    };
    // hardware_concurrency may return 0, hence the floor of 2. The calling thread works as well,
    // so 4 workers mean 3 new threads, and an empty list starts none.
    const size_t count = std::min<size_t>(jobs.size(), std::max(2u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (size_t t = 1; t < count; ++t) {
        threads.emplace_back(work);
    }
    work();
    // The threads use this function's locals by reference, so they must all end before it returns.
    for (auto& thread : threads) {
        thread.join();
    }
    return !failed;
}

}  // namespace qv::service
