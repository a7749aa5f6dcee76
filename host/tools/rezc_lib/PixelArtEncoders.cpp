// 'CURS' and 'cicn': images drawn in the source as rows of characters.
#include <algorithm>
#include <map>

#include "rezc_lib/ByteWriter.h"
#include "rezc_lib/Encoders.h"
#include "rezc_lib/RezError.h"

namespace rezc {

namespace {

struct Row {
    std::string text;
    const Line *line;
};

// Rows of '#' (set) and '.' (clear), packed most significant bit first into
// rows of `rowBytes` bytes.
void PackBits(const std::vector<Row> &rows, size_t rowBytes, ByteWriter &w)
{
    for (const Row &row : rows) {
        std::vector<uint8_t> packed(rowBytes, 0);
        for (size_t x = 0; x < row.text.size(); ++x) {
            const char c = row.text[x];
            if (c == '#') packed[x / 8] = uint8_t(packed[x / 8] | (0x80 >> (x % 8)));
            else if (c != '.')
                throw RezError(row.line->file, row.line->number,
                               std::string("'") + c + "' in a bit row: use '#' for set and '.' for clear");
        }
        w.Raw(packed);
    }
}

void CheckShape(const Body &body, const std::vector<Row> &rows, const std::string &section, size_t width,
                size_t height)
{
    if (rows.size() != height)
        body.Fail("'" + section + "' of " + body.Label() + " has " + std::to_string(rows.size()) + " rows; it needs " +
                  std::to_string(height));
    for (const Row &row : rows)
        if (row.text.size() != width)
            throw RezError(row.line->file, row.line->number,
                           "a row of '" + section + "' has " + std::to_string(row.text.size()) + " characters; it needs " +
                               std::to_string(width));
}

// Splits a body into named sections of rows. A string line belongs to the
// section named last: it is first offered to `field` as "SECTION-row" (for
// sections whose rows carry more than a string, like a palette) and kept as
// a plain row when `field` declines. Lines starting with a word that is not a
// section name go to `field` too, which returns false for unknown words.
std::map<std::string, std::vector<Row>> ReadSections(const Body &body, std::initializer_list<const char *> sections,
                                                     const std::function<bool(const std::string &, LineReader &)> &field)
{
    std::map<std::string, std::vector<Row>> rows;
    std::map<std::string, int> startedAt;
    std::string current;
    for (const Line &line : body.lines) {
        LineReader r(line);
        if (r.PeekIs(TokenKind::string)) {
            if (current.empty()) {
                std::string list;
                for (const char *s : sections) list += std::string(list.empty() ? "'" : ", '") + s + "'";
                r.Fail("a row must follow one of " + list);
            }
            LineReader copy(line);
            if (!field(current + "-row", copy)) {
                rows[current].push_back(Row{r.String("a row"), &line});
                r.End();
            }
            continue;
        }
        const std::string word = r.Word("a section or field name");
        if (std::any_of(sections.begin(), sections.end(), [&](const char *s) { return word == s; })) {
            if (startedAt.count(word))
                r.Fail("'" + word + "' is given twice (first on line " + std::to_string(startedAt[word]) + ")");
            startedAt[word] = line.number;
            current = word;
            rows[word];
            r.End();
            continue;
        }
        current.clear();
        if (!field(word, r)) r.Fail("unknown field '" + word + "' in " + body.Label());
        r.End();
    }
    return rows;
}

}  // namespace

std::vector<uint8_t> EncodeCursor(const Body &body)
{
    int16_t hotV = 0, hotH = 0;
    bool haveHotspot = false;
    auto rows = ReadSections(body, {"data", "mask"}, [&](const std::string &word, LineReader &r) {
        if (word != "hotspot") return false;
        if (haveHotspot) r.Fail("'hotspot' is given twice");
        haveHotspot = true;
        hotV = int16_t(r.Ranged(0, 15, "hotspot v"));
        hotH = int16_t(r.Ranged(0, 15, "hotspot h"));
        return true;
    });
    if (!rows.count("data")) body.Fail(body.Label() + " needs 'data' and its 16 rows");
    CheckShape(body, rows["data"], "data", 16, 16);
    if (rows.count("mask")) CheckShape(body, rows["mask"], "mask", 16, 16);
    ByteWriter w;
    PackBits(rows["data"], 2, w);
    PackBits(rows.count("mask") ? rows["mask"] : rows["data"], 2, w);
    w.I16(hotV);
    w.I16(hotH);
    return std::move(w.bytes());
}

std::vector<uint8_t> EncodeColorIcon(const Body &body)
{
    struct Color {
        uint16_t r, g, b;
        int index;  // in the colour table; -1 for transparent
    };
    std::map<char, Color> palette;
    std::vector<Color> table;
    auto rows = ReadSections(body, {"palette", "pixels", "bitmap"}, [&](const std::string &word, LineReader &r) {
        if (word != "palette-row") return false;
        const std::string symbol = r.String("a palette character");
        if (symbol.size() != 1) r.Fail("a palette entry names exactly one character");
        if (palette.count(symbol[0])) r.Fail("palette character \"" + symbol + "\" is given twice");
        if (r.TakeWord("none")) {
            palette[symbol[0]] = Color{0, 0, 0, -1};
        } else {
            Color c;
            c.r = uint16_t(r.Ranged(0, 255, "red") * 257);
            c.g = uint16_t(r.Ranged(0, 255, "green") * 257);
            c.b = uint16_t(r.Ranged(0, 255, "blue") * 257);
            c.index = int(table.size());
            if (table.size() == 256) r.Fail("a colour icon has at most 256 colours");
            table.push_back(c);
            palette[symbol[0]] = c;
        }
        r.End();
        return true;
    });
    if (table.empty()) body.Fail(body.Label() + " needs a 'palette' with at least one colour");
    const std::vector<Row> &pixels = rows["pixels"];
    if (pixels.empty()) body.Fail(body.Label() + " needs 'pixels' and its rows");
    const size_t width = pixels.front().text.size(), height = pixels.size();
    if (width == 0 || width > 1024 || height > 1024) body.Fail("a colour icon is 1 to 1024 pixels wide and high");
    CheckShape(body, pixels, "pixels", width, height);
    const bool haveBitmap = rows.count("bitmap") > 0;
    if (haveBitmap) CheckShape(body, rows["bitmap"], "bitmap", width, height);

    const int depth = table.size() <= 2 ? 1 : table.size() <= 4 ? 2 : table.size() <= 16 ? 4 : 8;
    const size_t maskRowBytes = (width + 15) / 16 * 2;
    const size_t pixelRowBytes = (width * size_t(depth) + 15) / 16 * 2;

    // Mask and default bitmap rows from the pixels: opaque pixels are in the
    // mask, dark opaque ones in the one-bit image.
    std::vector<Row> maskRows, bitmapRows;
    std::vector<std::vector<int>> indexes(height, std::vector<int>(width, 0));
    for (size_t y = 0; y < height; ++y) {
        Row mask{std::string(width, '.'), pixels[y].line}, dark{std::string(width, '.'), pixels[y].line};
        for (size_t x = 0; x < width; ++x) {
            const char c = pixels[y].text[x];
            auto it = palette.find(c);
            if (it == palette.end())
                throw RezError(pixels[y].line->file, pixels[y].line->number,
                               std::string("pixel character '") + c + "' is not in the palette");
            const Color &color = it->second;
            if (color.index < 0) continue;
            indexes[y][x] = color.index;
            mask.text[x] = '#';
            const uint32_t luma = 299u * (color.r >> 8) + 587u * (color.g >> 8) + 114u * (color.b >> 8);
            if (luma < 128000u) dark.text[x] = '#';
        }
        maskRows.push_back(mask);
        bitmapRows.push_back(dark);
    }

    ByteWriter w;
    const int16_t h = int16_t(height), wd = int16_t(width);
    // Pixel map: base address, row bytes (top bit marks a pixel map), bounds,
    // version, packing, resolution 72 dpi, indexed pixels of `depth` bits.
    w.U32(0);
    w.U16(uint16_t(0x8000 | pixelRowBytes));
    w.Rect(0, 0, h, wd);
    w.I16(0);
    w.I16(0);
    w.I32(0);
    w.I32(0x00480000);
    w.I32(0x00480000);
    w.I16(0);
    w.I16(int16_t(depth));
    w.I16(1);
    w.I16(int16_t(depth));
    w.I32(0);
    w.U32(0);
    w.U32(0);
    // Mask and one-bit bitmaps: base address, row bytes, bounds.
    for (int i = 0; i < 2; ++i) {
        w.U32(0);
        w.U16(uint16_t(maskRowBytes));
        w.Rect(0, 0, h, wd);
    }
    w.U32(0);  // icon data handle
    PackBits(maskRows, maskRowBytes, w);
    PackBits(haveBitmap ? rows["bitmap"] : bitmapRows, maskRowBytes, w);
    // Colour table: seed, flags, entry count - 1, then index and RGB.
    w.U32(0);
    w.U16(0);
    w.I16(int16_t(table.size() - 1));
    for (size_t i = 0; i < table.size(); ++i) {
        w.U16(uint16_t(i));
        w.U16(table[i].r);
        w.U16(table[i].g);
        w.U16(table[i].b);
    }
    // Pixels, packed most significant first.
    for (size_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(pixelRowBytes, 0);
        for (size_t x = 0; x < width; ++x) {
            const size_t bit = x * size_t(depth);
            row[bit / 8] = uint8_t(row[bit / 8] | (indexes[y][x] << (8 - depth - int(bit % 8))));
        }
        w.Raw(row);
    }
    return std::move(w.bytes());
}

}  // namespace rezc
