// What the application delegate's URL routing hands to the accounts layer:
// the messenger's chat target and the video hand-back request.
#include <gtest/gtest.h>

#include "app/accounts/QuelmoShareTypeModel.h"
#include "app/accounts/ShareLocalDataManager.h"

namespace qv {
namespace {

// Guards against a chat target taken from a malformed call-back, or a type
// outside 1 to 3 kept as it came.
TEST(QuelmoShareTypeModel, AssignsOnlyAUsableIdAndType) {
    struct Case {
        std::string text;
        std::string id;
        int type;
    };
    const std::vector<Case> cases = {
        {"session900000001://id=abc&type=1", "abc", 1},
        {"session900000001://id=a b c&type= 3", "abc", 3},
        {"session900000001://id=x&type=2&type=3", "x", 0},  // the rest after the first "&type=" is "2&type=3"
        {"session900000001://id=x&type=9", "x", 0},
        {"session900000001://id=x&type=", "keep", 7},
        {"session900000001://id=&type=2", "keep", 7},
        {"session900000001://id=x", "keep", 7},
        {"", "keep", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QuelmoShareTypeModel model;
        model.ID = "keep";
        model.type = 7;
        model.assignWithString(c.text);
        EXPECT_EQ(model.ID, c.id);
        EXPECT_EQ(model.type, c.type);
    }
}

// Guards against the query and the fragment of the hand-back request being
// mixed up or kept from an earlier request.
TEST(ShareLocalDataManager, KeepsQueryAndFragmentOfEachRequest) {
    struct Case {
        std::string url, scheme, flag;
    };
    const std::vector<Case> cases = {
        {"QuellmoVideoShareLocalData900000001://record?back-scheme#2", "back-scheme", "2"},
        {"QuellmoVideoShareLocalData900000001://record#only-flag", "", "only-flag"},
        {"QuellmoVideoShareLocalData900000001://record?a=b?c", "a=b?c", ""},
        {"QuellmoVideoShareLocalData900000001", "", ""},
    };
    ShareLocalDataManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        manager.isShareLocalData = false;
        manager.handleShareLocalDataRequestURL(c.url);
        EXPECT_EQ(manager.appCallBackScheme, c.scheme);
        EXPECT_EQ(manager.enteryFlag, c.flag);
        EXPECT_TRUE(manager.isShareLocalData);
    }
}

}  // namespace
}  // namespace qv
