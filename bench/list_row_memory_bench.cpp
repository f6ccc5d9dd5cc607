// The memory a long list keeps for each of its rows, as a clip's comments
// keep it: the row's model, read from a reply of the stand-in's shape, and
// the text measurements its height and its name's button keep (the comment
// in its reply form, the commenter's name). --rows rows of the texts
// bench/scale's stand-in grows; the allocator's bytes in use are read
// before and after each part. Prints one JSON line of bytes a row.
//
//   list_row_memory_bench [--rows 5000]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/data/CommentModel.h"
#include "platform/base/Json.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "tools/service/GrownTexts.h"

using namespace qv;

namespace {

size_t bytesInUse() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
    int rows = 5000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--rows") rows = std::max(1, std::atoi(argv[i + 1]));
    std::vector<Json> replies;
    replies.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        replies.push_back(Json{{"videoid", 12},
                               {"commenter", 100 + i},
                               {"commenter_name", "拍客" + std::to_string(i + 1)},
                               {"commenter_portrait", "http://127.0.0.1:40123/files/portrait-1.png"},
                               {"publishtime", 1797378641946LL},
                               {"comment", service::grownText(i)},
                               {"replyto", i % 5 == 0 ? 7 : 0},
                               {"replyto_name", i % 5 == 0 ? "晨跑者" : ""},
                               {"commentid", 100000 + i}});
    }
    const Font font = Font::systemFont(14);
    TextLayout::sizeOfLine("warm", font);  // the fonts read once
    std::vector<std::shared_ptr<CommentModel>> models;
    models.reserve(replies.size());
    const size_t start = bytesInUse();
    for (const Json& reply : replies) models.push_back(CommentModel::initWithJsonDict(reply));
    const size_t modelled = bytesInUse();
    for (const auto& m : models)
        TextLayout::sizeOf("回复@" + m->commentedUserName + "：" + m->commentContent, font, Size{253, 0});
    const size_t measured = bytesInUse();
    for (const auto& m : models) TextLayout::sizeOfLine(m->commentUserName, font);
    const size_t named = bytesInUse();
    const double n = rows;
    std::printf(
        "{\"rows\": %d, \"model_bytes\": %.0f, \"text_bytes\": %.0f, \"name_bytes\": %.0f, \"row_bytes\": %.0f}\n",
        rows, (modelled - start) / n, (measured - modelled) / n, (named - measured) / n, (named - start) / n);
    return 0;
}
