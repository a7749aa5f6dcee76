// Mac Roman, the 8-bit character set of resource strings: ASCII in the low
// half, accented letters, typographic marks and symbols in the high half.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ridedu::text {

// Unicode code point of a Mac Roman byte.
uint32_t MacRomanToUnicode(uint8_t byte);

// Mac Roman byte of a code point; -1 when it has none.
int UnicodeToMacRoman(uint32_t codePoint);

// Mac Roman bytes as UTF-8, for messages.
std::string MacRomanToUtf8(std::string_view macRoman);

// Converts UTF-8 text to Mac Roman, appending to `out`. On invalid UTF-8 or a
// character without a Mac Roman equivalent returns false and sets `error`
// (naming the character as U+XXXX).
bool AppendUtf8AsMacRoman(std::string_view utf8, std::string &out, std::string &error);

}  // namespace ridedu::text
