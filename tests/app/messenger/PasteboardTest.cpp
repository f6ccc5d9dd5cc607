// The messenger's pasteboard items: AES-128-ECB with PKCS#7 under the
// shared key, around a keyed archive of {"content": payload}.
#include <gtest/gtest.h>

#include "app/messenger/QDGeneralPasterboard.h"
#include "app/messenger/QlEncryption.h"
#include "platform/base/Pasteboard.h"

namespace qv {
namespace {

// Copies the characters as they are, with no terminating zero, so an empty text gives an empty
// vector.
QlEncryption::Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

// "(nothing)" can never equal a hexadecimal string, so a missing result fails the comparison and
// is easy to tell from empty data, which prints as "".
std::string hexOf(const std::optional<QlEncryption::Bytes>& data) {
    return data ? QlEncryption::byteToString(*data) : std::string("(nothing)");
}

// Known vectors fix the key derivation (10 text bytes, 6 zero bytes), the
// mode and the padding; the messenger reads exactly these bytes.
TEST(QlEncryptionTest, KnownVectorsAndRoundTrip) {
    struct Case {
        const char* plain;
        const char* cipher;
    };
    // The first text fills one 16-byte block, so PKCS#7 adds a whole block of padding and the
    // cipher is 32 bytes, 64 digits. ECB enciphers each block by itself, and the empty text
    // consists of just that padding block; this is why its cipher equals the second half of the
    // first.
    const Case cases[] = {
        {"0123456789abcdef", "4222ec37e542e5803276918b4017590f7d0b9149655456c159c983a678c69f7c"},
        {"", "7d0b9149655456c159c983a678c69f7c"},
    };
    for (const auto& c : cases) {
        QlEncryption encryption;
        encryption.data = bytes(c.plain);
        auto cipher = encryption.AES256EncryptWithKey(QDGeneralPasterboard::kKey);
        EXPECT_EQ(hexOf(cipher), c.cipher) << c.plain;
        QlEncryption back;
        back.data = *cipher;
        EXPECT_EQ(back.AES256DecryptWithKey(QDGeneralPasterboard::kKey), bytes(c.plain));
    }
}

// Ciphertext of a wrong length or with bad padding deciphers to nothing.
TEST(QlEncryptionTest, BadCiphertextGivesNothing) {
    QlEncryption encryption;
    // None of these lengths is a multiple of 16, the block size.
    for (size_t length : {1u, 15u, 17u, 31u}) {
        encryption.data.assign(length, 0x41);
        EXPECT_FALSE(encryption.AES256DecryptWithKey(QDGeneralPasterboard::kKey)) << length;
    }
    // This is the first block of the known vector alone. It deciphers to "0123456789abcdef", whose
    // last byte is 0x66, or 102; padding can only count 1 to 16 bytes, so it is refused.
    encryption.data = *QlEncryption::stringToByte("4222ec37e542e5803276918b4017590f");  // no padding block
    EXPECT_FALSE(encryption.AES256DecryptWithKey(QDGeneralPasterboard::kKey));
    // Zero is a multiple of 16, but even an empty text enciphers to one block, so empty ciphertext
    // must give nothing rather than an empty text.
    encryption.data.clear();
    EXPECT_FALSE(encryption.AES256DecryptWithKey(QDGeneralPasterboard::kKey));
}

TEST(QlEncryptionTest, HexadecimalAndBase64) {
    // Blanks between digits are skipped and both letter cases are read. An empty string gives
    // empty bytes, which is a result; an odd number of digits or a character outside the
    // hexadecimal range gives nothing. Writing back always uses lower case without blanks.
    EXPECT_EQ(QlEncryption::stringToByte("0a ff"), (QlEncryption::Bytes{0x0A, 0xFF}));
    EXPECT_EQ(QlEncryption::stringToByte("0A FF"), (QlEncryption::Bytes{0x0A, 0xFF}));
    EXPECT_EQ(QlEncryption::stringToByte(""), QlEncryption::Bytes{});
    EXPECT_FALSE(QlEncryption::stringToByte("abc"));
    EXPECT_FALSE(QlEncryption::stringToByte("0G"));
    EXPECT_EQ(QlEncryption::byteToString({0x0A, 0xFF}), "0aff");
    EXPECT_EQ(QlEncryption::byteToString({}), "");

    struct Case {
        const char* text;
        const char* padded;
        const char* unpadded;
    };
    // Three bytes make four characters, so one byte leaves two "=" and two bytes leave one.
    // base64encode writes this padding, while newStringInBase64FromData leaves it out; for three
    // bytes, as in the Chinese character, the two agree.
    const Case cases[] = {{"", "", ""},
                          {"a", "YQ==", "YQ"},
                          {"ab", "YWI=", "YWI"},
                          {"abc", "YWJj", "YWJj"},
                          {"\xe4\xb8\xad", "5Lit", "5Lit"}};
    for (const auto& c : cases) {
        EXPECT_EQ(QlEncryption::base64encode(c.text), c.padded);
        QlEncryption encryption;
        encryption.data = bytes(c.text);
        EXPECT_EQ(encryption.newStringInBase64FromData(), c.unpadded);
    }
}

// The general pasteboard and the board are shared by the whole process, so it is cleared on both
// sides of each test to keep items from leaking between them.
class PasterboardTest : public ::testing::Test {
protected:
    void SetUp() override { Pasteboard::general().clear(); }
    void TearDown() override { Pasteboard::general().clear(); }
    QDGeneralPasterboard& board = QDGeneralPasterboard::sharedInstance();
};

TEST_F(PasterboardTest, TypesByIndex) {
    EXPECT_STREQ(QDGeneralPasterboard::typeForIndex(0), "com.shareBoard.quelmo");
    EXPECT_STREQ(QDGeneralPasterboard::typeForIndex(1), "com.sendBoard.quelmo");
    EXPECT_STREQ(QDGeneralPasterboard::typeForIndex(2), "com.gotoBoard.quelmo");
    EXPECT_EQ(QDGeneralPasterboard::typeForIndex(3), nullptr);
    EXPECT_EQ(QDGeneralPasterboard::typeForIndex(-1), nullptr);
}

// The item is the enciphered keyed archive of {"content": payload}; it reads
// back under the type's name as well as its index.
TEST_F(PasterboardTest, WritesTheEncipheredArchiveAndReadsItBack) {
    KeyedValue::Dictionary payload{{"type", "OUT_CARD"}, {"name", "\xe5\xbd\xb1"}, {"n", 3}};
    board.copyToPasterboardWithDictionary(payload, 0);
    EXPECT_TRUE(Pasteboard::general().isPersistent());
    auto raw = Pasteboard::general().dataForType("com.shareBoard.quelmo");
    ASSERT_TRUE(raw);
    QlEncryption encryption;
    encryption.data = *raw;
    // The key is spelled out here instead of taken from kKey, so a change to that constant fails
    // this test even though writing and reading would still agree with each other.
    auto plain = encryption.AES256DecryptWithKey("Tq#4vR!k2Z");
    ASSERT_TRUE(plain);
    auto root = KeyedUnarchiver::unarchiveObjectWithData(*plain);
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, KeyedValue(KeyedValue::Dictionary{{"content", KeyedValue(payload)}}));
    EXPECT_EQ(board.getPasterboardDataWithPasteboardType("com.shareBoard.quelmo"), payload);
    EXPECT_EQ(board.getPasterboardDataWithType(0), payload);

    // An empty payload is still written, and it reads back as an empty dictionary, which differs
    // from the nothing given for a type that holds no item.
    board.copyToPasterboardWithDictionary({}, 2);
    EXPECT_EQ(board.getPasterboardDataWithType(2), KeyedValue::Dictionary{});
}

// Writing one type must keep the others' data; an unknown index writes and
// reads nothing.
TEST_F(PasterboardTest, WritingOneTypeKeepsTheOthers) {
    // The types are written out of order, and type 1 twice: the second write must replace its own
    // item and leave types 0 and 2 alone.
    board.copyToPasterboardWithDictionary({{"k", "zero"}}, 0);
    board.copyToPasterboardWithDictionary({{"k", "two"}}, 2);
    board.copyToPasterboardWithDictionary({{"k", "one"}}, 1);
    board.copyToPasterboardWithDictionary({{"k", "again"}}, 1);
    EXPECT_EQ(board.getPasterboardDataWithType(0), (KeyedValue::Dictionary{{"k", "zero"}}));
    EXPECT_EQ(board.getPasterboardDataWithType(1), (KeyedValue::Dictionary{{"k", "again"}}));
    EXPECT_EQ(board.getPasterboardDataWithType(2), (KeyedValue::Dictionary{{"k", "two"}}));

    // An unchanged change count shows that the pasteboard was not touched at all, not even
    // rewritten with the same items.
    auto before = Pasteboard::general().changeCount();
    board.copyToPasterboardWithDictionary({{"k", "x"}}, 3);
    EXPECT_EQ(Pasteboard::general().changeCount(), before);
    EXPECT_FALSE(board.getPasterboardDataWithType(3));
    // The calls without an index use an item of their own: with all three types filled they still
    // read nothing, until the next line writes that item.
    EXPECT_FALSE(board.getPasterboardData());
    board.copyToPasterboardWithDictionary({{"k", "general"}});
    EXPECT_EQ(board.getPasterboardData(), (KeyedValue::Dictionary{{"k", "general"}}));
}

// Data that does not decipher, or deciphers to something other than an
// archive of a dictionary holding a dictionary, reads as nothing.
TEST_F(PasterboardTest, UnreadableItemsGiveNothing) {
    auto encipher = [](const std::vector<std::uint8_t>& plain) {
        QlEncryption encryption;
        encryption.data = plain;
        return *encryption.AES256EncryptWithKey(QDGeneralPasterboard::kKey);
    };
    // The rows fail at successive stages: a length that is no multiple of 16, whole blocks that
    // are not an enciphered item, a text that is no archive, an archive of a string, a content
    // that is a string, and a dictionary without the content key.
    const std::vector<std::vector<std::uint8_t>> items = {
        {1, 2, 3},
        std::vector<std::uint8_t>(32, 0),
        encipher({'n', 'o', 't'}),
        encipher(KeyedArchiver::archivedDataWithRootObject(KeyedValue("text"))),
        encipher(KeyedArchiver::archivedDataWithRootObject(KeyedValue(KeyedValue::Dictionary{{"content", "x"}}))),
        encipher(KeyedArchiver::archivedDataWithRootObject(
            KeyedValue(KeyedValue::Dictionary{{"other", KeyedValue(KeyedValue::Dictionary{})}}))),
    };
    for (size_t i = 0; i < items.size(); ++i) {
        // The item is placed on the pasteboard directly under the name of type 1, since the board
        // itself would only ever write a well-formed one.
        Pasteboard::general().setData(items[i], "com.sendBoard.quelmo");
        EXPECT_FALSE(board.getPasterboardDataWithType(1)) << "item " << i;
    }
    Pasteboard::general().clear();
    EXPECT_FALSE(board.getPasterboardDataWithType(1));
}

}  // namespace
}  // namespace qv
