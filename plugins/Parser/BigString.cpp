// BigString operations and number conversion.
#include "ParserInternal.h"

namespace vfp {

// Moves p and len together, so the view keeps ending where it did; a blank or empty string ends
// with len 0.
void SkipWhiteSpace(BigString &s)
{
    while (s.len > 0 && IsWhite(uint8_t(*s.p))) {
        ++s.p;
        --s.len;
    }
}

void TrimFirst(BigString &s)
{
    if (s.len > 0) {
        ++s.p;
        --s.len;
    }
}

void TrimToEnd(BigString &s)
{
    s.p += s.len;
    s.len = 0;
}

// The word shares s's storage and has len 0 when s holds only blanks; s is left at the blank after
// the word, not past it.
BigString SplitFirstWord(BigString &s)
{
    SkipWhiteSpace(s);
    BigString word{s.p, 0};
    while (s.len > 0 && !IsWhite(uint8_t(*s.p))) {
        ++s.p;
        --s.len;
        ++word.len;
    }
    return word;
}

// An exact byte match: an empty prefix matches anything with rest equal to s, and rest may be
// null.
bool TestPrefix(BigString s, const char *prefix, BigString *rest)
{
    int32_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= s.len || s.p[i] != prefix[i]) return false;
    if (rest) *rest = BigString{s.p + i, s.len - i};
    return true;
}

// Blanks (space, tab) are skipped on both sides before each prefix character and once after the
// last, so the prefix "%%End Setup" matches "%%EndSetup  x" with rest "x".
bool PartialTestPrefix(BigString s, const char *prefix, BigString *rest)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    int32_t i = 0;
    for (const char *q = prefix;; ++q) {
        while (*q && blank(*q)) ++q;
        while (i < s.len && blank(s.p[i])) ++i;
        if (!*q) break;
        if (i >= s.len || s.p[i] != *q) return false;
        ++i;
    }
    if (rest) *rest = BigString{s.p + i, s.len - i};
    return true;
}

bool IsAllWhiteSpace(BigString s)
{
    for (int32_t i = 0; i < s.len; ++i)
        if (!IsWhite(uint8_t(s.p[i]))) return false;
    return true;
}

static int32_t TakeSign(BigString &s, bool &negative)
{
    negative = false;
    if (s.len > 0 && (*s.p == '+' || *s.p == '-')) {
        negative = *s.p == '-';
        TrimFirst(s);
        return 1;
    }
    return 0;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Everything after one optional sign must be digits, so "+", " 1" and "1x" fail. Growth stops once
// v passes 2^32, so a long run cannot overflow the int64 before SatInt.
bool BigStringAsInteger(BigString s, int32_t *value)
{
    bool negative;
    TakeSign(s, negative);
    if (s.len <= 0) return false;
    int64_t v = 0;
    for (int32_t i = 0; i < s.len; ++i) {
        if (!IsDigit(s.p[i])) return false;
        if (v <= int64_t(1) << 32) v = v * 10 + (s.p[i] - '0');
    }
    *value = SatInt(negative ? -v : v);
    return true;
}

// Reads 16.16 fixed point from an optional sign, digits and one point: "5." and ".5" pass, "."
// fails. Integer digits stop adding at 32768 and fraction digits once the mantissa would reach its
// limit, but later digits must still be digits.
bool BigStringAsFixed(BigString s, Fixed *value)
{
    bool negative;
    TakeSign(s, negative);
    int32_t i = 0, intDigits = 0, fracDigitsSeen = 0;
    int64_t intPart = 0;
    for (; i < s.len && IsDigit(s.p[i]); ++i, ++intDigits)
        if (intPart < 32768) intPart = intPart * 10 + (s.p[i] - '0');
    int64_t mantissa = intPart;
    int32_t scale = 0;  // fraction digits taken
    bool hasPoint = false;
    if (i < s.len && s.p[i] == '.') {
        hasPoint = true;
        ++i;
        bool taking = true;
        for (; i < s.len && IsDigit(s.p[i]); ++i, ++fracDigitsSeen) {
            if (!taking) continue;
            int64_t next = mantissa * 10 + (s.p[i] - '0');
            if (next >= 0x0CCCCCCB) {
                taking = false;
                continue;
            }
            mantissa = next;
            ++scale;
        }
    }
    if (i != s.len || intDigits + fracDigitsSeen == 0) return false;
    int64_t v;
    if (intPart >= 32768) {
        v = INT64_MAX;
    } else if (!hasPoint || scale == 0) {
        v = intPart * 65536;
    } else if (scale > 15) {
        v = 0;  // below 2^-16 / 2 whatever the mantissa
    } else {
        int64_t pow = 1;
        for (int32_t k = 0; k < scale; ++k) pow *= 10;
        // Rounded division by 10^scale: "1.5" gives mantissa 15 and scale 1, so (1966080 + 10) /
        // 20 = 98304, which is 1.5 in 16.16.
        v = (mantissa * 65536 * 2 + pow) / (2 * pow);  // halves away from zero
    }
    // A magnitude that is too large, including an integer part of 32768 or more, saturates to
    // INT32_MAX, or to INT32_MIN with a minus sign.
    if (v > INT32_MAX) v = negative ? int64_t(INT32_MIN) : int64_t(INT32_MAX);
    else if (negative) v = -v;
    *value = Fixed(v);
    return true;
}

}  // namespace vfp
