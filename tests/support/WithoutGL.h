#pragma once
// A process without its GL driver, as a machine whose driver is missing:
// for a child process of its own (EXPECT_EXIT with death_test_style
// "threadsafe"), before anything in it loads EGL. And what the process
// writes on stderr meanwhile, to count the log's lines.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv::test {

// A new empty folder in the temporary folder ("qv-no-gl-XXXXXX").
inline std::string emptyGLFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-no-gl-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Points `variable` (LIBGL_DRIVERS_PATH: Mesa's driver loader;
// __EGL_VENDOR_LIBRARY_DIRS: the EGL dispatcher's vendors) at an empty
// folder, which it gives.
inline std::string takeGLAway(const char* variable = "LIBGL_DRIVERS_PATH") {
    const std::string folder = emptyGLFolder();
    setenv(variable, folder.c_str(), 1);
    return folder;
}

// Sends stderr to a file until finish(), which gives what was written and
// writes it on the real stderr too (where EXPECT_EXIT matches it).
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        if (file_) dup2(fileno(file_), 2);
    }
    ~StderrCapture() { finish(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string finish() {
        if (saved_ < 0) return text_;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        if (file_) {
            std::rewind(file_);
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
            std::fclose(file_);
            file_ = nullptr;
        }
        std::fwrite(text_.data(), 1, text_.size(), stderr);
        std::fflush(stderr);
        return text_;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string text_;
};

// How often `needle` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

}  // namespace qv::test
