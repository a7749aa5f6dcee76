#include <gtest/gtest.h>

#include <iconv.h>

#include "ridedu/files/MacRoman.h"

// glibc's converter is an independent table. It differs from the maker's
// published mapping in two places: 0xC6 (it gives Greek capital delta, the
// published table the increment sign U+2206) and 0xF0 (a different private
// use code point for the logo).
TEST(MacRomanTest, HighHalfAgreesWithTheSystemConverter)
{
    iconv_t cd = iconv_open("UTF-32BE", "MACINTOSH");
    if (cd == iconv_t(-1)) GTEST_SKIP() << "no MACINTOSH converter in this C library";
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[1] = {char(byte)};
        unsigned char out[4] = {};
        char *inPtr = in, *outPtr = reinterpret_cast<char *>(out);
        size_t inLeft = 1, outLeft = 4;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), size_t(-1)) << byte;
        const uint32_t peer = (uint32_t(out[0]) << 24) | (uint32_t(out[1]) << 16) | (uint32_t(out[2]) << 8) | out[3];
        if (byte == 0xC6) {
            EXPECT_EQ(peer, 0x0394u);
            EXPECT_EQ(ridedu::text::MacRomanToUnicode(uint8_t(byte)), 0x2206u);
        } else if (byte != 0xF0) {
            EXPECT_EQ(ridedu::text::MacRomanToUnicode(uint8_t(byte)), peer) << std::hex << byte;
        }
        // Every byte converts back to itself, and the peer's code point for 0xC6 too.
        EXPECT_EQ(ridedu::text::UnicodeToMacRoman(ridedu::text::MacRomanToUnicode(uint8_t(byte))), byte);
        if (byte != 0xF0) {
            EXPECT_EQ(ridedu::text::UnicodeToMacRoman(peer), byte) << std::hex << byte;
        }
    }
    iconv_close(cd);
}

TEST(MacRomanTest, ConvertsUtf8AndRefusesWhatItCannot)
{
    std::string out, error;
    ASSERT_TRUE(ridedu::text::AppendUtf8AsMacRoman("A\xC3\xA9\xE2\x80\xA2\xEF\xA3\xBF", out, error)) << error;  // A é • logo
    EXPECT_EQ(out, "A\x8E\xA5\xF0");
    EXPECT_EQ(ridedu::text::MacRomanToUtf8(out), "A\xC3\xA9\xE2\x80\xA2\xEF\xA3\xBF");

    const std::pair<const char *, const char *> bad[] = {
        {"\xE4\xB8\xAD", "U+4E2D"},          // a CJK character
        {"\xF0\x9F\x98\x80", "U+1F600"},     // an emoji
        {"\xC5\x81", "U+0141"},              // L with stroke: Central European, not Roman
        {"\xC3", "cut short"},               // truncated sequence
        {"\xC0\x80", "overlong"},            // overlong NUL
        {"\xED\xA0\x80", "out-of-range"},    // a surrogate
        {"\xFF", "invalid UTF-8 byte 0xFF"}, // never valid
        {"\xC3\x28", "continuation"},        // bad continuation
    };
    for (const auto &[text, fragment] : bad) {
        std::string o, e;
        EXPECT_FALSE(ridedu::text::AppendUtf8AsMacRoman(text, o, e)) << fragment;
        EXPECT_NE(e.find(fragment), std::string::npos) << e;
    }
}
