/*
 * Implements LineReader, which walks one lexed line's tokens through a position index and turns
 * them into typed values. Every reader takes its token through Next, which advances the position,
 * checks the token kind and range, and reports problems through Fail. Fail throws a RezError
 * carrying the line's file and number. Callers read values left to right and finish with End,
 * which rejects any leftover token.
 */
#include "rezc_lib/LineReader.h"

#include "rezc_lib/RezError.h"

namespace rezc {

namespace {

// Gives a phrase for a token kind, used only by End's message; a value outside the listed
// enumerators falls through to "a token".
const char *KindName(TokenKind kind)
{
    switch (kind) {
    case TokenKind::word: return "a word";
    case TokenKind::integer: return "an integer";
    case TokenKind::real: return "a number";
    case TokenKind::string: return "a string";
    case TokenKind::ostype: return "a four-character code";
    case TokenKind::comma: return "','";
    }
    return "a token";
}

}  // namespace

void LineReader::Fail(const std::string &message) const { throw RezError(line_.file, line_.number, message); }

// Advances past the token only when it is the given word, so a caller can test for an optional
// keyword and fall back to another reader when it is absent.
bool LineReader::TakeWord(std::string_view word)
{
    if (!PeekWord(word)) return false;
    ++pos_;
    return true;
}

// The returned reference points into the line's token vector, so it stays valid only while the
// Line lives.
const Token &LineReader::Next(const std::string &what)
{
    if (AtEnd()) Fail("expected " + what + " at the end of the line");
    return line_.tokens[pos_++];
}

std::string LineReader::Word(const std::string &what)
{
    const Token &t = Next(what);
    if (t.kind != TokenKind::word) Fail("expected " + what + ", found " + Describe(t));
    return t.text;
}

std::string LineReader::String(const std::string &what)
{
    const Token &t = Next(what);
    if (t.kind != TokenKind::string) Fail("expected " + what + " (a quoted string), found " + Describe(t));
    return t.text;
}

std::string LineReader::PString(const std::string &what)
{
    std::string s = String(what);
    if (s.size() > 255)
        Fail(what + " is " + std::to_string(s.size()) + " bytes long; a length-prefixed string holds at most 255");
    return s;
}

// Hex and decimal are checked differently. A non-negative hex value only has to fit the bit width
// and is then reinterpreted: 0xFFFF at 16 signed bits gives 65535 - 65536 = -1. Decimal, and
// negative hex, must fall in the signed or unsigned range, for example -32768 to 32767 for 16
// signed bits.
int64_t LineReader::Integer(int bits, bool isSigned, const std::string &what)
{
    const Token &t = Next(what);
    // A four-character code is accepted for a 32-bit read; when signed, its unsigned pattern is
    // reinterpreted through int32_t.
    if (t.kind == TokenKind::ostype && bits == 32) return isSigned ? int64_t(int32_t(uint32_t(t.value))) : t.value;
    if (t.kind != TokenKind::integer) Fail("expected " + what + " (an integer), found " + Describe(t));
    const int64_t full = int64_t(1) << bits;
    const int64_t value = t.value;
    if (t.hex && value >= 0) {
        if (value >= full)
            Fail(what + " " + t.text + " does not fit in " + std::to_string(bits) + " bits");
        return isSigned && value >= full / 2 ? value - full : value;
    }
    const int64_t lo = isSigned ? -full / 2 : 0;
    const int64_t hi = isSigned ? full / 2 - 1 : full - 1;
    if (value < lo || value > hi)
        Fail(what + " " + t.text + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return value;
}

// Unlike Integer, hex is not reinterpreted: the token's value itself must lie in [lo, hi].
int64_t LineReader::Ranged(int64_t lo, int64_t hi, const std::string &what)
{
    const Token &t = Next(what);
    if (t.kind != TokenKind::integer) Fail("expected " + what + " (an integer), found " + Describe(t));
    if (t.value < lo || t.value > hi)
        Fail(what + " " + t.text + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return t.value;
}

bool LineReader::Bool(const std::string &what)
{
    const Token &t = Next(what);
    if (t.kind == TokenKind::word && t.text == "true") return true;
    if (t.kind == TokenKind::word && t.text == "false") return false;
    Fail("expected true or false for " + what + ", found " + Describe(t));
}

// Reads four signed 16-bit values in the order top, left, bottom, right, each named in errors, for
// example "bounds right".
RectValue LineReader::Rect(const std::string &what)
{
    RectValue r;
    r.top = Int16(what + " top");
    r.left = Int16(what + " left");
    r.bottom = Int16(what + " bottom");
    r.right = Int16(what + " right");
    return r;
}

int32_t LineReader::Fixed(const std::string &what)
{
    const Token &t = Next(what);
    if (t.kind != TokenKind::integer && t.kind != TokenKind::real)
        Fail("expected " + what + " (a number), found " + Describe(t));
    if (t.kind == TokenKind::integer && t.hex) Fail(what + " must be written in decimal");
    // Exact decimal to 16.16: integer part, then the fraction rounded half
    // away from zero, done in integers so the result never depends on the
    // platform's floating point.
    std::string_view s = t.text;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    // Thirty digits keep 10^30 times 131072 inside the 128-bit numerator used below.
    if (fraction.size() > 30) Fail(what + " has more than 30 decimal places");
    int64_t integer = 0;
    for (char c : whole) {
        integer = integer * 10 + (c - '0');
        // Stops the loop early: anything above 40000 already exceeds the 16.16 range, which also
        // keeps the int64 from overflowing on long digit strings.
        if (integer > 40000) Fail(what + " " + t.text + " is out of the 16.16 range");
    }
    unsigned __int128 numerator = 0, denominator = 1;
    for (char c : fraction) {
        numerator = numerator * 10 + unsigned(c - '0');
        denominator *= 10;
    }
    // Rounds the fraction to the nearest 1/65536 of the magnitude. For "1.5" the numerator is 5
    // and the denominator 10, so (655360 + 10) / 20 = 32768, and the value is 65536 + 32768 =
    // 98304.
    const int64_t fracUnits = int64_t((numerator * 65536 * 2 + denominator) / (denominator * 2));
    int64_t value = integer * 65536 + fracUnits;
    // Negating after rounding makes halves round away from zero for negative numbers as well.
    if (negative) value = -value;
    // "-32768" gives exactly INT32_MIN and passes, while "32768" gives 2147483648 and fails.
    if (value < INT32_MIN || value > INT32_MAX) Fail(what + " " + t.text + " is out of the 16.16 range");
    return int32_t(value);
}

uint32_t LineReader::Code(const std::string &what)
{
    const Token &t = Next(what);
    if (t.kind != TokenKind::ostype) Fail("expected " + what + " (a four-character code like 'TEXT'), found " + Describe(t));
    return uint32_t(t.value);
}

void LineReader::End()
{
    if (!AtEnd()) Fail("unexpected " + Describe(Peek()) + " (" + KindName(Peek().kind) + ") at the end of the line");
}

}  // namespace rezc
