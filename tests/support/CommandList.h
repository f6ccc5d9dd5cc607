#pragma once
// The command list a header documents in its opening comment: the first run
// of comment lines indented past "// " (a command's line and the lines its
// help wraps onto), without the "// ", one line each as ScriptRunner::help
// writes it. Empty when the file cannot be read.
#include <fstream>
#include <string>

namespace qv {

inline std::string commandListOf(const std::string& path) {
    std::ifstream in(path);
    std::string list;
    bool inList = false;
    for (std::string line; std::getline(in, line);) {
        const bool listLine = line.rfind("//  ", 0) == 0;
        if (inList && !listLine) break;
        inList = listLine;
        if (listLine) list += line.substr(3) + '\n';
    }
    return list;
}

}  // namespace qv
