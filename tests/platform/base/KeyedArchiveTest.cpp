// The keyed-archive codec: what it writes comes back unchanged and is read
// by an independent reader (Python's plistlib) with the standard layout;
// what another writer makes is read; malformed bytes read as nothing.
#include "platform/base/KeyedArchive.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool havePython() { return std::system("python3 -c 'import plistlib' >/dev/null 2>&1") == 0; }

// Runs a Python script with the file at `path` as its argument and returns
// what it prints.
std::string runPython(const std::string& script, const std::string& path) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string scriptPath = (dir / ("keyed-" + std::to_string(::getpid()) + ".py")).string();
    std::ofstream(scriptPath) << script;
    std::string out;
    if (FILE* pipe = ::popen(("python3 " + scriptPath + " " + path).c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(scriptPath);
    return out;
}

std::string writeTemp(const Bytes& bytes, const std::string& name) {
    const std::string path = (std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()))).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

KeyedValue handBack() {
    return KeyedValue(KeyedValue::Dictionary{{"videoData", KeyedValue(bytesOf(std::string("\0\0\0\x18"
                                                                                          "ftypmp42",
                                                                                          12)))},
                                             {"times", KeyedValue(2.5f)}});
}

// Guards against values that change kind or content on the way through the
// archive: 32-bit floats turning into doubles, key order lost, integer
// widths cut, non-ASCII text garbled.
TEST(KeyedArchive, EveryKindComesBackUnchanged) {
    const std::vector<std::pair<const char*, KeyedValue>> cases = {
        {"nil", KeyedValue()},
        {"ascii text", KeyedValue("videoData")},
        {"empty text", KeyedValue("")},
        {"CJK and emoji text", KeyedValue("登录成功 🎬")},
        {"long text", KeyedValue(std::string(300, 'x'))},
        {"zero", KeyedValue(0)},
        {"one byte", KeyedValue(255)},
        {"two bytes", KeyedValue(256)},
        {"four bytes", KeyedValue(std::int64_t{70000})},
        {"eight bytes", KeyedValue(std::int64_t{1} << 40)},
        {"negative", KeyedValue(-1)},
        {"smallest", KeyedValue(std::numeric_limits<std::int64_t>::min())},
        {"double", KeyedValue(3.141592653589793)},
        {"float", KeyedValue(2.5f)},
        {"true", KeyedValue(true)},
        {"false", KeyedValue(false)},
        {"date", KeyedValue::dateSince1970(1418371200.5)},
        {"empty data", KeyedValue(Bytes{})},
        {"data", KeyedValue(Bytes(1000, 0xAB))},
        {"array", KeyedValue(KeyedValue::Array{KeyedValue(1), KeyedValue("two"), KeyedValue(), KeyedValue(3.0f)})},
        {"ordered dictionary", KeyedValue(KeyedValue::Dictionary{
                                   {"zeta", KeyedValue(1)}, {"alpha", KeyedValue(2)}, {"mid", KeyedValue("m")}})},
        {"nested", KeyedValue(KeyedValue::Dictionary{
                       {"content", KeyedValue(KeyedValue::Dictionary{
                                       {"list", KeyedValue(KeyedValue::Array{KeyedValue("a"), KeyedValue("a")})},
                                       {"when", KeyedValue::dateSince1970(0)}})}})},
        {"hand-back", handBack()},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        const Bytes archive = KeyedArchiver::archivedDataWithRootObject(value);
        std::string error;
        auto back = KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, value);
    }
    auto floatBack =
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(KeyedValue(2.5f)));
    ASSERT_TRUE(floatBack);
    EXPECT_EQ(floatBack->type(), KeyedValue::Type::Float);
    auto order = KeyedUnarchiver::unarchiveObjectWithData(
        KeyedArchiver::archivedDataWithRootObject(KeyedValue(KeyedValue::Dictionary{{"b", 1}, {"a", 2}})));
    ASSERT_TRUE(order && order->dictionary());
    EXPECT_EQ(order->dictionary()->front().first, "b");
}

// Guards against a 32-bit float written as a double: the receiver reads the
// record's "times" as a float object, so its bytes must be the 4-byte real.
TEST(KeyedArchive, FloatIsWrittenAsFourByteReal) {
    const Bytes archive = KeyedArchiver::archivedDataWithRootObject(KeyedValue(2.5f));
    const Bytes fourByteReal = {0x22, 0x40, 0x20, 0x00, 0x00};
    EXPECT_NE(std::search(archive.begin(), archive.end(), fourByteReal.begin(), fourByteReal.end()), archive.end());
}

// Guards against a layout other readers do not accept: the independent
// reader must find the archiver's name, version, the root reference, "$null"
// first, the dictionary's keys and objects and its class.
TEST(KeyedArchive, IndependentReaderSeesTheStandardLayout) {
    if (!havePython()) GTEST_SKIP() << "python3 with plistlib is not installed";
    const std::string script = R"PY(
import plistlib, sys
from plistlib import UID
top = plistlib.load(open(sys.argv[1], 'rb'))
objs = top['$objects']
def obj(u): return objs[u.data]
out = [top['$archiver'], str(top['$version']), objs[0]]
root = top['$top']['root']
assert isinstance(root, UID)
if root.data == 0:
    out.append('nil')
else:
    d = obj(root)
    cls = obj(d['$class'])
    out.append(cls['$classname'] + '/' + ','.join(cls['$classes']))
    keys = [obj(k) for k in d['NS.keys']]
    vals = [obj(v) for v in d['NS.objects']]
    out.append(','.join(keys))
    out.append(vals[0].hex() + ' ' + repr(vals[1]))
print('|'.join(out))
)PY";
    const std::string full = writeTemp(KeyedArchiver::archivedDataWithRootObject(handBack()), "keyed-full");
    EXPECT_EQ(runPython(script, full),
              "NSKeyedArchiver|100000|$null|NSDictionary/NSDictionary,NSObject|videoData,times|"
              "00000018667479706d703432 2.5\n");
    const std::string nil = writeTemp(KeyedArchiver::archivedDataWithRootObject(KeyedValue()), "keyed-nil");
    EXPECT_EQ(runPython(script, nil), "NSKeyedArchiver|100000|$null|nil\n");
    std::filesystem::remove(full);
    std::filesystem::remove(nil);
}

// Guards against reading only our own bytes: an archive made by another
// writer (plistlib, with its own object order and integer sizes) reads.
TEST(KeyedArchive, ReadsAnArchiveOfAnotherWriter) {
    if (!havePython()) GTEST_SKIP() << "python3 with plistlib is not installed";
    const std::string out =
        (std::filesystem::temp_directory_path() / ("keyed-py" + std::to_string(::getpid()))).string();
    const std::string script = R"PY(
import plistlib, sys
from plistlib import UID
cls = {'$classname': 'NSMutableDictionary', '$classes': ['NSMutableDictionary', 'NSDictionary', 'NSObject']}
objs = ['$null', {'NS.keys': [UID(2), UID(3)], 'NS.objects': [UID(4), UID(5)], '$class': UID(6)},
        'content', 'count', {'NS.objects': [UID(7)], '$class': UID(8)}, 70000, cls, '名字',
        {'$classname': 'NSArray', '$classes': ['NSArray', 'NSObject']}]
top = {'$version': 100000, '$archiver': 'NSKeyedArchiver', '$top': {'root': UID(1)}, '$objects': objs}
open(sys.argv[1], 'wb').write(plistlib.dumps(top, fmt=plistlib.FMT_BINARY))
)PY";
    runPython(script, out);
    auto value = KeyedUnarchiver::unarchiveObjectWithData(readFile(out));
    std::filesystem::remove(out);
    ASSERT_TRUE(value);
    const KeyedValue expected(KeyedValue::Dictionary{{"content", KeyedValue(KeyedValue::Array{KeyedValue("名字")})},
                                                     {"count", KeyedValue(std::int64_t{70000})}});
    EXPECT_EQ(*value, expected);
}

// Guards against crashes, endless loops and wrong values on outside bytes:
// references out of range, cycles, unknown classes and broken property
// lists all read as nothing (with a reason), never as a partial value.
TEST(KeyedArchive, MalformedArchivesReadAsNothing) {
    if (!havePython()) GTEST_SKIP() << "python3 with plistlib is not installed";
    const std::string script = R"PY(
import plistlib, sys
from plistlib import UID
D = {'$classname': 'NSDictionary', '$classes': ['NSDictionary', 'NSObject']}
A = {'$classname': 'NSArray', '$classes': ['NSArray', 'NSObject']}
def arch(objs, root=1, archiver='NSKeyedArchiver'):
    return plistlib.dumps({'$archiver': archiver, '$version': 100000, '$top': {'root': UID(root)}, '$objects': objs}, fmt=plistlib.FMT_BINARY)
cases = {
 'root out of range': arch(['$null'], 5),
 'key out of range': arch(['$null', {'NS.keys': [UID(9)], 'NS.objects': [UID(0)], '$class': UID(2)}, D]),
 'cycle': arch(['$null', {'NS.objects': [UID(1)], '$class': UID(2)}, A]),
 'two-step cycle': arch(['$null', {'NS.objects': [UID(2)], '$class': UID(3)}, {'NS.objects': [UID(1)], '$class': UID(3)}, A]),
 'unknown class': arch(['$null', {'NS.x': 1, '$class': UID(2)}, {'$classname': 'Mystery', '$classes': ['Mystery']}]),
 'no class': arch(['$null', {'NS.objects': []}]),
 'key is no string': arch(['$null', {'NS.keys': [UID(3)], 'NS.objects': [UID(3)], '$class': UID(2)}, D, 7]),
 'keys and objects differ': arch(['$null', {'NS.keys': [UID(3)], 'NS.objects': [], '$class': UID(2)}, D, 'k']),
 'other archiver': arch(['$null', 'x'], 1, 'Other'),
 'plain array object': arch(['$null', [UID(0)]]),
 'not keyed': plistlib.dumps({'a': 1}, fmt=plistlib.FMT_BINARY),
}
deep = ['$null']
for i in range(1, 400):
    deep.append({'NS.objects': [UID(i + 1)], '$class': UID(1000)})
deep.append('end')
while len(deep) < 1000: deep.append('pad')
deep.append(A)
cases['nested too deep'] = arch(deep)
for name, data in cases.items():
    print(name + '\t' + data.hex())
)PY";
    const std::string outputs = runPython(script, "");
    ASSERT_FALSE(outputs.empty());
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < outputs.size()) {
        const auto end = outputs.find('\n', start);
        const std::string line = outputs.substr(start, end - start);
        start = end == std::string::npos ? outputs.size() : end + 1;
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string name = line.substr(0, tab);
        Bytes data;
        for (std::size_t i = tab + 1; i + 1 < line.size(); i += 2) {
            data.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
        }
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data, &error));
        EXPECT_FALSE(error.empty());
        ++count;
    }
    EXPECT_EQ(count, 12u);
}

// Guards against reads past the end or through bad offsets: every prefix of
// a good archive and every single-byte change of it either reads or gives
// nothing, and garbage gives nothing.
TEST(KeyedArchive, CutAndDamagedBytesNeverCrash) {
    const Bytes archive = KeyedArchiver::archivedDataWithRootObject(KeyedValue(
        KeyedValue::Dictionary{{"content", KeyedValue(KeyedValue::Array{KeyedValue("名字"), KeyedValue(1.5)})},
                               {"data", KeyedValue(Bytes(40, 7))}}));
    for (std::size_t n = 0; n < archive.size(); ++n) {
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(Bytes(archive.begin(), archive.begin() + n))) << n;
    }
    for (std::size_t i = 0; i < archive.size(); ++i) {
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes damaged = archive;
            damaged[i] ^= flip;
            (void)KeyedUnarchiver::unarchiveObjectWithData(damaged);
        }
    }
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(bytesOf("bplist00 not really a property list at all....")));

    // A one-byte text with a byte above 127 is no text: it reads as nothing,
    // not as invalid UTF-8 that would change on the next write.
    Bytes text = KeyedArchiver::archivedDataWithRootObject(KeyedValue("abc"));
    const Bytes marker = {0x53, 'a', 'b', 'c'};
    auto at = std::search(text.begin(), text.end(), marker.begin(), marker.end());
    ASSERT_NE(at, text.end());
    *(at + 1) = 0xE9;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(text));
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData({}));
}

}  // namespace
}  // namespace qv
