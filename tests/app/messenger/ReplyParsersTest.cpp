// The open platform's replies become response objects; the token reply
// writes the token file. Unreadable or hostile replies give empty fields.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/messenger/ModelFactory.h"
#include "app/messenger/ProtoEngine.h"
#include "app/messenger/QuelmoApi.h"
#include "app/messenger/SocialReplies.h"
#include "app/messenger/TokenData.h"
#include "app/messenger/UserInfoData.h"
#include "app/messenger/UserPortrait.h"
#include "platform/base/FileManager.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"

namespace qv {
namespace {

// Literal reply texts are fed to the messenger parsers, through ModelFactory with a state or
// straight through each class's init function, and the fields of the resulting objects are
// compared. The token tests go one step further, because parsing a token reply also writes a
// property list under the sandbox, with the uid taken from the QuelmoApi singleton. Their fixture
// therefore switches to a temporary root and resets that singleton around each test. The XML tests
// share no fixture: each builds its document inline and reads the result at once.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class TokenFileTest : public ::testing::Test {
protected:
    // The uid lives in a process-wide singleton, so one left by an earlier test would end up in
    // this test's token file.
    void SetUp() override {
        Sandbox::useTemporaryRoot();
        QuelmoApi::sharedInstance().reset();
    }
    void TearDown() override { QuelmoApi::sharedInstance().reset(); }

    // Returns a copy, so indexing it in a test cannot change the file on disk. A missing or
    // unreadable file is recorded as a failure and gives an empty dictionary; ASSERT_TRUE cannot
    // be used here because the function returns a value.
    PlistValue::Dictionary tokenFile() {
        auto value = PropertyList::readFile(TokenData::tokenFilePath());
        EXPECT_TRUE(value && value->dictionary()) << "no token file";
        return value && value->dictionary() ? *value->dictionary() : PlistValue::Dictionary{};
    }
};

// The file must carry the token, its lifetime, the time and the facade's uid
// exactly when there is one (none after a web-page login).
TEST_F(TokenFileTest, TokenReplyWritesTheFileWithAndWithoutUid) {
    // The lifetime is sent as text here, while the file is expected to hold it as the integer
    // 3600.
    const std::string reply = R"({"access_token":"AT1","refresh_token":"RT1","expires_in":"3600"})";
    // The order matters: the first round leaves a file with uid 7001, so the second also proves
    // that the file is replaced and not merged with the old one.
    for (const char* uid : {"7001", ""}) {
        SCOPED_TRACE(uid);
        QuelmoApi::sharedInstance().setUid(uid);
        // Taken before the parse, so the check on lastTime still holds when the second changes in
        // between.
        auto before = std::time(nullptr);
        // This call does the writing too; the test never calls writeTokenFile itself.
        auto response = ModelFactory::CreateParserObjectWithObject(reply, R_GETTOKEN);
        auto token = std::dynamic_pointer_cast<TokenData>(response);
        ASSERT_TRUE(token);
        // The 200 is not in the reply. ResponseByState expects the same value for an empty reply,
        // so it says nothing about the content.
        EXPECT_EQ(token->errCode, 200);
        EXPECT_EQ(token->type, R_GETTOKEN);
        EXPECT_EQ(token->accessToken, "AT1");
        EXPECT_EQ(token->refreshToken, "RT1");
        EXPECT_EQ(token->expiresTime, 3600);
        auto file = tokenFile();
        EXPECT_EQ(file["accessToken"], PlistValue("AT1"));
        EXPECT_EQ(file["expires_in"].integer(), 3600);
        // Must stop the test on failure, since the next line dereferences the optional integer.
        ASSERT_TRUE(file["lastTime"].isInteger());
        EXPECT_GE(*file["lastTime"].integer(), before);
        // The refresh token is parsed into the object but kept out of the file. Absence is asked
        // with count, as indexing could add the key.
        EXPECT_EQ(file.count("refreshToken"), 0u);
        if (*uid) {
            EXPECT_EQ(file["uid"], PlistValue(uid));
        } else {
            EXPECT_EQ(file.count("uid"), 0u);
        }
    }
}

// A logout reply without a token still rewrites the file, without the token;
// a token reply without one must leave a stored token alone.
TEST_F(TokenFileTest, ReplyWithoutAccessTokenWipesOnlyOnLogout) {
    QuelmoApi::sharedInstance().setUid("7001");
    // Stores the token that the two replies in the loop must not wipe. Its lifetime of 100 also
    // makes the later 0 meaningful.
    ModelFactory::CreateParserObjectWithObject(R"({"access_token":"KEEP","expires_in":100})", R_GETTOKEN);
    for (int64_t state : {R_GETTOKEN, R_REFRESHTOKEN}) {
        auto response = ModelFactory::CreateParserObjectWithObject(R"({"expires_in":5})", state);
        ASSERT_TRUE(std::dynamic_pointer_cast<TokenData>(response));
        EXPECT_EQ(tokenFile()["accessToken"], PlistValue("KEEP")) << "state " << state;
    }
    // The text cannot be parsed at all, yet a logout must still drop the token: the file then
    // holds lifetime 0, the facade's uid and a time.
    auto logout = ModelFactory::CreateParserObjectWithObject("not json", R_SSOLOGOUT);
    ASSERT_TRUE(std::dynamic_pointer_cast<TokenData>(logout));
    auto file = tokenFile();
    EXPECT_EQ(file.count("accessToken"), 0u);
    EXPECT_EQ(file["expires_in"].integer(), 0);
    EXPECT_EQ(file["uid"], PlistValue("7001"));
    EXPECT_TRUE(file["lastTime"].isInteger());
}

// The lifetime is read from a number or a decimal text, whatever its size.
// Guards against a damaged or overgrown token file read for long or
// silently: it reads as no file, is set aside whole (nothing lost) and a new
// token file is written again.
TEST_F(TokenFileTest, DamagedOrOvergrownFileIsSetAsideAndReadsAsNone) {
    const std::string folder = Sandbox::documentsPath();
    // The filler alone reaches kMaxTokenFileBytes and the markup takes the file past it. The XML
    // is well formed with a dictionary at its root, so size is the reason to refuse it.
    const std::string overgrown = "<plist><dict><key>accessToken</key><string>" +
                                  std::string(TokenData::kMaxTokenFileBytes, 'x') + "</string></dict></plist>";
    // The three cases fail differently: a text cut off in the middle, a readable list whose root
    // is an array instead of a dictionary, and a file that is too large.
    for (const std::string& bad :
         {std::string("<plist><dict><key>accessToken"), std::string("<plist><array/></plist>"), overgrown}) {
        SCOPED_TRACE(bad.substr(0, 40));
        ASSERT_TRUE(FileManager::writeFileAtomically(TokenData::tokenFilePath(), bad));
        // This read is what sets the file aside, so it must come before the check that the path is
        // empty.
        EXPECT_FALSE(QuelmoApi::sharedInstance().getDocumentfile());
        EXPECT_FALSE(std::filesystem::exists(TokenData::tokenFilePath()));
        bool kept = false;
        for (const auto& name : FileManager::contentsOfDirectory(folder)) {
            // rfind with position 0 is a prefix test. The content is compared as well, because
            // files set aside in earlier rounds are still in the folder.
            if (name.rfind(std::string(TokenData::kTokenFileName) + ".damaged-", 0) == 0 &&
                FileManager::readFile(folder + "/" + name) == bad)
                kept = true;
        }
        EXPECT_TRUE(kept) << "the damaged file is kept beside";
    }
    TokenData token;
    token.accessToken = "AT2";
    token.writeTokenFile();
    auto file = QuelmoApi::sharedInstance().getDocumentfile();
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["accessToken"], PlistValue("AT2"));
}

// Fractions are cut off, so 12.9 gives 12. Values beyond the range are clamped:
// 18446744073709551615 is 2^64-1 and would turn into -1 if simply narrowed, but INT64_MAX is
// expected. Booleans, other text, a missing key and a root that is not an object give 0.
TEST(TokenDataTest, LifetimeFromNumbersAndTexts) {
    struct Case {
        const char* reply;
        int64_t expected;
    };
    const Case cases[] = {
        {R"({"expires_in":7200})", 7200},
        {R"({"expires_in":"7200"})", 7200},
        {R"({"expires_in":"12.9"})", 12},
        {R"({"expires_in":12.9})", 12},
        {R"({"expires_in":"abc"})", 0},
        {R"({"expires_in":true})", 0},
        {R"({"expires_in":1e300})", INT64_MAX},
        {R"({"expires_in":"-1e300"})", INT64_MIN},
        {R"({"expires_in":18446744073709551615})", INT64_MAX},
        {R"({})", 0},
        {R"([1,2])", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TokenData::initWithJsonString(c.reply)->expiresTime, c.expected) << c.reply;
    }
    // A value of the wrong JSON type is not converted: the number 5 does not become the text "5".
    auto typed = TokenData::initWithJsonString(R"({"access_token":5,"refresh_token":["x"]})");
    EXPECT_EQ(typed->accessToken, "");
    EXPECT_EQ(typed->refreshToken, "");
}

// Every state gets its response class; states outside 2 to 16 get nothing.
TEST(ModelFactoryTest, ResponseByState) {
    // Needed although no file is checked here: the loop includes the logout state, which writes
    // the token file even for an empty reply.
    Sandbox::useTemporaryRoot();
    for (int64_t state : {-1, 0, 1, 17, 100}) {
        EXPECT_EQ(ModelFactory::CreateParserObjectWithObject("{}", state), nullptr) << state;
    }
    for (int64_t state = 2; state <= 16; ++state) {
        auto response = ModelFactory::CreateParserObjectWithObject("", state);
        ASSERT_TRUE(response) << state;
        EXPECT_EQ(response->errCode, 200);
        EXPECT_EQ(response->type, state);
        EXPECT_TRUE(response->errStr.empty());
    }
    for (int64_t state : {R_VERIFY, R_VERIFYTOKEN, R_INTERFACELOG}) {
        auto response = ModelFactory::CreateParserObjectWithObject("<config><data/></config>", state);
        // Compares the exact class. A cast to BaseParser would also succeed for a derived response
        // and prove nothing.
        EXPECT_EQ(typeid(*response), typeid(BaseParser)) << state;
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<UserInfoData>(ModelFactory::CreateParserObjectWithObject("", R_USERINFO)));
    EXPECT_TRUE(std::dynamic_pointer_cast<UserPortrait>(ModelFactory::CreateParserObjectWithObject("", R_GETPORTRAIT)));
    EXPECT_TRUE(std::dynamic_pointer_cast<Friendship>(ModelFactory::CreateParserObjectWithObject("", R_GETFRIENDS)));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<ShareMemonts>(ModelFactory::CreateParserObjectWithObject("", R_SHAREMEMONTS)));
}

// With two data elements, a field missing from the second keeps the first's.
TEST(UserInfoDataTest, LaterDataElementsOverrideWhatTheyHave) {
    // The userid element fills the field uid. It occurs in both data elements, so 12 replaces 11,
    // while nickname and sex occur in the first alone and survive.
    auto info = UserInfoData::initWithXmlString(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <data><userid>11</userid><nickname>Ann</nickname>"
        "<sex>f</sex></data>\n  <data><userid>12</userid><quelmoid>q-12</quelmoid><mobileno>13900000002</mobileno>"
        "<localname><![CDATA[A & B]]></localname><usertype>1</usertype></data>\n</config>");
    EXPECT_EQ(info->uid, "12");
    EXPECT_EQ(info->nickname, "Ann");
    EXPECT_EQ(info->sex, "f");
    EXPECT_EQ(info->quelmoid, "q-12");
    EXPECT_EQ(info->mobileno, "13900000002");
    EXPECT_EQ(info->localname, "A & B");
    EXPECT_EQ(info->usertype, "1");

    auto empty = UserInfoData::initWithXmlString("");
    EXPECT_EQ(empty->uid, "");
    EXPECT_EQ(empty->nickname, "");
}

// Unreadable and hostile documents must give empty fields, never a crash
// or an expanded entity.
TEST(UserInfoDataTest, HostileDocumentsGiveNothing) {
    // Five thousand nested elements, none of them closed, test the depth a parser may descend.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    // 9 << 20 is 9437184 characters in an otherwise well-formed document, so its size is what must
    // make it give nothing.
    std::string huge = "<config><data><nickname>" + std::string(9 << 20, 'x') + "</nickname></data></config>";
    // If expanded, &b; would give eight times ten letters, 80 in all. The external DOCTYPE case
    // holds a plain nickname and must still come out empty, so the whole document is refused, not
    // just the entity. The NUL is appended to a std::string because a plain literal would end
    // there.
    const std::string cases[] = {
        "<config><data><nickname>\xff\xfe</nickname></data></config>",
        "<config><data><nickname>open",
        "<other><data><nickname>n</nickname></data></other>",
        deep,
        huge,
        "<!DOCTYPE config [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<config><data><nickname>&b;</nickname></data></config>",
        "<!DOCTYPE config SYSTEM \"file:///etc/passwd\"><config><data><nickname>n</nickname></data></config>",
        std::string("<config><data><nickname>a") + '\0' + "b</nickname></data></config>",
    };
    for (const auto& text : cases) {
        auto info = UserInfoData::initWithXmlString(text);
        EXPECT_EQ(info->nickname, "") << text.substr(0, 80);
    }
}

TEST(UserPortraitTest, ReadsStreamAndType) {
    // The line break inside the stream must not reach the decoded bytes.
    auto portrait = UserPortrait::initWithXmlString(
        "<config><data><portraitStream>aGVs\nbG8=</portraitStream><portraitType>image/jpeg</portraitType></data>"
        "</config>");
    EXPECT_EQ(portrait->portraitData, bytes("hello"));
    EXPECT_EQ(portrait->portraitType, "image/jpeg");
}

// Base64 as the portrait decoder reads it: stray characters skipped, the
// first "=" ends it.
TEST(UserPortraitTest, Base64Decoding) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> expected;
    };
    // An incomplete last group still yields a byte: "Y" has the value 24, and its six bits shifted
    // to the top of a byte give 0x60. With "YQ==" the values 24 and 16 give 0x61, the letter a,
    // and the four spare bits are dropped. "/+/+" is 63, 62, 63, 62, which packs into FF EF FE.
    const Case cases[] = {
        {"aGVsbG8gd29ybGQ=", bytes("hello world")},
        {"aGVs\r\nbG8g\n d29y bGQ=", bytes("hello world")},
        {"YQ==", bytes("a")},
        {"YWI=", bytes("ab")},
        {"YWJj", bytes("abc")},
        {"YWJj=YWJj", bytes("abc")},
        {"Y=", {0x60}},
        {"=YWJj", {}},
        {"", {}},
        {"!!!", {}},
        {"/+/+", {0xFF, 0xEF, 0xFE}},
    };
    for (const auto& c : cases) EXPECT_EQ(UserPortrait::base64DataFromString(c.text), c.expected) << c.text;
}

// The social replies list their people in document order, one entry per
// element even when it has no fields.
TEST(SocialRepliesTest, ListsInDocumentOrder) {
    auto friends = Friendship::initWithXmlString(
        "<config><friends><data><userid>1</userid><nickname>A</nickname></data><data><userid>2</userid>"
        "<localname>L2</localname></data><data/></friends></config>");
    // Stops the test on a wrong count, as the lines below index the array.
    ASSERT_EQ(friends->array.size(), 3u);
    EXPECT_EQ(friends->array[0]->userid, "1");
    EXPECT_EQ(friends->array[0]->nickname, "A");
    EXPECT_EQ(friends->array[1]->userid, "2");
    EXPECT_EQ(friends->array[1]->nickname, "");
    EXPECT_EQ(friends->array[1]->localname, "L2");
    EXPECT_EQ(friends->array[2]->userid, "");
    // The list object has a userid of its own, which must stay empty instead of picking up one
    // from an entry.
    EXPECT_EQ(friends->userid, "");
    // Entries keep errCode 0, unlike the 200 found on responses that come from ModelFactory.
    EXPECT_EQ(friends->array[0]->errCode, 0);

    // This reply differs from the other lists: its people sit under "datas" and are identified by
    // uid, not userid.
    auto portraits = FriendsPortrait::initWithXmlString(
        "<config><datas><data><uid>5</uid><portraitStream>YQ==</portraitStream><portraitType>png</portraitType>"
        "</data><data><uid>6</uid></data></datas></config>");
    ASSERT_EQ(portraits->array.size(), 2u);
    EXPECT_EQ(portraits->array[0]->portraitData, bytes("a"));
    EXPECT_EQ(portraits->array[1]->uid, "6");

    auto games = GamesFriends::initWithXmlString(
        "<config><friends><data><userid>3</userid><quelmoid>q3</quelmoid><mobileno>m3</mobileno></data></friends>"
        "</config>");
    ASSERT_EQ(games->array.size(), 1u);
    EXPECT_EQ(games->array[0]->quelmoid, "q3");
    EXPECT_EQ(games->array[0]->mobileno, "m3");

    auto byGames = FriendsByGames::initWithXmlString(
        "<config><friends><data><userid>4</userid><play>1</play></data><data><userid>5</userid></data></friends>"
        "</config>");
    ASSERT_EQ(byGames->array.size(), 2u);
    EXPECT_EQ(byGames->array[0]->play, "1");
    EXPECT_EQ(byGames->array[1]->userid, "5");

    EXPECT_TRUE(Friendship::initWithXmlString("<config><friends/></config>")->array.empty());
    // 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue, so the document is
    // unreadable; the result is still an object, with an empty list.
    EXPECT_TRUE(GamesFriends::initWithXmlString("\xc3\x28")->array.empty());
}

// The single results: a later element overrides what it has; the card and
// moments replies are read from the root "message".
TEST(SocialRepliesTest, SingleResults) {
    // The errcode element lands in the field code here, while the card and moments replies keep it
    // in errcode. The second data element has just an sn, so S2 replaces S1 and the other two
    // values stay.
    auto bill = UploadBill::initWithXmlString(
        "<config><uploadBill><data><errcode>0</errcode><errdesc>ok</errdesc><sn>S1</sn></data>"
        "<data><sn>S2</sn></data></uploadBill></config>");
    EXPECT_EQ(bill->code, "0");
    EXPECT_EQ(bill->errdesc, "ok");
    EXPECT_EQ(bill->sn, "S2");
    auto card = SendFaeMessage::initWithXmlString("<message><errcode>7</errcode><errdesc>no</errdesc></message>");
    EXPECT_EQ(card->errcode, "7");
    EXPECT_EQ(card->errdesc, "no");
    // The same element under the root "config" is not taken, which shows that the root's name is
    // checked.
    EXPECT_EQ(SendFaeMessage::initWithXmlString("<config><errcode>7</errcode></config>")->errcode, "");
    auto moments = ShareMemonts::initWithXmlString("<message><errcode>0</errcode></message>");
    EXPECT_EQ(moments->errcode, "0");
}

}  // namespace
}  // namespace qv
