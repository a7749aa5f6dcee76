/*
 * Tests the protocol headers' small helpers with gtest: the byte order of the endian value types,
 * four-character codes, empty rectangles and 32-bit widths, the name and message of each result
 * code, and selector names per module kind. Each test stands alone and needs no host or module.
 */
#include <gtest/gtest.h>

#include "protocol/Endian.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "protocol/Types.h"

TEST(Endian, ValueTypesStoreTheirOwnByteOrder)
{
    be_int32 b;
    // Assigning stores the bytes most significant first, so 0x01020304 puts 1 at bytes[0] and 4 at
    // bytes[3]; converting back restores the value.
    b = int32_t(0x01020304);
    EXPECT_EQ(b.bytes[0], 1);
    EXPECT_EQ(b.bytes[3], 4);
    EXPECT_EQ(int32_t(b), 0x01020304);
    le_uint16 l;
    // The little-endian type stores the low byte first, so 0xABCD leaves 0xCD at bytes[0].
    l = uint16_t(0xABCD);
    EXPECT_EQ(l.bytes[0], 0xCD);
    EXPECT_EQ(uint16_t(l), 0xABCD);
    be_int16 n;
    // -2 in 16 bits is 0xFFFE, so the high byte 0xFF comes first.
    n = int16_t(-2);
    EXPECT_EQ(n.bytes[0], 0xFF);
    EXPECT_EQ(n.bytes[1], 0xFE);
    EXPECT_EQ(int16_t(n), -2);
}

TEST(Types, FourCharacterCodesAreBigEndianValues)
{
    // The first character lands in the high byte of the value.
    EXPECT_EQ(FourCC("8BIM"), 0x3842494Du);
    EXPECT_EQ(FourCCString(FourCC("PICT")), "PICT");
}

TEST(Types, EmptyRectangles)
{
    EXPECT_TRUE(RectIsEmpty(Rect{0, 0, 0, 0}));
    EXPECT_TRUE(RectIsEmpty(Rect{10, 0, 5, 20}));
    EXPECT_FALSE(RectIsEmpty(Rect{0, 0, 1, 1}));
    // Widths are computed in 32 bits, so nothing wraps near 32767.
    EXPECT_EQ(RectWidth(Rect{0, -32768, 1, 32767}), 65535);
}

TEST(Results, EveryCodeHasANameAndMessage)
{
    struct Case {
        int code;
        const char *name;
    } cases[] = {{0, "resultSuccess"},         {1, "resultCancelled"},
                 {-108, "resultNoMemory"},     {-30100, "resultBadSelector"},
                 {-30101, "resultBadMode"},    {-30900, "resultHostLacking"},
                 {-30500, "resultUnsupported"}, {-30501, "resultUnreadable"},
                 {-30000, "resultBadAcquireSelector"}, {-30200, "resultBadExportSelector"},
                 {-30201, "resultBadExportMode"}, {-128, "resultUserStopped"},
                 {-30601, "resultParserMalformed"}, {-43, "fnfErr"}};
    for (const auto &c : cases) {
        ASSERT_NE(ResultCodeName(c.code), nullptr) << c.code;
        EXPECT_STREQ(ResultCodeName(c.code), c.name);
        EXPECT_NE(ResultCodeMessage(c.code), nullptr);
    }
    // 12345 is not a known code, so its name lookup returns null.
    EXPECT_EQ(ResultCodeName(12345), nullptr);
}

TEST(Selectors, NamesPerKind)
{
    EXPECT_STREQ(SelectorName(ModuleKind::filter, 4), "filterSelectorContinue");
    EXPECT_STREQ(SelectorName(ModuleKind::format, 16), "formatSelectorWriteFinish");
    EXPECT_STREQ(SelectorName(ModuleKind::export_, 4), "exportSelectorPrepare");
    EXPECT_STREQ(SelectorName(ModuleKind::parser, 5), "parserSelectorParseStream");
    // Filter selectors stop at 5, so 6 has no name.
    EXPECT_EQ(SelectorName(ModuleKind::filter, 6), nullptr);
}
