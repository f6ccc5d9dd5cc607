// Each message kind packs its keys in a fixed order; the messenger reads
// the package by these keys.
#include <gtest/gtest.h>

#include "app/messenger/QDMessage.h"

namespace qv {
namespace {

// Takes the keys in the package's own order and keeps repeated ones, so one comparison with a list
// checks order, missing keys and duplicates together.
std::vector<std::string> keysOf(const KeyedValue::Dictionary& package) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : package) keys.push_back(key);
    return keys;
}

// Gives the first string value stored under the key. A missing key and a value of another type,
// such as the date in an sms package, both come back as "(none)", so a failed comparison still
// prints something readable.
std::string text(const KeyedValue::Dictionary& package, const std::string& key) {
    for (const auto& [k, value] : package) {
        if (k == key && value.string()) return *value.string();
    }
    return "(none)";
}

// createMessage makes the class of each kind; another kind gives nothing.
TEST(MessagesTest, CreateMessageByKind) {
    // The dynamic cast gives null when the object is of another class, so each line fails for a
    // missing message as well as for a wrong one. The tests below rely on this mapping: they use
    // static_pointer_cast, which checks nothing.
    EXPECT_TRUE(std::dynamic_pointer_cast<QLOutCardMessage>(createMessage(0)));
    EXPECT_TRUE(std::dynamic_pointer_cast<QDPicMessage>(createMessage(1)));
    EXPECT_TRUE(std::dynamic_pointer_cast<QDMultiplepicMessage>(createMessage(2)));
    EXPECT_TRUE(std::dynamic_pointer_cast<QLSmsMessage>(createMessage(3)));
    EXPECT_TRUE(std::dynamic_pointer_cast<QLGoToPagesMessage>(createMessage(4)));
    for (int kind = 0; kind <= 4; ++kind) EXPECT_EQ(createMessage(kind)->msgType, kind);
    EXPECT_EQ(createMessage(5), nullptr);
    EXPECT_EQ(createMessage(-1), nullptr);
    EXPECT_FALSE(QDMessage().getPackageData());
}

// Keys and their order for each kind, with every property set and with few.
TEST(MessagesTest, PackageKeysInOrder) {
    auto fullCard = [] {
        auto card = std::static_pointer_cast<QLOutCardMessage>(createMessage(0));
        card->sendType = 1;
        card->uid = "u";
        card->fid = "f";
        card->name = "n";
        card->desc = "d";
        card->thumb = "t";
        card->source = "s";
        card->url = "http://x";
        card->author = "a";
        return std::shared_ptr<QDMessage>(card);
    };
    // sendType stays as created, and the case below still expects a sendtype of "friends". The
    // text properties left unset must add no key at all, not an empty value.
    auto onlyName = [] {
        auto card = std::static_pointer_cast<QLOutCardMessage>(createMessage(0));
        card->name = "n";
        return std::shared_ptr<QDMessage>(card);
    };
    auto sms = [] {
        auto message = std::static_pointer_cast<QLSmsMessage>(createMessage(3));
        message->sendType = 3;
        message->uid = "u";
        message->userName = "un";
        message->appName = "an";
        message->expirestime = 1420070400.0;
        message->desc = "d";
        message->url = "u2";
        return std::shared_ptr<QDMessage>(message);
    };
    // Both thumb and url are set, yet the expected keys hold only url. A picture with just a thumb
    // does pack it, as the multi-picture test shows, so url takes the thumb's place. The card
    // differs: it packs both.
    auto picture = [] {
        auto message = std::static_pointer_cast<QDPicMessage>(createMessage(1));
        message->uid = "u";
        message->name = "n";
        message->filesize = "12";
        message->thumb = "t";
        message->url = "u";
        message->source = "s";
        return std::shared_ptr<QDMessage>(message);
    };
    // No picture is added, and the IMGS key is still expected in its place between uid and source.
    auto pictures = [] {
        auto message = std::static_pointer_cast<QDMultiplepicMessage>(createMessage(2));
        message->uid = "u";
        message->source = "s";
        return std::shared_ptr<QDMessage>(message);
    };
    auto page = [] {
        auto message = createMessage(4);
        message->sendType = 7;
        message->uid = "u";
        message->fid = "f";
        return message;
    };
    struct Case {
        const char* label;
        std::function<std::shared_ptr<QDMessage>()> make;
        std::vector<std::string> keys;
        const char* type;
        const char* sendtype;
    };
    const Case cases[] = {
        {"full card",
         fullCard,
         {"type", "sendtype", "uid", "friendid", "name", "desc", "thumb", "source", "url", "author"},
         "OUT_CARD",
         "beside"},
        {"card with a name", onlyName, {"type", "sendtype", "name"}, "OUT_CARD", "friends"},
        {"sms",
         sms,
         {"type", "sendtype", "uid", "username", "appname", "expiresTime", "desc", "url"},
         "sms",
         "invite_sms"},
        {"picture", picture, {"type", "sendtype", "uid", "name", "filesize", "url", "source"}, "IMG", "friends"},
        {"no pictures", pictures, {"type", "sendtype", "uid", "IMGS", "source"}, "IMGS", "friends"},
        {"page", page, {"type", "sendtype", "uid", "friendid"}, "goToPages", "gamebillPage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto package = c.make()->getPackageData();
        ASSERT_TRUE(package);
        EXPECT_EQ(keysOf(*package), c.keys);
        EXPECT_EQ(text(*package, "type"), c.type);
        EXPECT_EQ(text(*package, "sendtype"), c.sendtype);
    }
    // The date needs its own check, since text() would read it as "(none)". The package is copied
    // into a local because expires points into it; a pointer into the temporary result would
    // dangle after this statement.
    auto smsPackage = *sms()->getPackageData();
    const KeyedValue* expires = nullptr;
    for (const auto& [k, v] : smsPackage) {
        if (k == "expiresTime") expires = &v;
    }
    ASSERT_TRUE(expires);
    EXPECT_EQ(expires->type(), KeyedValue::Type::Date);
    EXPECT_DOUBLE_EQ(*expires->dateSince1970(), 1420070400.0);
}

// Each picture of a multi-picture message carries the message's own kind.
TEST(MessagesTest, MultiplePicturesCarryTheMessageKind) {
    auto message = std::static_pointer_cast<QDMultiplepicMessage>(createMessage(2));
    auto first = std::make_shared<QDPicMessage>();
    first->name = "one";
    first->thumb = "t1";
    auto second = std::make_shared<QDPicMessage>();
    second->url = "u2";
    // The element's own kind is 1, but the package must say "IMGS", the word for the parent's kind
    // 2. The elements also carry no sendtype key, unlike a picture that is packed by itself.
    second->msgType = 1;
    message->picMsgs = {first, second};
    auto package = *message->getPackageData();
    const KeyedValue::Array* images = nullptr;
    for (const auto& [k, v] : package) {
        if (k == "IMGS") images = v.array();
    }
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ(keysOf(*(*images)[0].dictionary()), (std::vector<std::string>{"type", "name", "thumb"}));
    EXPECT_EQ(text(*(*images)[0].dictionary(), "type"), "IMGS");
    EXPECT_EQ(keysOf(*(*images)[1].dictionary()), (std::vector<std::string>{"type", "url"}));
    EXPECT_EQ(text(*(*images)[1].dictionary(), "type"), "IMGS");

    // A multi-picture message of kind 0 puts no kind in its elements.
    message->msgType = 0;
    auto kindZero = *message->getPackageData();
    for (const auto& [k, v] : kindZero) {
        if (k == "IMGS") {
            EXPECT_EQ(keysOf(*(*v.array())[0].dictionary()), (std::vector<std::string>{"name", "thumb"}));
        }
    }
}

// A kind or send type outside its table packs nothing, never a word read
// past the table's end.
TEST(MessagesTest, OutOfTableIndexesPackNothing) {
    struct Case {
        int msgType, sendType;
    };
    // Each row steps outside one table, or both: kind 5 is the first after the last kind 4, send
    // type 9 the first after 8, and -1 lies before the start. The object stays a card throughout;
    // only its numbers change, and the name is set so that an empty message cannot be the cause.
    for (Case c : {Case{5, 0}, Case{-1, 0}, Case{0, 9}, Case{0, -1}, Case{1000, 1000}}) {
        auto card = std::static_pointer_cast<QLOutCardMessage>(createMessage(0));
        card->msgType = c.msgType;
        card->sendType = c.sendType;
        card->name = "n";
        EXPECT_FALSE(card->getPackageData()) << c.msgType << "/" << c.sendType;
    }
    // The highest accepted pair, kind 4 with send type 8, still packs. Together with the rows
    // above it pins the upper edge from both sides.
    auto last = createMessage(4);
    last->sendType = 8;
    EXPECT_TRUE(last->getPackageData());
}

}  // namespace
}  // namespace qv
