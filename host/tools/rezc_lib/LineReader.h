// Reads the values of one source line left to right, with the range checks
// the format promises, and raises errors that name the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rezc_lib/Lexer.h"

namespace rezc {

struct RectValue {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
};

class LineReader {
public:
    explicit LineReader(const Line &line, size_t start = 0) : line_(line), pos_(start) {}

    bool AtEnd() const { return pos_ >= line_.tokens.size(); }
    const Token &Peek() const { return line_.tokens[pos_]; }
    bool PeekIs(TokenKind kind) const { return !AtEnd() && Peek().kind == kind; }
    bool PeekWord(std::string_view word) const { return PeekIs(TokenKind::word) && Peek().text == word; }
    // Consumes the word when it is next.
    bool TakeWord(std::string_view word);

    const Token &Next(const std::string &what);
    std::string Word(const std::string &what);
    // A string's bytes (Mac Roman).
    std::string String(const std::string &what);
    // A string that must fit a length byte.
    std::string PString(const std::string &what);
    // An integer of `bits` bits. Decimal values must fit the signed or unsigned
    // range; hex values give the bit pattern and may use all `bits` bits. A
    // four-character code is taken where 32 bits are read.
    int64_t Integer(int bits, bool isSigned, const std::string &what);
    int16_t Int16(const std::string &what) { return int16_t(Integer(16, true, what)); }
    int32_t Int32(const std::string &what) { return int32_t(Integer(32, true, what)); }
    uint8_t UInt8(const std::string &what) { return uint8_t(Integer(8, false, what)); }
    uint16_t UInt16(const std::string &what) { return uint16_t(Integer(16, false, what)); }
    // An integer within [lo, hi] (decimal or hex).
    int64_t Ranged(int64_t lo, int64_t hi, const std::string &what);
    // true / false.
    bool Bool(const std::string &what);
    // top left bottom right.
    RectValue Rect(const std::string &what);
    // A decimal number as 16.16 fixed point, rounded to nearest.
    int32_t Fixed(const std::string &what);
    // A four-character code.
    uint32_t Code(const std::string &what);

    // Fails when anything is left on the line.
    void End();
    [[noreturn]] void Fail(const std::string &message) const;

    const Line &line() const { return line_; }

private:
    const Line &line_;
    size_t pos_;
};

}  // namespace rezc
