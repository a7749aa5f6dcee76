/*
 * Turns source text into token lines. Tokenize splits the text at newlines and runs one LineLexer
 * per physical line; the lexer moves a cursor through the line and cuts it into logical lines at
 * ';'. Quoted text is converted from UTF-8 to Mac Roman as it is read, while \x escapes go in as
 * raw bytes. Numbers are checked against a bound of 2^40 while their digits are read. Each error
 * throws RezError with the file and the physical line number.
 */
#include "rezc_lib/Lexer.h"

#include "ridedu/files/MacRoman.h"
#include "rezc_lib/RezError.h"

namespace rezc {

namespace {

bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lexes a single physical line. pos_ is the cursor; each token records its 1-based column, taken
// before the token is consumed.
class LineLexer {
public:
    LineLexer(std::string_view text, const std::string &file, int number) : text_(text), file_(file), number_(number)
    {
    }

    // Appends the logical lines of one physical line (split at ';').
    void Run(std::vector<Line> &out)
    {
        // All logical lines cut from one physical line carry that line's number.
        Line current{file_, number_, {}};
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#') {
                // A '#' inside quotes never gets here, because Quoted consumes it as part of the
                // string.
                break;
            } else if (c == ';') {
                ++pos_;
                // Flush drops a line with no tokens, so ";;" or a trailing ';' adds no empty line.
                Flush(current, out);
            } else if (c == ',') {
                current.tokens.push_back(Token{TokenKind::comma, ",", 0, false, Column()});
                ++pos_;
            } else if (c == '"') {
                current.tokens.push_back(Quoted('"'));
            } else if (c == '\'') {
                Token t = Quoted('\'');
                // The length is counted after conversion, in Mac Roman bytes, so a non-ASCII
                // character made of several UTF-8 bytes counts by its converted size.
                if (t.text.size() != 4)
                    Fail("a four-character code must have exactly 4 characters, '" + ridedu::text::MacRomanToUtf8(t.text) + "' has " +
                         std::to_string(t.text.size()));
                t.kind = TokenKind::ostype;
                // Packs the four bytes with the first character in the top byte, matching the byte
                // order Body::Label reads back.
                t.value = (int64_t(uint8_t(t.text[0])) << 24) | (int64_t(uint8_t(t.text[1])) << 16) |
                          (int64_t(uint8_t(t.text[2])) << 8) | int64_t(uint8_t(t.text[3]));
                current.tokens.push_back(t);
            } else if (IsDigit(c) || ((c == '-' || c == '+') && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
                current.tokens.push_back(Number());
            } else if (IsWordStart(c)) {
                const size_t start = pos_;
                while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
                current.tokens.push_back(
                    Token{TokenKind::word, std::string(text_.substr(start, pos_ - start)), 0, false, int(start) + 1});
            } else {
                Fail(std::string("unexpected character '") + c + "'");
            }
        }
        Flush(current, out);
    }

private:
    [[noreturn]] void Fail(const std::string &message) const { throw RezError(file_, number_, message); }
    int Column() const { return int(pos_) + 1; }

    void Flush(Line &current, std::vector<Line> &out)
    {
        if (!current.tokens.empty()) out.push_back(std::move(current));
        current = Line{file_, number_, {}};
    }

    // Plain characters gather as UTF-8 in plain and are converted run by run. A \x byte first
    // flushes the run, so the bytes stay in source order and the raw byte escapes conversion.
    Token Quoted(char quote)
    {
        Token t;
        t.kind = TokenKind::string;
        t.column = Column();
        ++pos_;
        std::string plain;  // UTF-8 run not yet converted
        auto flushPlain = [&] {
            std::string error;
            if (!ridedu::text::AppendUtf8AsMacRoman(plain, t.text, error)) Fail(error);
            plain.clear();
        };
        for (;;) {
            if (pos_ >= text_.size())
                Fail(quote == '"' ? "string has no closing \"" : "four-character code has no closing '");
            const char c = text_[pos_++];
            if (c == quote) break;
            if (c != '\\') {
                plain += c;
                continue;
            }
            if (pos_ >= text_.size()) Fail("a backslash ends the line inside quotes");
            const char e = text_[pos_++];
            char literal = 0;
            switch (e) {
            case '"': literal = '"'; break;
            case '\'': literal = '\''; break;
            case '\\': literal = '\\'; break;
            case 'n': literal = '\n'; break;
            case 'r': literal = '\r'; break;
            case 't': literal = '\t'; break;
            case 'x': {
                const int hi = pos_ < text_.size() ? HexDigit(text_[pos_]) : -1;
                const int lo = pos_ + 1 < text_.size() ? HexDigit(text_[pos_ + 1]) : -1;
                if (hi < 0 || lo < 0) Fail("\\x must be followed by two hex digits");
                pos_ += 2;
                flushPlain();
                t.text += char(uint8_t(hi * 16 + lo));  // a raw Mac Roman byte, not converted
                continue;
            }
            default: Fail(std::string("unknown escape \\") + e);
            }
            plain += literal;
        }
        flushPlain();
        return t;
    }

    // Value holds the signed integer part and text keeps the number as written. For example,
    // "-1.5" gives kind real, value -1 and text "-1.5", and "0x1F" gives 31 with hex set.
    Token Number()
    {
        Token t;
        t.column = Column();
        const size_t start = pos_;
        bool negative = false;
        if (text_[pos_] == '-' || text_[pos_] == '+') negative = text_[pos_++] == '-';
        // The digit loops fail as soon as the magnitude passes 2^40, long before uint64_t could
        // overflow.
        constexpr uint64_t kLimit = uint64_t(1) << 40;
        uint64_t magnitude = 0;
        if (text_[pos_] == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
            pos_ += 2;
            t.hex = true;
            size_t digits = 0;
            while (pos_ < text_.size() && HexDigit(text_[pos_]) >= 0) {
                magnitude = magnitude * 16 + uint64_t(HexDigit(text_[pos_++]));
                if (magnitude > kLimit) Fail("number out of range");
                ++digits;
            }
            if (digits == 0) Fail("0x must be followed by hex digits");
            t.kind = TokenKind::integer;
        } else {
            while (pos_ < text_.size() && IsDigit(text_[pos_])) {
                magnitude = magnitude * 10 + uint64_t(text_[pos_++] - '0');
                if (magnitude > kLimit) Fail("number out of range");
            }
            t.kind = TokenKind::integer;
            if (pos_ < text_.size() && text_[pos_] == '.') {
                ++pos_;
                size_t digits = 0;
                while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_, ++digits;
                if (digits == 0) Fail("a decimal point must be followed by digits");
                t.kind = TokenKind::real;
            }
        }
        // Rejects a letter, digit or '.' right after the number, as in "12ab" or "1.2.3"; the
        // message shows the text up to and including the bad character.
        if (pos_ < text_.size() && (IsWordChar(text_[pos_]) || text_[pos_] == '.'))
            Fail("malformed number '" + std::string(text_.substr(start, pos_ + 1 - start)) + "'");
        t.text = std::string(text_.substr(start, pos_ - start));
        t.value = negative ? -int64_t(magnitude) : int64_t(magnitude);
        return t;
    }

    std::string_view text_;
    const std::string &file_;
    int number_;
    size_t pos_ = 0;
};

}  // namespace

std::vector<Line> Tokenize(std::string_view text, const std::string &fileName)
{
    // A leading UTF-8 byte order mark is dropped so it does not fail as an unexpected character.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Line> lines;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Every physical line is counted, blank ones included, so line numbers match what an
        // editor shows.
        ++number;
        LineLexer(text.substr(start, end - start), fileName, number).Run(lines);
        // A final newline ends the loop without lexing an extra empty line.
        start = end + 1;
    }
    return lines;
}

std::string Describe(const Token &token)
{
    switch (token.kind) {
    case TokenKind::word: return "'" + token.text + "'";
    case TokenKind::string: return "\"" + ridedu::text::MacRomanToUtf8(token.text) + "\"";
    case TokenKind::ostype: return "'" + ridedu::text::MacRomanToUtf8(token.text) + "'";
    case TokenKind::comma: return "','";
    case TokenKind::integer:
    case TokenKind::real: return token.text;
    }
    // Reached only if the kind matches none of the cases above; it falls back to the token's text.
    return token.text;
}

}  // namespace rezc
