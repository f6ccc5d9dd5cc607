// The application binary where a person puts it: its version, its resources
// beside its own folder (or a clear refusal where there are none) and a
// person's container where the desktop keeps a person's data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Bundle.h"
#include "support/TestPaths.h"

extern char** environ;

namespace qv {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args` in an environment without the QVIDEO_ and XDG_
// variables of the test's, plus `extra`; waits for it to end.
ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra, const fs::path& work) {
    std::vector<std::string> argvText = {program.string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QVIDEO_", 0) != 0 && entry.rfind("XDG_", 0) != 0) env.push_back(entry);
    }
    env.push_back("QVIDEO_SERVICE=http://127.0.0.1:9");
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path outFile = work / "out.txt", errFile = work / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProgramRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid)
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    auto read = [](const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    run.out = read(outFile);
    run.err = read(errFile);
    return run;
}

class ProgramPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In the build, so that the program can be linked there rather than copied.
        work_ = fs::path(test::buildDir()) / "tests" / ("program-place-" + std::to_string(getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_ / "bin");
        program_ = work_ / "bin" / "qvideo";
        const fs::path built = fs::path(test::buildDir()) / "bin" / "qvideo";
        std::error_code ec;
        fs::create_hard_link(built, program_, ec);
        if (ec) fs::copy_file(built, program_);
        // The sanitizer build reads its suppressions beside the program.
        const fs::path suppressions = fs::path(test::buildDir()) / "bin" / "lsan.supp";
        if (fs::exists(suppressions)) fs::copy_file(suppressions, work_ / "bin" / "lsan.supp");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    fs::path work_;
    fs::path program_;
};

// Guards against --version being refused, or printing another version than
// the about screen shows (the bundle's short version).
TEST_F(ProgramPlaceTest, VersionIsTheBundles) {
    const auto version = Bundle(test::resourcesDir()).objectForInfoDictionaryKey("CFBundleShortVersionString");
    ASSERT_TRUE(version && version->string());
    const ProgramRun run = runProgram(fs::path(test::buildDir()) / "bin" / "qvideo", {"--version"}, {}, work_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "qvideo " + *version->string() + "\n");
}

// Guards against a program away from its resources starting with an empty
// window and status 0: it names the folder it looked in and fails.
TEST_F(ProgramPlaceTest, WithoutResourcesItSaysWhereItLooked) {
    const ProgramRun run = runProgram(program_, {"--headless", "--run-for", "0"}, {}, work_);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no resources in " + (work_ / "share" / "qvideo").string()), std::string::npos) << run.err;
}

// Guards against an installed program reading anything but the resources
// beside it, and a person's container landing anywhere but the desktop's
// folders: data in $XDG_DATA_HOME/qvideo, caches in $XDG_CACHE_HOME/qvideo,
// and an earlier version's container there moved into place once.
TEST_F(ProgramPlaceTest, InstalledItDrawsAndKeepsAPersonsDataWhereTheDesktopDoes) {
    fs::create_directories(work_ / "share");
    fs::create_directory_symlink(test::resourcesDir(), work_ / "share" / "qvideo");
    const fs::path data = work_ / "data", cache = work_ / "cache";
    fs::create_directories(data / "qvideo" / "sandbox" / "Documents");
    std::ofstream(data / "qvideo" / "sandbox" / "Documents" / "kept.txt") << "kept";
    const fs::path snapshot = work_ / "screen.png";
    const ProgramRun run = runProgram(program_, {"--headless", "--run-for", "0", "--snapshot", snapshot.string()},
                                      {"XDG_DATA_HOME=" + data.string(), "XDG_CACHE_HOME=" + cache.string()}, work_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(fs::exists(snapshot) ? fs::file_size(snapshot) : 0, 10000u);
    EXPECT_TRUE(fs::exists(data / "qvideo" / "Documents" / "kept.txt"));
    EXPECT_FALSE(fs::exists(data / "qvideo" / "sandbox"));
    EXPECT_NE(run.err.find("moved the container"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_directory(cache / "qvideo"));
    EXPECT_FALSE(fs::exists(data / "qvideo" / "Library" / "Caches"));
}

}  // namespace
}  // namespace qv
