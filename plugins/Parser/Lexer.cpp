// The tokenizer and the operand stack. Tokens are taken in place from the
// line buffer; only strings with escapes and hex data are copied into the
// parse's string buffer.
#include <cstring>

#include "ParserInternal.h"

namespace vfp {

namespace {

bool IsDelimiter(unsigned char c)
{
    return IsWhite(c) || c == '/' || c == '{' || c == '}' || c == '[' || c == ']' || c == '(' || c == ')' ||
           c == '<' || c == '>' || c == '%';
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

BigString TakeRun(BigString &line)
{
    BigString run{line.p, 0};
    while (line.len > 0 && !IsDelimiter(uint8_t(*line.p))) {
        ++line.p;
        --line.len;
        ++run.len;
    }
    return run;
}

// A string in parentheses; line starts after the "(".
int16_t LexString(BigString &line, Token &token, StringBuffer &sb)
{
    int depth = 1;
    bool escapes = false;
    int32_t i = 0;
    for (;; ++i) {
        if (i >= line.len || IsLineEnd(line.p[i])) return tokSyntaxError;  // must close on its line
        char c = line.p[i];
        if (c == '\\') {
            escapes = true;
            ++i;
            if (i >= line.len || IsLineEnd(line.p[i])) return tokSyntaxError;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) break;
        }
    }
    BigString body{line.p, i};
    line.p += i + 1;
    line.len -= i + 1;
    token.kind = tokString;
    if (!escapes) {
        token.text = body.p;
        token.len = body.len;
        return tokString;
    }
    char *out = sb.allocate(body.len);  // the decoded text is never longer
    if (!out) return tokOverflow;
    int32_t n = 0;
    for (int32_t k = 0; k < body.len; ++k) {
        char c = body.p[k];
        if (c != '\\') {
            out[n++] = c;
            continue;
        }
        c = body.p[++k];
        switch (c) {
        case 'n': out[n++] = 10; break;
        case 'r': out[n++] = 13; break;
        case 't': out[n++] = 9; break;
        case 'b': out[n++] = 8; break;
        case 'f': out[n++] = 12; break;
        default:
            if (c >= '0' && c <= '7') {
                int v = c - '0';
                for (int d = 1; d < 3 && k + 1 < body.len && body.p[k + 1] >= '0' && body.p[k + 1] <= '7'; ++d)
                    v = v * 8 + (body.p[++k] - '0');
                out[n++] = char(v & 0xFF);
            } else {
                out[n++] = c;
            }
        }
    }
    sb.used -= body.len - n;  // give back what the escapes saved
    token.text = out;
    token.len = n;
    return tokString;
}

// A run of hex digit pairs, white space (line ends too) allowed anywhere
// between digits; a digit left without its pair waits in hexState.
int16_t LexHexRun(BigString &line, int16_t &hexState, Token &token, StringBuffer &sb)
{
    char *out = sb.base + sb.used;
    int32_t n = 0;
    while (line.len > 0) {
        char c = *line.p;
        int v = HexValue(c);
        if (v < 0 && !IsWhite(uint8_t(c))) break;
        if (v >= 0) {
            if (hexState == 1) {
                hexState = int16_t(2 + v);
            } else {
                if (sb.used + n >= sb.capacity) {
                    sb.overflow = true;
                    return tokOverflow;
                }
                out[n++] = char((hexState - 2) << 4 | v);
                hexState = 1;
            }
        }
        TrimFirst(line);
    }
    sb.used += n;
    token.kind = tokHexRun;
    token.text = out;
    token.len = n;
    return tokHexRun;
}

}  // namespace

int16_t LexOneToken(BigString &line, int16_t &hexState, Token &token, StringBuffer &sb, bool specialComments)
{
    token = Token{};
    SkipWhiteSpace(line);
    if (line.len <= 0) return token.kind = tokEndOfLine;
    char c = *line.p;
    if (hexState) {
        if (c == '>') {
            if (hexState != 1) return token.kind = tokSyntaxError;  // odd hex digits
            TrimFirst(line);
            hexState = 0;
            return token.kind = tokHexClose;
        }
        if (HexValue(c) < 0) return token.kind = tokSyntaxError;
        return token.kind = LexHexRun(line, hexState, token, sb);
    }
    switch (c) {
    case '%':
        if (specialComments && line.len >= 2 && line.p[1] == '_') {
            // "%_" before the end of the setup: the two characters after it
            // are an operator, the rest of the line is dropped. Only what the
            // line holds is taken: at its end, the line end alone.
            int32_t n = line.len - 2 < 2 ? line.len - 2 : 2;
            if (n > 0 && IsLineEnd(line.p[2])) n = 1;
            token.text = line.p + 2;
            token.len = n;
            TrimToEnd(line);
            if (n <= 0) return token.kind = tokComment;
            return token.kind = tokOperator;
        }
        token.text = line.p;
        token.len = line.len;
        TrimToEnd(line);
        return token.kind = tokComment;
    case '(': TrimFirst(line); return token.kind = LexString(line, token, sb);
    case ')': return token.kind = tokSyntaxError;
    case '>': return token.kind = tokSyntaxError;
    case '<': TrimFirst(line); hexState = 1; return token.kind = tokHexOpen;
    case '[': TrimFirst(line); return token.kind = tokArrayOpen;
    case ']': TrimFirst(line); return token.kind = tokArrayClose;
    case '{': TrimFirst(line); return token.kind = tokProcOpen;
    case '}': TrimFirst(line); return token.kind = tokProcClose;
    case '/': {
        TrimFirst(line);
        int16_t kind = tokLiteral;
        if (line.len > 0 && *line.p == '/') {
            TrimFirst(line);
            kind = tokImmediate;
        }
        BigString run = TakeRun(line);
        token.text = run.p;
        token.len = run.len;
        return token.kind = kind;
    }
    default: break;
    }
    BigString run = TakeRun(line);
    token.text = run.p;
    token.len = run.len;
    if (BigStringAsInteger(run, &token.value)) return token.kind = tokInteger;
    if (BigStringAsFixed(run, &token.value)) return token.kind = tokReal;
    return token.kind = tokOperator;
}

Object *OperandStack::push(int16_t kind)
{
    if (poolUsed >= kObjectPoolSize) return nullptr;
    Object *o = &pool[poolUsed++];
    *o = Object{};
    o->kind = kind;
    o->next = top;
    top = o;
    ++depth;
    return o;
}

Object *OperandStack::pop()
{
    Object *o = top;
    if (o) {
        top = o->next;
        --depth;
    }
    return o;
}

}  // namespace vfp
