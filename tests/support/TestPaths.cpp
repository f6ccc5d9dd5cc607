/*
 * Works out three folders in a chain, each from the one before, starting at the running program's
 * path and keeping each result after its first use.
 */
#include "support/TestPaths.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace qv::test {

namespace fs = std::filesystem;

const std::string& buildDir() {
    // A throw leaves this unset, so the next call tries again.
    static const std::string dir = [] {
        std::error_code ec;
        const fs::path program = fs::read_symlink("/proc/self/exe", ec);
        if (ec) throw std::runtime_error("cannot read /proc/self/exe: " + ec.message());
        // /b/tests/prog gives /b.
        return program.parent_path().parent_path().string();
    }();
    return dir;
}

const std::string& resourcesDir() {
    static const std::string dir = [] {
        std::error_code ec;
        // Resolves the link, since sourceDir() needs the target's parent, not build/share; a
        // missing target sets ec.
        const fs::path resources = fs::canonical(fs::path(buildDir()) / "share" / "qvideo", ec);
        if (ec) throw std::runtime_error("no resources link in " + buildDir() + "/share: " + ec.message());
        return resources.string();
    }();
    return dir;
}

const std::string& sourceDir() {
    static const std::string dir = fs::path(resourcesDir()).parent_path().string();
    return dir;
}

}  // namespace qv::test
