// The demo's clips and pictures come from a cache shared by data folders:
// a start served from the cache seeds exactly what a start that makes every
// file seeds, stand-ins that start at once on an empty cache both come up
// whole, and a damaged entry is made again, never served.
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

using qv::test::ServiceProcess;

namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The cellular automaton starts from a random row, so its clip and cover
// differ from one making to the next; they are compared by what they are.
bool madeFromChance(const std::string& name) { return name.rfind("demo-6.", 0) == 0; }

// A clip's or picture's streams as ffprobe sees them.
std::string probe(const std::string& bytes, const std::string& name) {
    char pattern[] = "/tmp/qv-demo-probe-XXXXXX";
    if (!mkdtemp(pattern)) return "cannot probe";
    const std::filesystem::path file = std::filesystem::path(pattern) / name;
    std::ofstream(file, std::ios::binary) << bytes;
    std::string out;
    if (FILE* p = popen(("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt,r_frame_rate,"
                         "sample_rate,channels:format=duration -of compact=p=0 '" +
                         file.string() + "'")
                            .c_str(),
                        "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    std::filesystem::remove_all(pattern);
    return out;
}

// What a demo start left: every file under files/ and every row of every
// table. A time in milliseconds is kept apart, as two starts take different
// "now"s.
struct Seeded {
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<std::vector<std::string>>> tables;
};

Seeded seeded(ServiceProcess& service) {
    service.stop();
    Seeded out;
    for (const auto& entry : std::filesystem::directory_iterator(service.dataDir() / "files")) {
        out.files[entry.path().filename().string()] = readAll(entry.path());
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((service.dataDir() / "service.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open the database";
        sqlite3_close(db);
        return out;
    }
    std::vector<std::string> names;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) {
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    }
    sqlite3_finalize(list);
    for (const auto& name : names) {
        auto& rows = out.tables[name];
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + name + "\" ORDER BY rowid").c_str(), -1, &select, nullptr);
        while (select && sqlite3_step(select) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(select); ++c) {
                const bool time = sqlite3_column_type(select, c) == SQLITE_INTEGER &&
                                  sqlite3_column_int64(select, c) > 1000000000000LL;
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
                row.push_back(std::string(sqlite3_column_name(select, c)) + (time ? "@" : "=") +
                              (text ? text : "NULL"));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(select);
    }
    // A clip's byte count is the size of its file, which is compared on its own.
    for (auto& row : out.tables["videos"]) {
        std::string path;
        for (const auto& cell : row) {
            if (cell.rfind("video_path=files/", 0) == 0) path = cell.substr(17);
        }
        for (auto& cell : row) {
            if (cell.rfind("bytenum=", 0) == 0) {
                EXPECT_EQ(cell, "bytenum=" + std::to_string(out.files[path].size())) << path;
                cell = "bytenum=size of " + path;
            }
        }
    }
    sqlite3_close(db);
    return out;
}

// Same files byte for byte, same rows; times may differ by the minutes
// between the starts, never by the days the demo spreads its content over.
void expectSame(const Seeded& a, const Seeded& b) {
    ASSERT_EQ(a.files.size(), b.files.size());
    EXPECT_EQ(a.files.size(), 23u);  // 7 pictures, 8 clips and their covers
    for (const auto& [name, bytes] : a.files) {
        auto other = b.files.find(name);
        ASSERT_NE(other, b.files.end()) << name;
        EXPECT_FALSE(bytes.empty()) << name;
        if (madeFromChance(name)) {
            const std::string streams = probe(bytes, name);
            EXPECT_NE(streams.find("width=480|height=480"), std::string::npos) << name << ": " << streams;
            EXPECT_EQ(streams, probe(other->second, name)) << name;
        } else {
            EXPECT_TRUE(bytes == other->second) << name << " differs";
        }
    }
    ASSERT_EQ(a.tables.size(), b.tables.size());
    for (const auto& [table, rows] : a.tables) {
        const auto& others = b.tables.at(table);
        ASSERT_EQ(rows.size(), others.size()) << table;
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), others[r].size()) << table;
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const std::string& x = rows[r][c];
                const std::string& y = others[r][c];
                const auto at = x.find('@');
                if (at != std::string::npos && y.find('@') == at && x.compare(0, at, y, 0, at) == 0) {
                    EXPECT_LE(std::llabs(std::atoll(x.c_str() + at + 1) - std::atoll(y.c_str() + at + 1)), 600000)
                        << table << " row " << r << ": " << x << " against " << y;
                } else {
                    EXPECT_EQ(x, y) << table << " row " << r;
                }
            }
        }
    }
}

// The names of the entries that differ, are missing or are new.
std::string differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [name, bytes] : a) {
        auto other = b.find(name);
        if (other == b.end() || other->second != bytes) out += name + " ";
    }
    for (const auto& [name, bytes] : b) {
        if (a.count(name) == 0) out += name + " ";
    }
    return out;
}

class DemoCache : public ::testing::Test {
protected:
    // Every test has an empty cache of its own, whatever earlier runs left.
    void SetUp() override {
        char pattern[] = "/tmp/qv-demo-cache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        if (const char* old = std::getenv("XDG_CACHE_HOME")) saved_ = old;
        setenv("XDG_CACHE_HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    std::filesystem::path entries() const { return home_ / "qvideo" / "demo"; }
    // Entry name to its bytes; files being written (hidden) are not entries.
    std::map<std::string, std::string> cached() const {
        std::map<std::string, std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(entries())) {
            const std::string name = entry.path().filename().string();
            if (name[0] != '.') out[name] = readAll(entry.path());
        }
        return out;
    }
    std::map<std::string, ino_t> inodes() const {
        std::map<std::string, ino_t> out;
        for (const auto& [name, bytes] : cached()) {
            struct stat st {};
            stat((entries() / name).c_str(), &st);
            out[name] = st.st_ino;
        }
        return out;
    }

    // Fills the test's empty cache with the entries of the demo as the
    // cache every stand-in shares has them (a start on it makes the missing
    // ones there), so that a test whose subject is not the making does not
    // make every file. Only an entry that holds a file of that start is
    // taken, and only where no other entry holds the same bytes: the shared
    // cache may keep entries of other recipes or of another ffmpeg, and the
    // start's own entry is always among those that hold its file.
    void seedFromTheSharedCache() {
        if (saved_) {
            setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
        std::filesystem::path shared;
        std::map<std::string, std::string> files;
        {
            ServiceProcess service(true);
            service.stop();
            for (const auto& entry : std::filesystem::directory_iterator(service.dataDir() / "files"))
                files[entry.path().filename().string()] = readAll(entry.path());
        }
        if (saved_) {
            shared = std::filesystem::path(*saved_) / "qvideo" / "demo";
        } else if (const char* home = std::getenv("HOME")) {
            shared = std::filesystem::path(home) / ".cache" / "qvideo" / "demo";
        }
        setenv("XDG_CACHE_HOME", home_.c_str(), 1);
        std::filesystem::create_directories(entries());
        std::map<std::string, std::vector<std::filesystem::path>> holding;  // file to the entries that hold it
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(shared, ec)) {
            if (entry.path().filename().string()[0] == '.') continue;
            const std::string bytes = readAll(entry.path());
            for (const auto& [file, content] : files) {
                if (bytes.size() == content.size() + 40 && bytes.compare(0, content.size(), content) == 0)
                    holding[file].push_back(entry.path());
            }
        }
        for (const auto& [file, held] : holding) {
            if (held.size() == 1) std::filesystem::copy_file(held[0], entries() / held[0].filename(), ec);
        }
    }

    std::filesystem::path home_;
    std::optional<std::string> saved_;
};

TEST_F(DemoCache, AStartFromTheCacheSeedsWhatAStartThatMakesEverythingSeeds) {
    // Two stand-ins at once on the empty cache: both make, both come up whole.
    std::unique_ptr<ServiceProcess> first, second;
    std::thread other([&] { second = std::make_unique<ServiceProcess>(true); });
    first = std::make_unique<ServiceProcess>(true);
    other.join();
    ASSERT_TRUE(first && second);

    const auto made = cached();
    EXPECT_EQ(made.size(), 23u);
    const auto before = inodes();

    ServiceProcess third(true);
    EXPECT_EQ(inodes(), before) << "a start with every entry cached made some again";
    EXPECT_EQ(differing(cached(), made), "");

    const Seeded fresh = seeded(*first);
    expectSame(fresh, seeded(*second));
    expectSame(fresh, seeded(third));
}

TEST_F(DemoCache, ADamagedEntryIsMadeAgainNeverServed) {
    seedFromTheSharedCache();
    ServiceProcess made(true);
    const auto sound = cached();
    ASSERT_EQ(sound.size(), 23u);
    const Seeded first = seeded(made);

    // Each entry is one file's bytes and then its checksum and mark.
    std::vector<std::string> remakeable;
    for (const auto& [entry, bytes] : sound) {
        std::string file;
        for (const auto& [name, content] : first.files) {
            if (bytes.size() == content.size() + 40 && bytes.compare(0, content.size(), content) == 0) file = name;
        }
        EXPECT_FALSE(file.empty()) << entry << " holds no demo file";
        if (!file.empty() && !madeFromChance(file)) remakeable.push_back(entry);
    }
    ASSERT_GE(remakeable.size(), 4u);

    // One cut short, one with a byte changed, one emptied, one cut to its
    // last bytes (the checksum and mark without the file).
    for (size_t k = 0; k < 4; ++k) {
        std::string bytes = sound.at(remakeable[k]);
        if (k == 0) bytes.resize(bytes.size() / 2);
        if (k == 1) bytes[bytes.size() / 3] ^= 0x20;
        if (k == 2) bytes.clear();
        if (k == 3) bytes = bytes.substr(bytes.size() - 40);
        std::ofstream(entries() / remakeable[k], std::ios::binary | std::ios::trunc) << bytes;
    }

    ServiceProcess again(true);
    EXPECT_EQ(differing(cached(), sound), "") << "the damaged entries were not made again";
    expectSame(first, seeded(again));
}

}  // namespace
