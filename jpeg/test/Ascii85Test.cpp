// The ASCII85 filters against Python's base64.a85encode / a85decode (run at
// test time), and their handling of malformed text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "JpegTestSupport.h"
#include "jpeg/Ascii85.h"
#include "jpeg/BNStreams.h"

using namespace jpegtest;

namespace {

std::string Encode(const Bytes &data, int32_t *breaks = nullptr, size_t piece = 0)
{
    MemoryTarget target(64);
    Stm *s = A85EOpen(target.stm());
    EXPECT_NE(s, nullptr);
    if (piece == 0) piece = data.size() ? data.size() : 1;
    for (size_t at = 0; at < data.size(); at += piece)
        EXPECT_EQ(StmFWrite(data.data() + at, 1, std::min(piece, data.size() - at), s), std::min(piece, data.size() - at));
    int32_t n = A85EClose(s);
    if (breaks) *breaks = n;
    target.finish();
    return std::string(target.data.begin(), target.data.end());
}

struct DecodeResult {
    Bytes data;
    bool ok;
};

DecodeResult Decode(const std::string &text, int chunk = 7)
{
    MemorySource src(Bytes(text.begin(), text.end()), chunk);
    Stm *s = A85DOpen(src.stm());
    EXPECT_NE(s, nullptr);
    DecodeResult r;
    for (int16_t c; (c = os_fgetc(s)) >= 0;) r.data.push_back(uint8_t(c));
    bool flagged = s->error != 0;
    r.ok = A85DClose(s) == 0;
    EXPECT_EQ(flagged, !r.ok);
    return r;
}

std::string Hex(const Bytes &b)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) s += d[x >> 4], s += d[x & 15];
    return s;
}

// Python's answer for an expression over `data` (given as hex).
std::string Python(const std::string &program)
{
    std::string out;
    EXPECT_TRUE(RunCommand("python3 -c '" + program + "'", &out)) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::vector<Bytes> Samples()
{
    std::vector<Bytes> v;
    std::mt19937 rng(85);
    for (size_t n = 0; n <= 13; ++n) {
        Bytes b(n);
        for (auto &x : b) x = uint8_t(rng());
        v.push_back(b);
    }
    v.push_back(Bytes(9, 0));                      // zero groups and a zero tail
    v.push_back({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Bytes big(5000);
    for (auto &x : big) x = uint8_t(rng() % 3 == 0 ? 0 : rng());
    v.push_back(big);
    return v;
}

TEST(Ascii85, EncoderAgreesWithPython)
{
    for (const Bytes &b : Samples()) {
        std::string ours = Encode(b);
        ASSERT_GE(ours.size(), 2u);
        EXPECT_EQ(ours.substr(ours.size() - 2), "~>");
        std::string flat;
        for (char c : ours.substr(0, ours.size() - 2))
            if (c != '\n') flat += c;
        std::string want = Python("import base64,sys; sys.stdout.write(base64.a85encode(bytes.fromhex(\"" + Hex(b) +
                                  "\")).decode())");
        EXPECT_EQ(flat, want) << "length " << b.size();
        // And Python reads our text, line breaks and all.
        TempDir dir;
        WriteFile(dir.path("a85.txt"), Bytes(ours.begin(), ours.end()));
        // Python takes the text between the "<~" and "~>" delimiters, with
        // its white space ignored.
        std::string back = Python("import base64,sys; t = open(sys.argv[1], \"rb\").read().strip(); "
                                  "t = t[2:] if t.startswith(b\"<~\") else t; "
                                  "t = t[:-2] if t.endswith(b\"~>\") else t; "
                                  "sys.stdout.write(base64.a85decode(t, ignorechars=b\" \\t\\n\\r\\v\").hex())' '" +
                                  dir.path("a85.txt"));
        EXPECT_EQ(back, Hex(b)) << "length " << b.size();
    }
}

TEST(Ascii85, DecoderReadsPythonText)
{
    for (const Bytes &b : Samples()) {
        // Python's text with the terminator and white space of every kind.
        std::string text = Python("import base64,sys; t=base64.a85encode(bytes.fromhex(\"" + Hex(b) +
                                  "\"), wrapcol=7).decode(); sys.stdout.write(t.replace(\"\\n\", \" \\t\\r\\n\\f\\v\\b\"))");
        text += "~>";
        DecodeResult r = Decode(text);
        EXPECT_TRUE(r.ok) << "length " << b.size();
        EXPECT_EQ(r.data, b) << "length " << b.size();
    }
}

TEST(Ascii85, KnownTextsAndLines)
{
    EXPECT_EQ(Encode({0, 0, 0, 0}), "z~>");
    EXPECT_EQ(Encode({'a', 'b', 'c'}), "@:E^~>");
    // A partial final group of zeros is written as digits, never 'z'.
    EXPECT_EQ(Encode({0, 0}), "!!!~>");
    // 17 groups of five: the line breaks before the group that would start
    // at column 65 and later every 64-68 characters.
    Bytes b(4 * 40, 0x41);
    int32_t breaks = 0;
    std::string text = Encode(b, &breaks, 5);
    size_t first = text.find('\n');
    EXPECT_EQ(first, 65u);  // 13 groups of five fill 65 characters
    EXPECT_EQ(breaks, 3);   // 200 characters: lines of 65, 65, 65, 5
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), breaks);
}

TEST(Ascii85, MalformedTextSetsTheErrorFlag)
{
    struct Case {
        std::string text;
        size_t delivered;  // bytes handed out before the fault
    } cases[] = {
        {"!!!!!@:z~>", 4},                    // 'z' inside a group
        {"!!!!!~x", 4},                       // '~' not followed by '>'
        {"!!!!!\x01!!!!!~>", 4},              // a character outside the alphabet
        {std::string("!!!!!\0~>", 8), 4},     // NUL is not white space
        {"s8W-\"~>", 0},                      // 2^32: more than a group holds
        {"!!!!!!~>", 4},                      // a lone final digit
        {"!!!!!", 4},                         // the text ends before "~>"
    };
    for (const Case &c : cases) {
        DecodeResult r = Decode(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.data.size(), c.delivered) << c.text;
    }
    // The largest value that fits is fine.
    DecodeResult max = Decode("s8W-!~>");
    EXPECT_TRUE(max.ok);
    EXPECT_EQ(max.data, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Ascii85, ConstructorTableWiresTheFilters)
{
    MemoryTarget target(16);
    Stm *e = BNStreams.COpenAscii85Encode(target.stm());
    ASSERT_NE(e, nullptr);
    const char msg[] = "Lumograph";
    EXPECT_EQ(StmFWrite(msg, 1, 9, e), 9u);
    EXPECT_EQ(BNStreams.CCloseAscii85Encode(e), 0);
    target.finish();
    MemorySource src(target.data);
    Stm *d = BNStreams.COpenAscii85Decode(src.stm());
    char back[16] = {};
    EXPECT_EQ(StmFRead(back, 1, 16, d), 9u);
    EXPECT_STREQ(back, msg);
    EXPECT_EQ(BNStreams.CCloseAscii85Decode(d), 0);
}

}  // namespace
