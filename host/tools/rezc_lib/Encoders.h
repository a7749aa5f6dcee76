// Turns the body of one resource (its source lines between the header and
// "end") into the resource's bytes, following the classic published layout
// of each known type, or the generic typed fields for any other type.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "rezc_lib/Lexer.h"
#include "rezc_lib/LineReader.h"

namespace rezc {

// Reads a file named in the source ("include"), relative to the source's
// folder or a search folder; raises an error at `line` when it cannot.
using FileLoader = std::function<std::vector<uint8_t>(const std::string &name, const Line &line)>;

struct Body {
    std::string file;
    int headerLine = 0;
    uint32_t type = 0;
    int16_t id = 0;
    std::vector<Line> lines;
    const FileLoader *load = nullptr;

    // "'DLOG' 128", for messages.
    std::string Label() const;
    [[noreturn]] void Fail(const std::string &message) const;
};

// Whether the type has a built-in layout (otherwise its body is generic fields).
bool HasTemplate(uint32_t type);
// Encodes with the type's layout, or as generic fields when it has none or
// `raw` is set.
std::vector<uint8_t> EncodeResource(const Body &body, bool raw);

std::vector<uint8_t> EncodeDialog(const Body &body);      // 'DLOG'
std::vector<uint8_t> EncodeAlert(const Body &body);       // 'ALRT'
std::vector<uint8_t> EncodeItemList(const Body &body);    // 'DITL'
std::vector<uint8_t> EncodeString(const Body &body);      // 'STR '
std::vector<uint8_t> EncodeStringList(const Body &body);  // 'STR#'
std::vector<uint8_t> EncodeMenu(const Body &body);        // 'MENU'
std::vector<uint8_t> EncodeControl(const Body &body);     // 'CNTL'
std::vector<uint8_t> EncodeCursor(const Body &body);      // 'CURS'
std::vector<uint8_t> EncodeColorIcon(const Body &body);   // 'cicn'
std::vector<uint8_t> EncodeFields(const Body &body);      // generic typed fields

// The bytes of an included file after `skip` bytes. For 'PICT' with no
// explicit skip, a 512-byte picture-file header is dropped when the picture
// starts at 512 and not at 0.
std::vector<uint8_t> IncludedBytes(const std::vector<uint8_t> &file, bool skipGiven, int64_t skip, uint32_t type,
                                   const LineReader &where);

// Reads `"file" [skip N]` after a header's include keyword (with the 'PICT'
// header detection above).
std::vector<uint8_t> IncludeFromHeader(const Body &body, LineReader &r);

// Walks body lines of the form "keyword values...": each keyword must be in
// `allowed`, and (unless in `repeatable`) appear at most once. `handle` reads
// the values and must consume the whole line. Returns the keywords seen.
std::vector<std::string> ForEachField(const Body &body, std::initializer_list<const char *> allowed,
                                      std::initializer_list<const char *> repeatable,
                                      const std::function<void(const std::string &, LineReader &)> &handle);
// Fails naming the resource when a required keyword was not given.
void Require(const Body &body, const std::vector<std::string> &seen, std::initializer_list<const char *> required);

}  // namespace rezc
