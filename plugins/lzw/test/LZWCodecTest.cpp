// The LZW codec and GIF's code packing: hand-computed streams, the table
// filling and clearing, the decoder's answers to impossible codes, and
// round trips of many inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "CodePacker.h"
#include "LZWCodec.h"
#include "ridedu/memory/MemoryControl.h"

namespace {

struct Code {
    uint16_t code;
    int width;
    bool operator==(const Code &o) const { return code == o.code && width == o.width; }
};

void Record(void *refCon, uint16_t code, int width) { static_cast<std::vector<Code> *>(refCon)->push_back({code, width}); }

std::vector<Code> Encode(const std::vector<uint8_t> &in, int dataSize, bool resetWhenFull = true, int earlyChange = 0)
{
    std::vector<Code> codes;
    lzw::LZWData s{};
    EXPECT_EQ(lzw::AllocateLZW(s, false), noErr);
    EXPECT_EQ(lzw::LZWCompressStart(s, dataSize, resetWhenFull, earlyChange, Record, &codes), noErr);
    lzw::LZWCompress(s, in.data(), int32_t(in.size()));
    EXPECT_EQ(lzw::LZWCompressEnd(s), 0);
    lzw::DeallocateLZW(s);
    return codes;
}

// Hands out recorded codes, checking that each is read at the width it was
// written; the end code once they run out.
struct CodeSource {
    std::vector<Code> codes;
    size_t next = 0;
    uint16_t end = 0;
    int widthMismatches = 0;
};

uint16_t Replay(void *refCon, int width)
{
    auto &src = *static_cast<CodeSource *>(refCon);
    if (src.next >= src.codes.size()) return src.end;
    const Code c = src.codes[src.next++];
    if (c.width != width) ++src.widthMismatches;
    return c.code;
}

struct Decoded {
    std::vector<uint8_t> out;
    int16_t error;
    int widthMismatches;
};

Decoded Decode(const std::vector<Code> &codes, int dataSize, size_t count, int earlyChange = 0, int32_t piece = 0)
{
    CodeSource src{codes, 0, uint16_t((1 << dataSize) + 1)};
    lzw::LZWData s{};
    EXPECT_EQ(lzw::AllocateLZW(s, true), noErr);
    EXPECT_EQ(lzw::LZWExpandStart(s, dataSize, earlyChange, Replay, &src), noErr);
    std::vector<uint8_t> out(count, 0xEE);
    if (piece <= 0) {
        lzw::LZWExpand(s, out.data(), int32_t(count));
    } else {
        for (size_t at = 0; at < count; at += size_t(piece))
            lzw::LZWExpand(s, out.data() + at, int32_t(std::min<size_t>(size_t(piece), count - at)));
    }
    Decoded d{out, lzw::LZWExpandEnd(s), src.widthMismatches};
    lzw::DeallocateLZW(s);
    return d;
}

std::vector<uint8_t> Noise(size_t n, int dataSize, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t(rng() & ((1u << dataSize) - 1));
    return v;
}

void Collect(void *refCon, const uint8_t *bytes, int32_t count)
{
    auto &v = *static_cast<std::vector<uint8_t> *>(refCon);
    v.insert(v.end(), bytes, bytes + count);
}

TEST(LZWEncoder, AbcIsClearThreeLiteralsAndEndPackedLeastSignificantFirst)
{
    const std::vector<Code> codes = Encode({'a', 'b', 'c'}, 8);
    EXPECT_EQ(codes, (std::vector<Code>{{256, 9}, {97, 9}, {98, 9}, {99, 9}, {257, 9}}));

    // 256 | 97 << 9 | 98 << 18 | 99 << 27 | 257 << 36 = 0x10131988C300, in
    // one sub-block of six bytes.
    std::vector<uint8_t> blocks;
    lzw::GIFCodePacker p;
    lzw::PackerStart(p, Collect, &blocks);
    for (const Code &c : codes) lzw::PackerPut(p, c.code, c.width);
    lzw::PackerFlush(p);
    EXPECT_EQ(blocks, (std::vector<uint8_t>{6, 0x00, 0xC3, 0x88, 0x19, 0x13, 0x10}));
}

TEST(LZWEncoder, RepeatsUseTheEntryBeingBuilt)
{
    // "aaaaaaa": a, then entry 258 (aa) and 259 (aaa); the decoder meets 258
    // before it has assigned it.
    const std::vector<Code> codes = Encode(std::vector<uint8_t>(7, 'a'), 8);
    EXPECT_EQ(codes, (std::vector<Code>{{256, 9}, {97, 9}, {258, 9}, {259, 9}, {97, 9}, {257, 9}}));
    EXPECT_EQ(Decode(codes, 8, 7).out, std::vector<uint8_t>(7, 'a'));
}

TEST(LZWEncoder, WidensAfterAssigningEntryTwoToTheWidth)
{
    // Minimum code size 2: widths start at 3; entry 8 is assigned with the
    // fourth new string, after which codes are 4 bits wide.
    const std::vector<Code> codes = Encode({0, 1, 2, 3, 0, 2, 1, 3, 3, 1}, 2);
    ASSERT_GE(codes.size(), 7u);
    // clear, then literals; entries 6, 7 at width 3; entry 8 makes width 4.
    EXPECT_EQ(codes[0], (Code{4, 3}));
    for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(codes[i].width, 3) << i;
    for (size_t i = 4; i < codes.size(); ++i) EXPECT_EQ(codes[i].width, 4) << i;
    EXPECT_EQ(codes.back(), (Code{5, 4}));
}

TEST(LZWEncoder, AFullTableEmitsTheCodeThenATwelveBitClear)
{
    const std::vector<uint8_t> in = Noise(40000, 8, 7);
    const std::vector<Code> codes = Encode(in, 8);
    // Follow the encoder's table from the codes alone: each code it emits is
    // followed by the assignment of entry `next` while there is room, and
    // its width is the one that entry count gives.
    auto widthFor = [](int next) { return next <= 512 ? 9 : next <= 1024 ? 10 : next <= 2048 ? 11 : 12; };
    int next = 258, clears = 0;
    for (size_t i = 1; i < codes.size(); ++i) {
        const Code c = codes[i];
        if (c.code == 257) break;
        if (c.code == 256) {
            ++clears;
            EXPECT_EQ(next, 4093) << "cleared at " << i;
            EXPECT_EQ(c.width, 12);
            next = 258;
            continue;
        }
        EXPECT_LT(c.code, next) << i;
        EXPECT_EQ(c.width, widthFor(next)) << i;
        if (next < 4093) ++next;
    }
    EXPECT_GE(clears, 3);
    const Decoded d = Decode(codes, 8, in.size());
    EXPECT_EQ(d.widthMismatches, 0);
    EXPECT_EQ(d.error, 0);
    EXPECT_TRUE(d.out == in);
}

TEST(LZWCodec, RoundTripsAcrossSizesPiecesAndEarlyChange)
{
    struct Case {
        int dataSize;
        size_t length;
        int earlyChange;
        bool resetWhenFull;
        int32_t piece;  // decoded this many characters a call (0: at once)
    } cases[] = {
        {2, 1, 0, true, 0},      {2, 5000, 0, true, 1},    {3, 30000, 0, true, 7},
        {4, 2, 0, true, 0},      {5, 20000, 0, true, 100}, {7, 70000, 0, true, 4096},
        {8, 0, 0, true, 0},      {8, 100000, 0, true, 33}, {8, 60000, 1, true, 0},
        {8, 60000, 0, false, 0}, {11, 50000, 0, true, 5},  {11, 20000, 1, false, 3},
    };
    uint32_t seed = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.dataSize << " length " << c.length << " early "
                                        << c.earlyChange << " reset " << c.resetWhenFull << " piece " << c.piece);
        // Noise, then long runs, then a repeating pattern: strings of every length.
        std::vector<uint8_t> in = Noise(c.length / 2, c.dataSize, seed++);
        while (in.size() < c.length) in.push_back(uint8_t((in.size() / 1000) & ((1 << c.dataSize) - 1)));
        const std::vector<Code> codes = Encode(in, c.dataSize, c.resetWhenFull, c.earlyChange);
        const Decoded d = Decode(codes, c.dataSize, in.size(), c.earlyChange, c.piece);
        EXPECT_EQ(d.widthMismatches, 0);
        EXPECT_EQ(d.error, 0);
        EXPECT_TRUE(d.out == in);
    }
}

TEST(LZWDecoder, ImpossibleCodesEndTheStringsWithZeros)
{
    struct Case {
        const char *what;
        std::vector<Code> codes;
        std::vector<uint8_t> want;
        int16_t error;
    } cases[] = {
        {"the end code: zeros, no error", {{4, 3}, {1, 3}, {5, 3}, {2, 3}}, {1, 0, 0}, 0},
        {"a code above the next entry", {{4, 3}, {1, 3}, {7, 3}, {2, 3}}, {1, 0, 0}, -1},
        {"the next entry right after a clear: it has no string yet", {{4, 3}, {6, 3}, {1, 3}}, {0, 0, 0}, -1},
        {"the next entry after a literal repeats it", {{4, 3}, {3, 3}, {6, 3}}, {3, 3, 3}, 0},
        {"a clear in the middle starts over", {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {6, 3}}, {1, 2, 0}, -1},
        {"the source runs dry", {{4, 3}, {3, 3}}, {3, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(c.codes, 2, c.want.size());
        EXPECT_EQ(d.out, c.want);
        EXPECT_EQ(d.error, c.error);
    }
}

TEST(LZWDecoder, OneCharacterAtATimeAndDroppedRunsAgreeWithWholeRuns)
{
    const std::vector<uint8_t> in = Noise(9000, 6, 11);
    const std::vector<Code> codes = Encode(in, 6);
    CodeSource src{codes, 0, 65};
    lzw::LZWData s{};
    ASSERT_EQ(lzw::AllocateLZW(s, true), noErr);
    ASSERT_EQ(lzw::LZWExpandStart(s, 6, 0, Replay, &src), noErr);
    std::vector<uint8_t> out;
    size_t at = 0;
    for (int k = 0; at < in.size(); ++k) {
        const size_t n = std::min<size_t>(size_t(k % 13), in.size() - at);
        if (k % 3 == 0) {
            lzw::LZWExpand(s, nullptr, int32_t(n));  // dropped
            out.insert(out.end(), in.begin() + long(at), in.begin() + long(at + n));
        } else {
            for (size_t i = 0; i < n; ++i) out.push_back(lzw::LZWExpand(s));
        }
        at += n;
    }
    EXPECT_TRUE(out == in);
    EXPECT_EQ(lzw::LZWExpandEnd(s), 0);
    lzw::DeallocateLZW(s);
}

// The codes packed least significant bit first, as GIF's data sub-blocks
// hold them once their length bytes are taken out.
std::vector<uint8_t> Pack(const std::vector<Code> &codes)
{
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const Code &c : codes) {
        bits |= uint32_t(c.code) << count;
        for (count += c.width; count >= 8; count -= 8, bits >>= 8) bytes.push_back(uint8_t(bits));
    }
    if (count > 0) bytes.push_back(uint8_t(bits));
    return bytes;
}

// Hands the packed bytes out `piece` at a time; counts the calls that found
// nothing left.
struct ByteSource {
    std::vector<uint8_t> bytes;
    size_t next = 0;
    int32_t piece = 1;
    int dryCalls = 0;
};

int32_t HandBytes(void *refCon, uint8_t *buffer, int32_t capacity)
{
    auto &src = *static_cast<ByteSource *>(refCon);
    const size_t n = std::min({size_t(src.piece), size_t(capacity), src.bytes.size() - src.next});
    if (n == 0) ++src.dryCalls;
    std::copy_n(src.bytes.begin() + long(src.next), n, buffer);
    src.next += n;
    return int32_t(n);
}

TEST(LZWDecoder, ByteSourcesOfAnyPieceAndHistoriesThatSlide)
{
    // Noise fills the table; noise of four values names entries laid out
    // before each slide of the decoder's history and after it; a long run
    // then pushes the first noise's strings out of the history; that noise
    // again names those entries (built from their prefixes when the table
    // was never cleared).
    struct Case {
        int dataSize;
        bool resetWhenFull;
        int32_t piece;       // bytes the source hands at a time
        int32_t decodeStep;  // characters asked for a call (0: all at once)
    } cases[] = {
        {8, false, 255, 4096}, {8, true, 255, 4096}, {8, false, 1, 0},   {8, false, 4096, 777},
        {2, false, 7, 1000},   {5, true, 100, 1},    {11, false, 255, 0}, {11, true, 3, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.dataSize << " reset " << c.resetWhenFull << " piece "
                                        << c.piece << " step " << c.decodeStep);
        std::vector<uint8_t> in = Noise(40000, c.dataSize, 3);
        const std::vector<uint8_t> fourValues = Noise(300000, 2, 4);
        in.insert(in.end(), fourValues.begin(), fourValues.end());
        in.insert(in.end(), 400000, uint8_t(1));
        in.insert(in.end(), in.begin(), in.begin() + 40000);
        const std::vector<Code> codes = Encode(in, c.dataSize, c.resetWhenFull);
        ByteSource src{Pack(codes), 0, c.piece, 0};
        lzw::LZWData s{};
        ASSERT_EQ(lzw::AllocateLZW(s, true), noErr);
        ASSERT_EQ(lzw::LZWExpandStart(s, c.dataSize, 0, HandBytes, &src), noErr);
        std::vector<uint8_t> out(in.size(), 0xEE);
        const size_t step = c.decodeStep > 0 ? size_t(c.decodeStep) : out.size();
        for (size_t at = 0; at < out.size(); at += step)
            lzw::LZWExpand(s, out.data() + at, int32_t(std::min(step, out.size() - at)));
        EXPECT_EQ(lzw::LZWExpandEnd(s), 0);
        lzw::DeallocateLZW(s);
        EXPECT_TRUE(out == in);
        EXPECT_EQ(src.dryCalls, 0);
    }
}

TEST(LZWDecoder, AByteSourceIsAskedOnlyForBitsItNeeds)
{
    // Without its end code the stream still gives every character, and the
    // source is never found dry; past them it is, once, and zeros follow.
    const std::vector<uint8_t> in = Noise(5000, 8, 5);
    std::vector<Code> codes = Encode(in, 8);
    codes.pop_back();
    for (int32_t piece : {1, 255}) {
        ByteSource src{Pack(codes), 0, piece, 0};
        lzw::LZWData s{};
        ASSERT_EQ(lzw::AllocateLZW(s, true), noErr);
        ASSERT_EQ(lzw::LZWExpandStart(s, 8, 0, HandBytes, &src), noErr);
        std::vector<uint8_t> out(in.size());
        lzw::LZWExpand(s, out.data(), int32_t(out.size()));
        EXPECT_TRUE(out == in) << piece;
        EXPECT_EQ(src.dryCalls, 0) << piece;
        std::vector<uint8_t> more(10, 0xEE);
        lzw::LZWExpand(s, more.data(), 10);
        EXPECT_EQ(more, std::vector<uint8_t>(10, 0)) << piece;
        EXPECT_EQ(src.dryCalls, 1) << piece;
        EXPECT_EQ(lzw::LZWExpandEnd(s), 0);
        lzw::DeallocateLZW(s);
    }
}

TEST(LZWCodec, BadSizesAndMissingTablesAreRefused)
{
    lzw::LZWData s{};
    std::vector<Code> codes;
    EXPECT_EQ(lzw::LZWCompressStart(s, 8, true, 0, Record, &codes), paramErr);  // no tables
    ASSERT_EQ(lzw::AllocateLZW(s, false), noErr);
    for (int size : {0, 1, 12, 16}) EXPECT_EQ(lzw::LZWCompressStart(s, size, true, 0, Record, &codes), paramErr) << size;
    EXPECT_TRUE(codes.empty());
    lzw::DeallocateLZW(s);
    ASSERT_EQ(lzw::AllocateLZW(s, true), noErr);
    CodeSource src;
    for (int size : {1, 12}) EXPECT_EQ(lzw::LZWExpandStart(s, size, 0, Replay, &src), paramErr) << size;
    lzw::DeallocateLZW(s);
    lzw::DeallocateLZW(s);  // twice is harmless
}

TEST(LZWCodec, AllocationFailureLeavesNothing)
{
    for (bool decoder : {false, true}) {
        lzw::LZWData s{};
        ridedu::memory::FailAllocationAfter(1);
        EXPECT_NE(lzw::AllocateLZW(s, decoder), noErr);
        ridedu::memory::FailAllocationAfter(0);
        EXPECT_EQ(s.hashTable, nullptr);
        EXPECT_EQ(s.entries, nullptr);
    }
}

TEST(GIFCodePacker, FullBlocksOf255ThenTheRest)
{
    struct Case {
        int codes;  // 8-bit codes put
        std::vector<int> blockLengths;
    } cases[] = {{0, {}}, {1, {1}}, {255, {255}}, {256, {255, 1}}, {600, {255, 255, 90}}};
    for (const auto &c : cases) {
        std::vector<uint8_t> out;
        lzw::GIFCodePacker p;
        lzw::PackerStart(p, Collect, &out);
        for (int i = 0; i < c.codes; ++i) lzw::PackerPut(p, uint16_t(i & 0xFF), 8);
        lzw::PackerFlush(p);
        std::vector<int> lengths;
        size_t at = 0, data = 0;
        while (at < out.size()) {
            lengths.push_back(out[at]);
            for (int i = 0; i < out[at]; ++i, ++data) EXPECT_EQ(out[at + 1 + size_t(i)], data & 0xFF);
            at += size_t(out[at]) + 1;
        }
        EXPECT_EQ(lengths, c.blockLengths) << c.codes;
    }
    // 12-bit codes leave a half byte: the last block rounds it up.
    std::vector<uint8_t> out;
    lzw::GIFCodePacker p;
    lzw::PackerStart(p, Collect, &out);
    lzw::PackerPut(p, 0xABC, 12);
    lzw::PackerFlush(p);
    EXPECT_EQ(out, (std::vector<uint8_t>{2, 0xBC, 0x0A}));
}

}  // namespace
