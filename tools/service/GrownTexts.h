#pragma once
// Texts of every length a list row wraps to, each made distinct by its
// number: what the stand-in grows its demo's lists with, and what a
// benchmark measures the rows of.
#include <cstdint>
#include <string>

namespace qv::service {

inline std::string grownText(int64_t i) {
    static const char* const kTexts[] = {
        "好看！",
        "在哪里拍的？光线真好",
        "第一次见这么蓝的天，想去那里走一走，下次出发前告诉我一声",
        "坚持每天一段真不容易，我已经断了好几次了，看到你的日记又想重新开始。加油，我们一起把这一百天拍完吧！",
    };
    return "第" + std::to_string(i + 1) + "条：" + kTexts[i % 4];
}

}  // namespace qv::service
