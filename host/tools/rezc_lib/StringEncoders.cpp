// 'STR ' (one length-prefixed string) and 'STR#' (a count, then strings).
#include "rezc_lib/ByteWriter.h"
#include "rezc_lib/Encoders.h"

namespace rezc {

std::vector<uint8_t> EncodeString(const Body &body)
{
    // Requires exactly one line, and End rejects anything after the single string.
    if (body.lines.size() != 1) body.Fail(body.Label() + " needs exactly one line holding its string");
    LineReader r(body.lines.front());
    ByteWriter w;
    w.PString(r.PString("the string"));
    r.End();
    return std::move(w.bytes());
}

std::vector<uint8_t> EncodeStringList(const Body &body)
{
    ByteWriter strings;
    int count = 0;
    for (const Line &line : body.lines) {
        LineReader r(line);
        // The do-while makes each line hold at least one string, with any number after it on the
        // same line.
        do {
            strings.PString(r.PString("string " + std::to_string(count + 1)));
            // The count is checked after it is incremented, so the 32768th string fails.
            if (++count > 0x7FFF) r.Fail("a string list holds at most 32767 strings");
        } while (!r.AtEnd());
    }
    // The strings are gathered in a separate writer because their count has to be written before
    // them.
    ByteWriter w;
    w.U16(uint16_t(count));
    w.Raw(strings.bytes());
    return std::move(w.bytes());
}

}  // namespace rezc
