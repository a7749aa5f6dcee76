/*
 * Converts text between Mac Roman bytes and Unicode, using one table for bytes 0x80..0xFF, while
 * bytes below 0x80 map to the same code point. MacRomanToUnicode and UnicodeToMacRoman map single
 * characters through that table. MacRomanToUtf8 and AppendUtf8AsMacRoman apply them to whole
 * strings, encoding to UTF-8 or decoding and validating UTF-8 first.
 */
#include "ridedu/files/MacRoman.h"

#include <cstdio>

namespace ridedu::text {

namespace {

// Code points of bytes 0x80..0xFF. 0xDB is the euro sign (it was the generic
// currency sign in early versions), 0xF0 the maker's logo in the private use
// area.
constexpr uint16_t kHighHalf[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

std::string CodePointName(uint32_t cp)
{
    char buffer[16];
    // At least four hex digits, more when needed, so 0x1F600 gives "U+1F600"; 16 bytes hold the
    // longest 32-bit value.
    std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(cp));
    return buffer;
}

}  // namespace

// Every byte has a code point, so this never fails.
uint32_t MacRomanToUnicode(uint8_t byte) { return byte < 0x80 ? byte : kHighHalf[byte - 0x80]; }

int UnicodeToMacRoman(uint32_t cp)
{
    if (cp < 0x80) return int(cp);
    // A linear search over the 128 entries; the first matching index wins.
    for (int i = 0; i < 128; ++i)
        if (kHighHalf[i] == cp) return 0x80 + i;
    // Look-alikes that text editors produce for two of the symbols.
    if (cp == 0x0394) return 0xC6;  // Greek capital delta for the increment sign
    if (cp == 0x2126) return 0xBD;  // ohm sign for the Greek capital omega
    // -1 marks a code point with no byte, which AppendUtf8AsMacRoman reports as an error.
    return -1;
}

std::string MacRomanToUtf8(std::string_view macRoman)
{
    std::string out;
    for (char c : macRoman) {
        const uint32_t cp = MacRomanToUnicode(uint8_t(c));
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            // Every table value is below 0x10000, so no four-byte form is needed. For example 0xE9
            // becomes 0xC3 0xA9, and 0x2020 becomes 0xE2 0x80 0xA0.
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Bytes are appended character by character, so on failure `out` already holds everything before
// the offending character and `error` says why.
bool AppendUtf8AsMacRoman(std::string_view utf8, std::string &out, std::string &error)
{
    size_t i = 0;
    while (i < utf8.size()) {
        const uint8_t lead = uint8_t(utf8[i]);
        uint32_t cp;
        size_t length;
        if (lead < 0x80) {
            cp = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            length = 4;
        } else {
            error = "invalid UTF-8 byte 0x" + std::string(1, "0123456789ABCDEF"[lead >> 4]) +
                    std::string(1, "0123456789ABCDEF"[lead & 15]);
            return false;
        }
        if (i + length > utf8.size()) {
            error = "invalid UTF-8: a character is cut short";
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const uint8_t c = uint8_t(utf8[i + k]);
            if ((c & 0xC0) != 0x80) {
                error = "invalid UTF-8: bad continuation byte";
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by sequence length. C0 80 decodes to 0, below the two-byte minimum 0x80, and is
        // rejected as overlong; surrogates are rejected too.
        static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            error = "invalid UTF-8: overlong or out-of-range sequence";
            return false;
        }
        // Four-byte characters decode to 0x10000 or above, which no table entry or look-alike
        // matches, so they always end here with an error.
        const int byte = UnicodeToMacRoman(cp);
        if (byte < 0) {
            error = "character " + CodePointName(cp) + " has no Mac Roman equivalent";
            return false;
        }
        out += char(uint8_t(byte));
        i += length;
    }
    return true;
}

}  // namespace ridedu::text
