// Splits resource source text into lines of tokens. A line ends at a newline
// or a ';'; '#' outside quotes starts a comment that runs to the end of the
// line. Strings ("...") and four-character codes ('....') are converted from
// UTF-8 to Mac Roman here, so every later stage sees resource bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rezc {

enum class TokenKind { word, integer, real, string, ostype, comma };

struct Token {
    TokenKind kind = TokenKind::word;
    std::string text;   // word; string bytes (Mac Roman); real and integer as written
    int64_t value = 0;  // integer value; a code's 32-bit value
    bool hex = false;   // integer written as 0x...
    int column = 0;     // 1-based
};

struct Line {
    std::string file;
    int number = 0;
    std::vector<Token> tokens;
};

// Lines with at least one token, in source order. Throws RezError.
std::vector<Line> Tokenize(std::string_view text, const std::string &fileName);

// How a token reads in a message: 'word', "string", 'CODE', 12.
std::string Describe(const Token &token);

}  // namespace rezc
