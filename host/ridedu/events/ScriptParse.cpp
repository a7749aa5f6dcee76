// Reading scripts: splitting into steps, words and quoted texts, and the
// arguments of each step.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ridedu/files/MacRoman.h"
#include "ridedu/events/Script.h"

namespace ridedu::script {

namespace {

// Turns script text into a list of parsed steps and locates each step in its source by file and
// line. Split cuts the text into raw steps at semicolons and line ends outside quotes, dropping
// '#' comments and keeping escapes as written. Tokenize then breaks each step into words and
// quoted texts, decoding the escapes. ParseStep picks the step kind from the first word and checks
// its arguments. ParseScript and LoadScriptFile stop at the first bad step and report why;
// KeyCodeForChar gives the key code that typed characters are posted with.
struct Token {
    std::string text;
    bool quoted = false;
    size_t start = 0;  // offset in the step's source
};

struct RawStep {
    std::string text;
    int line = 0;
};

std::string Trim(const std::string &s)
{
    // Only blanks, tabs and carriage returns are trimmed, so a step from a file with CRLF line
    // ends loses its trailing '\r'; an all-blank string gives an empty result.
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits at ';' and line ends outside quotes and drops comments.
bool Split(std::string_view text, std::vector<RawStep> &out, std::string &error, const std::string &origin)
{
    // stepLine is the line of a step's first kept character, so a step that follows a ';' on the
    // same line reports that line.
    std::string current;
    int line = 1, stepLine = 1;
    bool quoted = false, comment = false;
    // Steps that are empty after trimming are dropped, so ";;" or a line holding only a comment
    // adds nothing and every kept step has non-blank text.
    auto flush = [&] {
        std::string t = Trim(current);
        if (!t.empty()) out.push_back({t, stepLine});
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            // Quoted texts cannot span lines, so a newline inside quotes is an error rather than a
            // step break.
            if (quoted) {
                error = origin + " line " + std::to_string(line) + ": a quoted text runs past the end of the line";
                return false;
            }
            // A comment runs only to the end of its line.
            comment = false;
            flush();
            ++line;
            stepLine = line;
            continue;
        }
        if (comment) continue;
        if (quoted) {
            current += c;
            // A backslash and the character after it are copied together, so an escaped quote does
            // not end the quoted text; Tokenize decodes the pair later.
            if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') current += text[++i];
            else if (c == '"') quoted = false;
            continue;
        }
        // The opening quote is kept in the step text, because Tokenize needs it to see where the
        // quoted token starts.
        if (c == '"') quoted = true;
        if (c == '#') {
            comment = true;
            continue;
        }
        if (c == ';') {
            flush();
            stepLine = line;
            continue;
        }
        // Leading blanks are skipped, which keeps stepLine on the line where the step's real text
        // begins.
        if (current.empty() && (c == ' ' || c == '\t')) continue;
        if (current.empty()) stepLine = line;
        current += c;
    }
    // Only reached when the text ends inside quotes without a final newline; a newline would
    // already have reported the error.
    if (quoted) {
        error = origin + " line " + std::to_string(line) + ": a quoted text is not closed";
        return false;
    }
    flush();
    return true;
}

// Tokens are separated by blanks or tabs. Each token records its offset in the step, so RestText
// can return the rest of the step exactly as written.
bool Tokenize(const std::string &s, std::vector<Token> &out, std::string &error)
{
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            continue;
        }
        Token t;
        t.start = i;
        if (s[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    const char e = s[i + 1];
                    if (e != '"' && e != '\\') {
                        error = std::string("unknown escape \\") + e + " in a quoted text";
                        return false;
                    }
                    t.text += e;
                    i += 2;
                } else if (s[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    t.text += s[i++];
                }
            }
            if (!closed) {
                error = "a quoted text is not closed";
                return false;
            }
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t') t.text += s[i++];
        }
        out.push_back(std::move(t));
    }
    return true;
}

bool Integer(const std::string &text, int64_t min, int64_t max, int64_t &value)
{
    // strtoll on an empty string consumes nothing and would leave end pointing at the terminator,
    // so "" is rejected here first.
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Trailing characters, overflow and values outside [min, max] are all rejected; value is left
    // untouched on failure.
    if (*end != '\0' || errno == ERANGE || v < min || v > max) return false;
    value = v;
    return true;
}

bool PointArg(const std::string &text, Point &p)
{
    // Only the first comma splits the text, so "1,2,3" fails because "2,3" is not an integer.
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    int64_t x, y;
    if (!Integer(text.substr(0, comma), -32768, 32767, x) || !Integer(text.substr(comma + 1), -32768, 32767, y))
        return false;
    // Point takes the vertical coordinate first, so "10,20" gives v 20 and h 10.
    p = Point{int16_t(y), int16_t(x)};
    return true;
}

bool Modifier(const std::string &word, Step &step)
{
    // Words may repeat; each one only ORs its bit again. "space" sets the space flag instead of a
    // modifier bit.
    if (word == "shift") step.modifiers |= shiftKey;
    else if (word == "option" || word == "opt" || word == "alt") step.modifiers |= optionKey;
    else if (word == "command" || word == "cmd") step.modifiers |= cmdKey;
    else if (word == "control" || word == "ctrl") step.modifiers |= controlKey;
    else if (word == "space") step.space = true;
    else return false;
    return true;
}

struct KeyName {
    const char *name;
    uint8_t charCode, keyCode;
    uint16_t modifiers;
};

// Every name in the table is distinct, so the lookup in ParseStep finds at most one entry. The
// entry's modifiers replace the step's modifiers before the words after the key name are added.
constexpr KeyName kKeys[] = {
    {"return", kReturnCharCode, 0x24, 0},
    {"enter", kEnterCharCode, 0x4C, 0},
    {"escape", kEscapeCharCode, 0x35, 0},
    {"esc", kEscapeCharCode, 0x35, 0},
    {"tab", kTabCharCode, 0x30, 0},
    {"left", kLeftArrowCharCode, 0x7B, 0},
    {"right", kRightArrowCharCode, 0x7C, 0},
    {"up", kUpArrowCharCode, 0x7E, 0},
    {"down", kDownArrowCharCode, 0x7D, 0},
    {"delete", kBackspaceCharCode, 0x33, 0},
    {"backspace", kBackspaceCharCode, 0x33, 0},
    {"forward-delete", kDeleteCharCode, 0x75, 0},
    {"space", kSpaceCharCode, kSpaceKeyCode, 0},
    {"cmd-period", '.', 0x2F, cmdKey},
};

bool ToMacRoman(const std::string &utf8, std::string &out, std::string &error)
{
    // The output is cleared first, because AppendUtf8AsMacRoman appends to it.
    out.clear();
    return text::AppendUtf8AsMacRoman(utf8, out, error);
}

// The text after the first `skip` words: the quoted token when it is the
// only one left, else the rest of the step as written.
bool RestText(const std::string &source, const std::vector<Token> &tokens, size_t skip, std::string &text)
{
    if (tokens.size() <= skip) {
        text.clear();
        return false;
    }
    // Example with skip 2: for type 3 "a b" the result is a b; for type 3 "a" b it is "a" b with
    // the quotes kept, and for type 3 hello world it is hello world.
    if (tokens.size() == skip + 1 && tokens[skip].quoted) {
        text = tokens[skip].text;
        return true;
    }
    text = Trim(source.substr(tokens[skip].start));
    return true;
}

bool ParseStep(const RawStep &raw, Step &step, std::string &why)
{
    // Split keeps only non-blank trimmed text, so a successful Tokenize yields at least one token
    // and t[0] exists.
    step.source = raw.text;
    step.line = raw.line;
    std::vector<Token> t;
    if (!Tokenize(raw.text, t, why)) return false;
    // A quoted first word never matches a verb and ends in the unknown-step error.
    const std::string verb = t[0].quoted ? std::string() : t[0].text;
    int64_t v = 0;
    auto itemArg = [&](size_t i) {
        if (i >= t.size() || !Integer(t[i].text, 1, 32767, v)) {
            why = "expected an item number";
            return false;
        }
        step.item = int16_t(v);
        return true;
    };
    auto modifiersFrom = [&](size_t i) {
        for (; i < t.size(); ++i)
            if (t[i].quoted || !Modifier(t[i].text, step)) {
                why = "unknown modifier '" + t[i].text + "' (shift, option, command, control or space)";
                return false;
            }
        return true;
    };
    // A word that is not a number names a widget of a module's shell.
    auto widgetArg = [&](size_t i) {
        if (i >= t.size()) return false;
        if (!t[i].quoted && Integer(t[i].text, -32768, 32767, v)) return false;
        step.name = t[i].text;
        return !step.name.empty();
    };
    // The widget forms are tried before the item forms with the same verb; when widgetArg refuses,
    // the code falls through to them.
    if (verb == "type" && widgetArg(1)) {
        step.kind = StepKind::typeWidget;
        // The text for a widget stays in UTF-8; only the text typed into a dialog item is
        // converted to Mac Roman.
        if (!RestText(raw.text, t, 2, step.text)) {
            why = "expected the text for '" + step.name + "' (\"\" for none)";
            return false;
        }
        return true;
    }
    if (verb == "choose" && widgetArg(1)) {
        step.kind = StepKind::chooseWidget;
        if (!RestText(raw.text, t, 2, step.text) || step.text.empty()) {
            why = "expected the item of '" + step.name + "' to choose";
            return false;
        }
        return true;
    }
    // An argument with a comma is left for the X,Y form further down.
    if (verb == "click" && t.size() >= 2 && t[1].text.find(',') == std::string::npos && widgetArg(1)) {
        step.kind = StepKind::clickWidget;
        if (t.size() > 2) {
            why = "a click on the widget '" + step.name + "' takes no modifiers (quote a name with blanks)";
            return false;
        }
        return true;
    }
    if (verb == "close") {
        step.kind = StepKind::close;
        if (t.size() != 1) {
            why = "takes no arguments";
            return false;
        }
        return true;
    }
    if (verb == "type") {
        step.kind = StepKind::type;
        if (!itemArg(1)) return false;
        std::string text;
        if (!RestText(raw.text, t, 2, text)) {
            why = "expected the text to type (\"\" for none)";
            return false;
        }
        // The length limit is checked after conversion, so it counts Mac Roman bytes rather than
        // UTF-8 bytes.
        if (!ToMacRoman(text, step.text, why)) return false;
        if (step.text.size() > 255) {
            why = "the text is longer than 255 characters";
            return false;
        }
        return true;
    }
    if (verb == "click") {
        if (t.size() < 2) {
            why = "expected an item number or X,Y";
            return false;
        }
        if (t[1].text.find(',') != std::string::npos) {
            step.kind = StepKind::clickPoint;
            if (!PointArg(t[1].text, step.from)) {
                why = "expected X,Y, not '" + t[1].text + "'";
                return false;
            }
        } else {
            step.kind = StepKind::clickItem;
            if (!itemArg(1)) return false;
        }
        return modifiersFrom(2);
    }
    if (verb == "drag") {
        step.kind = StepKind::drag;
        if (t.size() < 3 || !PointArg(t[1].text, step.from) || !PointArg(t[2].text, step.to)) {
            why = "expected X1,Y1 X2,Y2";
            return false;
        }
        // Without a count a drag moves in 8 steps.
        step.count = 8;
        size_t i = 3;
        // A word that looks like a number but fails the range check is an error; any other word
        // after the two points is taken as a modifier.
        if (i < t.size() && Integer(t[i].text, 0, 10000, v)) {
            step.count = int32_t(v);
            ++i;
        } else if (i < t.size() && !t[i].text.empty() && (std::isdigit(uint8_t(t[i].text[0])) || t[i].text[0] == '-')) {
            why = "the number of steps must be 0 to 10000";
            return false;
        }
        return modifiersFrom(i);
    }
    if (verb == "key") {
        step.kind = StepKind::key;
        if (t.size() < 2) {
            why = "expected a key name or a character";
            return false;
        }
        const std::string &name = t[1].text;
        bool found = false;
        // A quoted word is never looked up as a key name, so "tab" types the letters rather than
        // the tab key.
        if (!t[1].quoted)
            for (const KeyName &k : kKeys)
                if (name == k.name) {
                    step.charCode = k.charCode;
                    step.keyCode = k.keyCode;
                    step.modifiers = k.modifiers;
                    found = true;
                }
        if (!found) {
            std::string mac;
            if (!ToMacRoman(name, mac, why)) return false;
            // Only text that converts to exactly one Mac Roman byte can be a key.
            if (mac.size() != 1) {
                why = "unknown key '" + name + "'";
                return false;
            }
            step.charCode = uint8_t(mac[0]);
            step.keyCode = KeyCodeForChar(step.charCode);
            // Upper-case letters add shift to what the word list supplies.
            if (step.charCode >= 'A' && step.charCode <= 'Z') step.modifiers |= shiftKey;
        }
        return modifiersFrom(2);
    }
    if (verb == "choose") {
        step.kind = StepKind::choose;
        if (!itemArg(1)) return false;
        // The entry number has to be the last token; nothing may follow it.
        if (t.size() != 3 || !Integer(t[2].text, 1, 32767, v)) {
            why = "expected the entry number (1 for the first)";
            return false;
        }
        step.count = int32_t(v);
        return true;
    }
    if (verb == "idle") {
        step.kind = StepKind::idle;
        if (t.size() != 2 || !Integer(t[1].text, 0, 1000000, v)) {
            why = "expected a number of null events (0 to 1000000)";
            return false;
        }
        step.count = int32_t(v);
        return true;
    }
    if (verb == "file") {
        step.kind = StepKind::file;
        if (!RestText(raw.text, t, 1, step.text) || step.text.empty()) {
            why = "expected a path";
            return false;
        }
        return true;
    }
    if (verb == "color" || verb == "colour") {
        step.kind = StepKind::color;
        std::vector<int64_t> c;
        if (t.size() == 2) {
            std::stringstream ss(t[1].text);
            std::string part;
            while (std::getline(ss, part, ',')) {
                // Parsing stops at the first bad part; the count check below then rejects the
                // step. "1,2,3,4" fails too, because it gives four values.
                if (!Integer(part, 0, 255, v)) break;
                c.push_back(v);
            }
        }
        if (c.size() != 3) {
            why = "expected R,G,B with each 0 to 255";
            return false;
        }
        // Multiplying by 257 spreads 0–255 over the full 16-bit range: 255 becomes 65535 and 0
        // stays 0.
        step.color = RGBColor{uint16_t(c[0] * 257), uint16_t(c[1] * 257), uint16_t(c[2] * 257)};
        return true;
    }
    if (verb == "snapshot") {
        step.kind = StepKind::snapshot;
        if (t.size() < 2 || t.size() > 3 || (t.size() == 3 && t[2].text != "screen")) {
            why = "expected FILE, or FILE screen";
            return false;
        }
        // The file name is the decoded token, so a path with blanks must be quoted.
        step.text = t[1].text;
        step.screen = t.size() == 3;
        return true;
    }
    if (verb == "ok" || verb == "cancel") {
        step.kind = verb == "ok" ? StepKind::ok : StepKind::cancel;
        // ok presses item 1 and cancel presses item 2 of the front dialog.
        step.item = verb == "ok" ? 1 : 2;
        if (t.size() != 1) {
            why = "takes no arguments";
            return false;
        }
        return true;
    }
    why = "unknown step '" + (t[0].quoted ? "\"" + t[0].text + "\"" : verb) +
          "' (type, click, drag, key, choose, idle, file, color, snapshot, ok, cancel, close)";
    return false;
}

}  // namespace

bool IsShellStep(StepKind kind)
{
    // These kinds act on a module's shell and run from the Xt timer, not from the Event Manager's
    // pump.
    return kind == StepKind::typeWidget || kind == StepKind::clickWidget || kind == StepKind::chooseWidget ||
           kind == StepKind::close;
}

std::string StepName(const Step &step, const std::string &origin)
{
    // The location prefix appears only when both a line and an origin are known, so a script with
    // an empty origin reports just the step number.
    std::string where = step.line > 0 && !origin.empty() ? origin + " line " + std::to_string(step.line) + ", " : "";
    return where + "script step " + std::to_string(step.number) + " '" + step.source + "'";
}

bool ParseScript(std::string_view text, const std::string &origin, std::vector<Step> &steps, std::string &error)
{
    std::vector<RawStep> raw;
    // Split needs a name for its errors, so an empty origin becomes "the script" there, while
    // StepName below still gets the empty origin.
    if (!Split(text, raw, error, origin.empty() ? "the script" : origin)) return false;
    steps.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        Step step;
        // Steps are numbered from 1 in the order Split produced them, after empty ones are
        // dropped.
        step.number = int(i + 1);
        std::string why;
        if (!ParseStep(raw[i], step, why)) {
            // The source and line are set again so the error can name the step that failed.
            step.source = raw[i].text;
            step.line = raw[i].line;
            error = StepName(step, origin) + ": " + why;
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

bool LoadScriptFile(const std::string &path, std::vector<Step> &steps, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the script '" + path + "'";
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // Scripts over 1 << 24 bytes (16777216) are refused before parsing.
    if (text.size() > (1u << 24)) {
        error = "the script '" + path + "' is too large";
        return false;
    }
    // The path is the origin, so parse errors name the file and line.
    return ParseScript(text, path, steps, error);
}

uint8_t KeyCodeForChar(uint8_t ch)
{
    // Each row lists characters in key-code order from its start value, so a character's key code
    // is its row start plus its index in the row. Example: 'S' becomes 's', found at index 1 of
    // the first row, giving 0 + 1 = 1.
    static const char *const kRows[] = {"asdfhgzxcv", "bqweryt123465=97-80]ou[ip", "lj'k;\\,/nm."};
    static const uint8_t kStarts[] = {0x00, 0x0B, 0x25};
    static const char kShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
    static const char kBase[] = "1234567890-=[]\\;',./`";
    if (ch >= 'A' && ch <= 'Z') ch = uint8_t(ch - 'A' + 'a');
    // kShifted and kBase pair up by position, so a shifted symbol is first turned into its
    // unshifted character. Example: '~' becomes '`', which no row holds, so the check further down
    // returns 0x32.
    for (size_t i = 0; kShifted[i]; ++i)
        if (ch == uint8_t(kShifted[i])) ch = uint8_t(kBase[i]);
    for (size_t r = 0; r < 3; ++r)
        for (size_t i = 0; kRows[r][i]; ++i)
            if (uint8_t(kRows[r][i]) == ch) return uint8_t(kStarts[r] + i);
    if (ch == ' ') return kSpaceKeyCode;
    if (ch == '`') return 0x32;
    // 0xFF is returned for any character the tables do not hold.
    return 0xFF;
}

}  // namespace ridedu::script
