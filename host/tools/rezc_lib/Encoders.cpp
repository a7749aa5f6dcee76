/*
 * Chooses how a resource body becomes bytes and provides the helpers that the typed encoders
 * share. EncodeResource sends a body to its type's encoder, or to EncodeFields when the type has
 * no layout or raw output is asked for. A typed encoder first calls ForEachField, which walks the
 * keyword lines and rejects unknown or repeated keywords, and then calls Require to check the
 * keywords it needs. Include lines load bytes through the body's loader, and IncludedBytes trims a
 * leading skip. Errors are thrown through Body::Fail or LineReader::Fail, so encoding stops at the
 * first bad line.
 */
#include "rezc_lib/Encoders.h"

#include <algorithm>

#include "protocol/Types.h"
#include "rezc_lib/ByteWriter.h"
#include "ridedu/files/MacRoman.h"
#include "rezc_lib/RezError.h"

namespace rezc {

// The type's bytes are taken from the most significant down, so the first character printed is the
// top byte. They are converted from Mac Roman for display.
std::string Body::Label() const
{
    std::string code;
    for (int i = 0; i < 4; ++i) code += char(uint8_t(type >> (24 - 8 * i)));
    return "'" + ridedu::text::MacRomanToUtf8(code) + "' " + std::to_string(id);
}

// Errors raised here point at the resource's header line, not at any body line.
void Body::Fail(const std::string &message) const { throw RezError(file, headerLine, message); }

// This switch must list the same types as the switch in EncodeResource; a type listed here but
// missing there would fall through to generic fields.
bool HasTemplate(uint32_t type)
{
    switch (type) {
    case FourCC("DLOG"):
    case FourCC("ALRT"):
    case FourCC("DITL"):
    case FourCC("STR "):
    case FourCC("STR#"):
    case FourCC("MENU"):
    case FourCC("CNTL"):
    case FourCC("CURS"):
    case FourCC("cicn"): return true;
    default: return false;
    }
}

std::vector<uint8_t> EncodeResource(const Body &body, bool raw)
{
    // The raw flag forces generic fields even for a type that has a layout.
    if (raw) return EncodeFields(body);
    switch (body.type) {
    case FourCC("DLOG"): return EncodeDialog(body);
    case FourCC("ALRT"): return EncodeAlert(body);
    case FourCC("DITL"): return EncodeItemList(body);
    case FourCC("STR "): return EncodeString(body);
    case FourCC("STR#"): return EncodeStringList(body);
    case FourCC("MENU"): return EncodeMenu(body);
    case FourCC("CNTL"): return EncodeControl(body);
    case FourCC("CURS"): return EncodeCursor(body);
    case FourCC("cicn"): return EncodeColorIcon(body);
    default: return EncodeFields(body);
    }
}

std::vector<std::string> ForEachField(const Body &body, std::initializer_list<const char *> allowed,
                                      std::initializer_list<const char *> repeatable,
                                      const std::function<void(const std::string &, LineReader &)> &handle)
{
    std::vector<std::string> seen;
    // Runs parallel to seen and holds each keyword's source line number, so a duplicate error can
    // cite the first occurrence.
    std::vector<int> seenAt;
    for (const Line &line : body.lines) {
        LineReader r(line);
        // Each field line must open with a word; a number or string in that place fails here with
        // its description.
        if (!r.PeekIs(TokenKind::word)) r.Fail("expected a field name, found " + Describe(r.Peek()));
        const std::string keyword = r.Word("a field name");
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char *a) { return keyword == a; })) {
            std::string list;
            for (const char *a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
            r.Fail("unknown field '" + keyword + "' in " + body.Label() + " (expected one of: " + list + ")");
        }
        // The find returns the first occurrence, so the duplicate message cites the line where the
        // keyword first appeared.
        const auto previous = std::find(seen.begin(), seen.end(), keyword);
        if (previous != seen.end() &&
            std::none_of(repeatable.begin(), repeatable.end(), [&](const char *a) { return keyword == a; }))
            r.Fail("'" + keyword + "' is given twice (first on line " + std::to_string(seenAt[previous - seen.begin()]) +
                   ")");
        // Every occurrence is recorded, repeatable ones included, so callers can count the entries
        // or test for presence in the returned list.
        seen.push_back(keyword);
        seenAt.push_back(line.number);
        handle(keyword, r);
        // Runs after the handler, so values the handler leaves unread are rejected rather than
        // ignored.
        r.End();
    }
    return seen;
}

// Checks the required keywords in the order given and fails at the first one that is missing.
void Require(const Body &body, const std::vector<std::string> &seen, std::initializer_list<const char *> required)
{
    for (const char *keyword : required)
        if (std::find(seen.begin(), seen.end(), keyword) == seen.end())
            body.Fail(body.Label() + " needs '" + keyword + "'");
}

std::vector<uint8_t> IncludedBytes(const std::vector<uint8_t> &file, bool skipGiven, int64_t skip, uint32_t type,
                                   const LineReader &where)
{
    // Header detection runs only for 'PICT' when no skip was given; EncodeFields includes always
    // count as given.
    if (!skipGiven && type == FourCC("PICT")) {
        // A picture starts with its size and frame (10 bytes), then the
        // version opcode: 0x1101 for version 1, 0x0011 0x02FF for version 2.
        auto pictureAt = [&](size_t at) {
            // Requires at + 14 bytes, so all four bytes the check may read lie inside the file.
            if (file.size() < at + 14) return false;
            const uint8_t *p = file.data() + at + 10;
            return (p[0] == 0x11 && p[1] == 0x01) || (p[0] == 0x00 && p[1] == 0x11 && p[2] == 0x02 && p[3] == 0xFF);
        };
        // Skips 512 only when a picture is found at 512 and none at 0; a file that matches at both
        // offsets keeps skip 0.
        skip = pictureAt(512) && !pictureAt(0) ? 512 : 0;
    }
    // A skip equal to the file size is allowed and yields no bytes; a larger skip fails.
    if (uint64_t(skip) > file.size())
        where.Fail("skip " + std::to_string(skip) + " is past the end of the included file (" +
                   std::to_string(file.size()) + " bytes)");
    return std::vector<uint8_t>(file.begin() + skip, file.end());
}

namespace {

// include "file" [skip N], with the reader after the keyword.
std::vector<uint8_t> ReadInclude(const Body &body, LineReader &r, bool autoSkip)
{
    const std::string name = r.String("a file name");
    bool skipGiven = false;
    int64_t skip = 0;
    if (r.TakeWord("skip")) {
        skipGiven = true;
        skip = r.Ranged(0, INT32_MAX, "skip");
    }
    r.End();
    std::vector<uint8_t> bytes = (*body.load)(name, r.line());
    // A header include passes autoSkip true, so the 'PICT' check runs unless a skip was written. A
    // field include passes false, which disables the check.
    return IncludedBytes(bytes, skipGiven || !autoSkip, skip, body.type, r);
}

}  // namespace

std::vector<uint8_t> IncludeFromHeader(const Body &body, LineReader &r) { return ReadInclude(body, r, true); }

std::vector<uint8_t> EncodeFields(const Body &body)
{
    ByteWriter w;
    for (const Line &line : body.lines) {
        LineReader r(line);
        const std::string kind = r.Word("a field type");
        // A field line needs at least one value and may list any number; each value is appended in
        // order until the line ends.
        auto eachValue = [&](auto &&one) {
            if (r.AtEnd()) r.Fail("'" + kind + "' needs at least one value");
            while (!r.AtEnd()) one();
        };
        if (kind == "int8" || kind == "uint8") {
            // Integer checks the value against the width and signedness, and the cast then keeps
            // the low bytes. For example, int8 -1 and uint8 255 both write 0xFF.
            eachValue([&] { w.U8(uint8_t(r.Integer(8, kind == "int8", kind))); });
        } else if (kind == "int16" || kind == "uint16") {
            eachValue([&] { w.U16(uint16_t(r.Integer(16, kind == "int16", kind))); });
        } else if (kind == "int32" || kind == "uint32") {
            eachValue([&] { w.U32(uint32_t(r.Integer(32, kind == "int32", kind))); });
        } else if (kind == "fixed") {
            eachValue([&] { w.I32(r.Fixed(kind)); });
        } else if (kind == "ostype") {
            eachValue([&] { w.U32(r.Code(kind)); });
        } else if (kind == "rect") {
            eachValue([&] {
                RectValue v = r.Rect("rect");
                w.Rect(v.top, v.left, v.bottom, v.right);
            });
        } else if (kind == "point") {
            eachValue([&] {
                w.I16(r.Int16("point v"));
                w.I16(r.Int16("point h"));
            });
        } else if (kind == "pstring") {
            eachValue([&] { w.PString(r.PString("pstring")); });
        } else if (kind == "cstring") {
            eachValue([&] {
                const std::string s = r.String("cstring");
                // A zero byte inside the string would end it early when the terminated string is
                // read, so it is rejected.
                if (s.find('\0') != std::string::npos) r.Fail("a cstring cannot hold a zero byte");
                w.Raw(s);
                w.U8(0);
            });
        } else if (kind == "string") {
            eachValue([&] { w.Raw(r.String("string")); });
        } else if (kind == "hex") {
            eachValue([&] {
                const std::string text = r.String("hex digits");
                // Pending holds the first digit of a pair until its partner arrives. Spaces and
                // tabs are skipped, so "0A 1b" writes 0x0A and then 0x1B, while "A1B" fails for
                // its odd digit count.
                int pending = -1;
                for (char c : text) {
                    if (c == ' ' || c == '\t') continue;
                    int d = (c >= '0' && c <= '9') ? c - '0'
                            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                     : -1;
                    if (d < 0) r.Fail(std::string("'") + c + "' is not a hex digit");
                    if (pending < 0) {
                        pending = d;
                    } else {
                        w.U8(uint8_t(pending * 16 + d));
                        pending = -1;
                    }
                }
                if (pending >= 0) r.Fail("hex data has an odd number of digits");
            });
        } else if (kind == "include") {
            w.Raw(ReadInclude(body, r, false));
        } else if (kind == "align") {
            // Pads the output so far to a multiple of the given alignment, between 1 and 4096.
            w.PadTo(size_t(r.Ranged(1, 4096, "alignment")));
        } else if (kind == "zeros") {
            // Appends up to 1 << 24 zero bytes; zero is allowed and adds nothing.
            w.Zeros(size_t(r.Ranged(0, 1 << 24, "count")));
        } else {
            r.Fail("unknown field type '" + kind +
                   "' (expected int8, int16, int32, uint8, uint16, uint32, fixed, ostype, rect, point, pstring, "
                   "cstring, string, hex, include, align or zeros)");
        }
        r.End();
    }
    return std::move(w.bytes());
}

}  // namespace rezc
