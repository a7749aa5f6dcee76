// Text: the text state and its operators (the two-letter T forms and the
// older one-letter form), the font table built from the host's font
// services, font resolution and substitution, the font encodings of the
// setup, the character-set conversions and the runs handed to showText.
#include <cstring>
#include <new>

#include "ParserInternal.h"
#include "ridedu/quickdraw/UnixFonts.h"
#include "ridedu/resources/Resources.h"

namespace vfp {

namespace {

constexpr int16_t kMalformed = resultParserMalformed;

// Windows (code page 1252) to Macintosh codes: the glyphs both sets have.
// Stay as they are: codes below 0x7F, CR, LF, TAB; 0x80, 0x8E, 0x95, 0x9E,
// 0xA0, 0xAD (not in the tables); and the sixteen Windows glyphs without a
// Macintosh code (0x8A, 0x9A, 0xA6, 0xB2, 0xB3, 0xB9, 0xBC-0xBE, 0xD0,
// 0xD7, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE). 0x7F is the bullet, 0xA4 the
// currency sign.
const uint8_t kWindowsToMac[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0xA5,
    0x80, 0x81, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0, 0xF6, 0xE4, 0x8A, 0xDC, 0xCE, 0x8D, 0x8E, 0x8F,
    0x90, 0xD4, 0xD5, 0xD2, 0xD3, 0x95, 0xD0, 0xD1, 0xF7, 0xAA, 0x9A, 0xDD, 0xCF, 0x9D, 0x9E, 0xD9,
    0xA0, 0xC1, 0xA2, 0xA3, 0xDB, 0xB4, 0xA6, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0xAD, 0xA8, 0xF8,
    0xA1, 0xB1, 0xB2, 0xB3, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0xB9, 0xBC, 0xC8, 0xBC, 0xBD, 0xBE, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0xD0, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xD7, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xDD, 0xDE, 0xA7,
    0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95,
    0xF0, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0xFD, 0xFE, 0xD8,
};

// ------------------------------------------------------------- operands
bool PopFixed(ParseState &ps, Fixed &v) { return PopFixed(ps.stack, v); }
bool PopInteger(ParseState &ps, int32_t &v) { return PopInteger(ps.stack, v); }
bool PopFixeds(ParseState &ps, int n, Fixed *out) { return PopFixeds(ps.stack, n, out); }
bool Exactly(const ParseState &ps, int n) { return ps.stack.depth == n; }
// Negation that saturates (file values may be the most negative Fixed).
Fixed Neg(Fixed v) { return v == INT32_MIN ? INT32_MAX : -v; }

// A name's text without its first character, cut to the name field; an
// empty name stays empty.
void NameWithoutFirst(const Object *o, char out[kFontNameSize])
{
    int32_t n = o && o->text && o->len > 1 ? o->len - 1 : 0;
    if (n > kFontNameSize - 1) n = kFontNameSize - 1;
    if (n) std::memcpy(out, o->text + 1, size_t(n));
    out[n] = 0;
}

bool IsName(const Object *o) { return o && (o->kind == tokLiteral || o->kind == tokString); }

// ------------------------------------------------------------- scripts
bool IsLeadByte(int16_t script, uint8_t b)
{
    switch (script) {
    case 1: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 2: return b >= 0xA1 && b <= 0xF9;
    case 3: return b >= 0xA1 && b <= 0xFE;
    default: return false;
    }
}

// Byte count of the character at i: 2 for a lead byte with its trail byte
// inside the string, else 1 (a lone trailing lead byte is single).
int32_t CharLength(int16_t script, const uint8_t *s, int32_t i, int32_t len)
{
    return IsLeadByte(script, s[i]) && i + 1 < len ? 2 : 1;
}

// The older Japanese vertical forms (lead bytes 0xEB-0xEE, trail bytes
// 0x40-0x7E and 0x80-0xFC) become the newer ones: the ordinary codes
// under 0x81, 0x82, 0x83 and 0x87, drawn upright by the host.
void VerticalToNewer(uint8_t *lead, uint8_t trail)
{
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return;
    switch (*lead) {
    case 0xEB: *lead = 0x81; break;
    case 0xEC: *lead = 0x82; break;
    case 0xED: *lead = 0x83; break;
    case 0xEE: *lead = 0x87; break;
    default: break;
    }
}

void ConvertCharacters(ParseState &ps, uint8_t *s, int32_t len)
{
    TextState &t = *ps.text;
    const bool windows = ps.version == 4;
    if (t.script == 0) {
        if (!windows) return;
        for (int32_t i = 0; i < len; ++i)
            if (s[i] != 13 && s[i] != 10 && s[i] != 9) s[i] = kWindowsToMac[s[i]];
        return;
    }
    for (int32_t i = 0; i < len;) {
        int32_t n = CharLength(t.script, s, i, len);
        if (n == 2 && t.script == 1) {
            if (windows) {
                uint8_t &lead = s[i];
                lead = lead == 0x81 ? 0xEB : lead == 0x82 ? 0xEC : lead == 0x83 ? 0xED : lead == 0x87 ? 0xEE : lead;
            }
            VerticalToNewer(&s[i], s[i + 1]);
        }
        i += n;
    }
}

// ------------------------------------------------------------- fonts
// Every orientation suffix, then every encoding suffix, that ends the name
// (and does not start it) is cut off.
void StripSuffixes(const FontTable &ft, char *name)
{
    auto cut = [&](const char (*list)[kFontNameSize], int count) {
        for (bool again = true; again;) {
            again = false;
            size_t n = std::strlen(name);
            for (int i = 0; i < count; ++i) {
                size_t k = std::strlen(list[i]);
                if (k && n > k && std::strcmp(name + n - k, list[i]) == 0) {
                    name[n - k] = 0;
                    again = true;
                    break;
                }
            }
        }
    };
    cut(ft.orientationSuffixes, ft.orientationCount);
    cut(ft.encodingSuffixes, ft.encodingCount);
}

void CopyName(char out[kFontNameSize], const char *in)
{
    size_t n = std::strlen(in);
    if (n > size_t(kFontNameSize - 1)) n = kFontNameSize - 1;
    std::memcpy(out, in, n);
    out[n] = 0;
}

void PascalToC(const Str255 p, char out[kFontNameSize])
{
    size_t n = p[0];
    if (n > size_t(kFontNameSize - 1)) n = kFontNameSize - 1;
    std::memcpy(out, p + 1, n);
    out[n] = 0;
}

void SubstituteFaceName(char *name)
{
    Str255 s;
    for (int16_t i = 1; i < 64; ++i) {
        GetIndString(s, 16200, i);
        if (s[0] == 0) return;
        char from[kFontNameSize];
        PascalToC(s, from);
        if (std::strcmp(from, name) == 0) {
            GetIndString(s, 16201, i);
            if (s[0]) PascalToC(s, name);
            return;
        }
    }
}

int32_t FindFont(const FontTable &ft, const char *name)
{
    char want[kFontNameSize], have[kFontNameSize];
    CopyName(want, name);
    StripSuffixes(ft, want);
    for (int32_t i = 0; i < ft.count; ++i) {
        CopyName(have, ft.entries[i].postScriptName);
        StripSuffixes(ft, have);
        if (std::strcmp(want, have) == 0) return i;
    }
    return -1;
}

// Resolves the requested name (without its first character) into the
// text state's font: encoding entry, face substitution, table, default.
void ResolveFont(ParseState &ps, const char *requested)
{
    TextState &t = *ps.text;
    FontTable &ft = *ps.fonts;
    for (const FontTable::Resolved &r : ft.resolved)
        if (r.valid && std::strcmp(r.raw, requested) == 0) {
            CopyName(t.requestedName, r.requested);
            CopyName(t.fontName, r.found);
            t.fontNumber = r.number;
            t.script = r.script;
            return;
        }
    char name[kFontNameSize];
    CopyName(name, requested);
    t.script = ft.systemScript;
    auto *setup = static_cast<SetupState *>(ps.record->setupObject);
    auto *fo = setup ? static_cast<FontObject *>(setup->fontObject) : nullptr;
    for (FontEncodingEntry *e = fo ? fo->entries : nullptr; e; e = e->next)
        if (std::strcmp(e->key, name) == 0) {
            CopyName(name, e->fontName);
            t.script = int16_t(e->values[1] >= 0 && e->values[1] <= 3 ? e->values[1] : 0);
            break;
        }
    SubstituteFaceName(name);
    CopyName(t.requestedName, name);
    int32_t i = name[0] ? FindFont(ft, name) : -1;
    if (i < 0 && t.script == ft.systemScript && ft.defaultFont >= 0) i = ft.defaultFont;
    if (i >= 0) {
        CopyName(t.fontName, ft.entries[i].postScriptName);
        t.fontNumber = ft.entries[i].number;
    } else {
        CopyName(t.fontName, name);
        t.fontNumber = -1;
    }
    FontTable::Resolved &r = ft.resolved[ft.nextResolved];
    ft.nextResolved = int16_t((ft.nextResolved + 1) % 8);
    r.valid = true;
    CopyName(r.raw, requested);
    CopyName(r.requested, t.requestedName);
    CopyName(r.found, t.fontName);
    r.number = t.fontNumber;
    r.script = t.script;
}

// ------------------------------------------------------------- records
struct Run {
    ZGMTextRecord record{};
    ZGMPoint extra{};
};

ZGMMatrix FontMatrix(const TextState &t)
{
    Fixed h = t.hScale, v = t.vScale;
    if (t.vertical) std::swap(h, v);
    const ZGMMatrix &m = t.matrix;
    return ZGMMatrix{FixedMul(FixedMul(m.a, h), t.size), FixedMul(FixedMul(m.b, h), t.size),
                     FixedMul(FixedMul(Neg(m.c), v), t.size), FixedMul(FixedMul(Neg(m.d), v), t.size), 0, 0};
}

// A vector of text space through the text matrix (no translation).
ZGMPoint Through(const ZGMMatrix &m, Fixed x, Fixed y)
{
    ZGMPoint out;
    DTransformZGMPoint(m, ZGMPoint{x, y}, out);
    return out;
}

ZGMPoint Add(ZGMPoint a, ZGMPoint b) { return ZGMPoint{FixedAdd(a.x, b.x), FixedAdd(a.y, b.y)}; }

// A copy, in memoryProcs blocks, of a record for the clipping list.
int16_t KeepForClip(ParseState &ps, const ZGMTextRecord &r)
{
    TextState &t = *ps.text;
    auto *c = static_cast<ClipRun *>(Allocate(ps.record, int32_t(sizeof(ClipRun))));
    if (!c) return kMalformed;
    new (c) ClipRun{};
    c->record = r;
    c->record.next = nullptr;
    c->text = static_cast<uint8_t *>(Allocate(ps.record, r.length > 0 ? r.length : 1));
    if (!c->text) {
        Release(ps.record, c);
        return kMalformed;
    }
    if (r.length > 0) std::memcpy(c->text, r.text, size_t(r.length));
    CopyName(c->fontName, r.fontName);
    c->record.text = c->text;
    c->record.fontName = c->fontName;
    c->record.secondName = "";
    if (r.extra) {
        c->extra = *r.extra;
        c->record.extra = &c->extra;
    }
    if (t.clipLast) {
        t.clipLast->next = c;
        t.clipLast->record.next = &c->record;
    } else {
        t.clipFirst = c;
    }
    t.clipLast = c;
    return 0;
}

int16_t ShowString(ParseState &ps, const char *text, int32_t len);

}  // namespace

// ------------------------------------------------------------- lifecycle
void ReleaseClipList(ParseState &ps)
{
    if (!ps.text) return;
    for (ClipRun *c = ps.text->clipFirst; c;) {
        ClipRun *next = c->next;
        Release(ps.record, c->text);
        Release(ps.record, c);
        c = next;
    }
    ps.text->clipFirst = ps.text->clipLast = nullptr;
}

OSErr SetUpFonts(ParseState &ps)
{
    int32_t n = UNIXNumFonts();
    if (n < 0) n = 0;
    auto *ft = static_cast<FontTable *>(Allocate(ps.record, int32_t(sizeof(FontTable))));
    if (!ft) return resultNoMemory;
    new (ft) FontTable{};
    ps.fonts = ft;
    if (n > 0) {
        ft->entries = static_cast<FontEntry *>(Allocate(ps.record, int32_t(n * sizeof(FontEntry))));
        if (!ft->entries) return resultNoMemory;
    }
    for (int32_t i = 0; i < n; ++i) {
        FontEntry &e = ft->entries[ft->count];
        std::memset(&e, 0, sizeof e);
        int16_t script = 0;
        if (UNIXGetIndexedFontName(i, e.family, sizeof e.family, &e.number, e.postScriptName, sizeof e.postScriptName,
                                   &script) == 0)
            ++ft->count;
    }
    Str255 s;
    for (int16_t i = 1; i <= 4; ++i) {
        GetIndString(s, 16300, i);
        if (s[0]) PascalToC(s, ft->encodingSuffixes[ft->encodingCount++]);
    }
    for (int16_t i = 1; i <= 2; ++i) {
        GetIndString(s, 16301, i);
        if (s[0]) PascalToC(s, ft->orientationSuffixes[ft->orientationCount++]);
    }
    ft->systemScript = UNIXGetSystemScript();
    ft->defaultFont = -1;
    const int16_t list = ft->systemScript == 1 ? 16100 : 16101;
    for (int16_t i = 1; i < 32 && ft->defaultFont < 0; ++i) {
        GetIndString(s, list, i);
        if (s[0] == 0) break;
        char name[kFontNameSize];
        PascalToC(s, name);
        for (int32_t k = 0; k < ft->count; ++k)
            if (std::strcmp(ft->entries[k].postScriptName, name) == 0) {
                ft->defaultFont = k;
                break;
            }
    }
    auto *t = static_cast<TextState *>(Allocate(ps.record, int32_t(sizeof(TextState))));
    if (!t) return resultNoMemory;
    new (t) TextState{};
    ps.text = t;
    return 0;
}

void ReleaseFonts(ParseState &ps)
{
    ReleaseClipList(ps);
    if (ps.text) {
        ps.text->~TextState();
        Release(ps.record, ps.text);
        ps.text = nullptr;
    }
    if (ps.fonts) {
        Release(ps.record, ps.fonts->entries);
        Release(ps.record, ps.fonts);
        ps.fonts = nullptr;
    }
}

void ReleaseFontEncodings(ParserRecord *record, void *fontObject)
{
    auto *fo = static_cast<FontObject *>(fontObject);
    if (!fo) return;
    for (FontEncodingEntry *e = fo->entries; e;) {
        FontEncodingEntry *next = e->next;
        Release(record, e);
        e = next;
    }
    fo->entries = nullptr;
}

namespace {

// ------------------------------------------------------------- showing
// Step 1-7 of showing a string; `text` is copied first.
int16_t ShowString(ParseState &ps, const char *src, int32_t len)
{
    TextState &t = *ps.text;
    if (!t.fontSet || !ps.textPathOpen) return kMalformed;
    if (len < 0) len = 0;
    auto *s = reinterpret_cast<uint8_t *>(ps.sb.allocate(len > 0 ? len : 1));
    if (!s) return kMalformed;
    if (len) std::memmove(s, src, size_t(len));
    if (std::strcmp(t.fontName, t.requestedName) != 0) {
        char a[kFontNameSize], b[kFontNameSize];
        CopyName(a, t.fontName);
        CopyName(b, t.requestedName);
        StripSuffixes(*ps.fonts, a);
        StripSuffixes(*ps.fonts, b);
        if (std::strcmp(a, b) != 0) ReportParsingError(ps, 5);
    }
    ConvertCharacters(ps, s, len);
    const bool clip = (t.renderMode & 4) != 0;
    const bool paint = t.paintFlag && (t.renderMode & 3) != 0;
    if (!clip && !paint) return 0;  // invisible: the origin stays

    // Widths of the run's font, per unit size.
    auto *widths = static_cast<Fixed *>(Allocate(ps.record, 256 * int32_t(sizeof(Fixed))));
    if (!widths) return kMalformed;
    for (int c = 0; c < 256; ++c) widths[c] = t.fontNumber >= 0 ? UNIXGetCharWidth(t.fontNumber, int16_t(c)) : 0;
    const Fixed hScale = t.vertical ? t.vScale : t.hScale;
    const ZGMMatrix &m = t.matrix;
    auto widthOf = [&](int32_t i, int32_t n) {
        uint8_t code = n == 2 ? (t.script == 1 ? 131 : 0) : s[i];
        if (n == 2 && t.script != 1) return Fixed(0);
        return FixedMul(FixedMul(widths[code], t.size), hScale);
    };
    // Characters: count, advance along the line in text space.
    int32_t chars = 0;
    Fixed advance = 0;
    for (int32_t i = 0; i < len;) {
        int32_t n = CharLength(t.script, s, i, len);
        Fixed w = t.vertical ? (ps.version == 4 ? FixedSub(t.ascent, t.descent) : t.size) : widthOf(i, n);
        if (t.vertical && n == 1 && t.tvFlag) w = widthOf(i, n);
        advance = FixedAdd(advance, w);
        advance = FixedAdd(advance, t.charSpacing);
        if (n == 1 && s[i] == ' ') advance = FixedAdd(advance, t.wordSpacing);
        ++chars;
        i += n;
    }
    // Direction of the line: along (a, b), or down the column.
    auto along = [&](Fixed d) { return t.vertical ? Through(m, 0, Neg(d)) : Through(m, d, 0); };
    ZGMPoint origin{m.tx, m.ty};
    ZGMPoint rise = t.vertical ? Through(m, t.rise, 0) : Through(m, 0, t.rise);
    ZGMPoint start = Add(origin, rise);
    if (t.alignment == 1) start = Add(start, along(Neg(advance / 2)));
    else if (t.alignment == 2) start = Add(start, along(Neg(advance)));

    Run one;
    ZGMTextRecord &r = one.record;
    const ZGMMatrix fm = FontMatrix(t);
    r.fontName = t.fontName;
    r.secondName = "";
    r.text = s;
    r.length = len;
    r.matrix[0] = fm.a;
    r.matrix[1] = fm.b;
    r.matrix[2] = fm.c;
    r.matrix[3] = fm.d;
    r.start = start;
    r.flags = kZGMTextStartValid;
    r.script = t.script;
    const bool spacing = t.charSpacing != 0 || t.wordSpacing != 0;
    int16_t e = 0;
    if (!spacing && !t.vertical) {
        if (clip) e = KeepForClip(ps, r);
        if (!e && paint) {
            SendFillColor(ps);
            ps.procs->showText(ps.ctx, &r, t.renderMode & 3);
        }
    } else {
        // Character by character: a chain of records.
        auto *chain = static_cast<Run *>(Allocate(ps.record, int32_t((chars > 0 ? chars : 1) * sizeof(Run))));
        if (!chain) {
            Release(ps.record, widths);
            return kMalformed;
        }
        ZGMPoint pos = start;
        int32_t k = 0;
        for (int32_t i = 0; i < len; ++k) {
            int32_t n = CharLength(t.script, s, i, len);
            Run &c = chain[k];
            new (&c) Run{};
            c.record = r;
            c.record.text = s + i;
            c.record.length = n;
            c.record.next = nullptr;
            c.record.flags = kZGMTextStartValid | (t.vertical && n == 2 ? kZGMTextDoubleByte : 0);
            if (k > 0) chain[k - 1].record.next = &c.record;
            if (n == 1 && s[i] == ' ') pos = Add(pos, along(t.wordSpacing));
            Fixed w = widthOf(i, n);
            if (t.vertical) {
                if (n == 1 && t.tvFlag) {  // turned: the column's matrix
                    c.record.matrix[0] = fm.c;
                    c.record.matrix[1] = fm.d;
                    c.record.matrix[2] = Neg(fm.a);
                    c.record.matrix[3] = Neg(fm.b);
                    c.record.start = Add(pos, Through(m, 0, Fixed((int64_t(t.ascent) + t.descent) / 2)));
                    pos = Add(pos, along(w));
                } else {
                    c.record.start = Add(pos, Through(m, Neg(w / 2), Neg(t.ascent)));
                    pos = Add(pos, along(ps.version == 4 ? FixedSub(t.ascent, t.descent) : t.size));
                }
            } else {
                c.record.start = pos;
                pos = Add(pos, along(w));
            }
            pos = Add(pos, along(t.charSpacing));
            i += n;
        }
        for (int32_t j = 0; j < k && clip && !e; ++j) e = KeepForClip(ps, chain[j].record);
        if (!e && paint && k > 0) {
            SendFillColor(ps);
            ps.procs->showText(ps.ctx, &chain[0].record, t.renderMode & 3);
        }
        Release(ps.record, chain);
    }
    Release(ps.record, widths);
    if (e) return e;
    // The origin moves to the end of the run.
    ZGMPoint end = Add(origin, along(advance));
    if (t.alignment == 1) end = Add(end, along(Neg(advance / 2)));
    else if (t.alignment == 2) end = Add(end, along(Neg(advance)));
    t.matrix.tx = end.x;
    t.matrix.ty = end.y;
    return 0;
}

int16_t ShowOperand(ParseState &ps)
{
    if (ps.stack.depth == 2) {
        Fixed ignored;
        if (!PopFixed(ps, ignored)) return kMalformed;
    }
    if (!Exactly(ps, 1)) return kMalformed;
    Object *o = ps.stack.pop();
    if (!o || o->kind != tokString) return kMalformed;
    return ShowString(ps, o->text, o->len);
}

// ------------------------------------------------------------- state
void ResetTextState(TextState &t)
{
    Fixed h = t.hScale, v = t.vScale;  // scales survive from object to object
    ClipRun *first = t.clipFirst, *last = t.clipLast;
    t = TextState{};
    t.hScale = h;
    t.vScale = v;
    t.clipFirst = first;
    t.clipLast = last;
}

int16_t SetFont(ParseState &ps)
{
    TextState &t = *ps.text;
    if (!ps.textPathOpen) return kMalformed;
    Fixed size, ascent = 0, descent = 0;
    Object *name;
    if (Exactly(ps, 4)) {
        if (!PopFixed(ps, descent) || !PopFixed(ps, ascent)) return kMalformed;
    } else if (!Exactly(ps, 2)) {
        return kMalformed;
    }
    if (!PopFixed(ps, size) || !IsName(name = ps.stack.pop())) return kMalformed;
    if (size <= 0) return kMalformed;
    if (ascent == 0) {
        ascent = FixedSub(size, size / 8);
        descent = -(size / 8);
    } else if (ps.version == 4) {
        descent = FixedSub(ascent, size);
    }
    char requested[kFontNameSize];
    NameWithoutFirst(name, requested);
    t.size = size;
    t.ascent = ascent;
    t.descent = descent;
    ResolveFont(ps, requested);
    t.fontSet = true;
    return 0;
}

void SetRenderMode(TextState &t, int32_t mode)
{
    static const int16_t kBits[8] = {1, 2, 3, 0, 5, 6, 7, 4};
    if (mode < 0 || mode > 7) {
        t.renderMode = 0;
        t.paintFlag = false;
        return;
    }
    t.renderMode = kBits[mode];
    t.paintFlag = mode != 3 && mode != 7;
}

ZGMMatrix MatrixOf(const Fixed v[6]) { return ZGMMatrix{v[0], v[1], v[2], v[3], v[4], v[5]}; }

int16_t DeclareEncoding(ParseState &ps)
{
    auto *setup = static_cast<SetupState *>(ps.record->setupObject);
    auto *fo = setup ? static_cast<FontObject *>(setup->fontObject) : nullptr;
    if (!fo) return kMalformed;
    if (ps.stack.depth >= 6 && ps.stack.top && ps.stack.top->kind == tokArray) ps.stack.pop();
    if (!Exactly(ps, 5)) return kMalformed;
    int32_t v[3];
    for (int i = 2; i >= 0; --i)
        if (!PopInteger(ps, v[i])) return kMalformed;
    Object *base = ps.stack.pop(), *font = ps.stack.pop();
    if (!IsName(base) || !IsName(font)) return kMalformed;
    auto *e = static_cast<FontEncodingEntry *>(Allocate(ps.record, int32_t(sizeof(FontEncodingEntry))));
    if (!e) return kMalformed;
    new (e) FontEncodingEntry{};
    // The font name loses a leading "_"; the key is the literal without its
    // first character, as Tf presents it.
    NameWithoutFirst(font, e->key);
    int32_t skip = font->len > 0 && font->text[0] == '_' ? 1 : 0;
    int32_t n = font->len - skip;
    if (n < 0) n = 0;
    if (n > kFontNameSize - 1) n = kFontNameSize - 1;
    if (n) std::memcpy(e->fontName, font->text + skip, size_t(n));
    e->fontName[n] = 0;
    std::memcpy(e->values, v, sizeof v);
    e->next = fo->entries;
    fo->entries = e;
    if (ps.fonts)
        for (FontTable::Resolved &r : ps.fonts->resolved) r.valid = false;
    return 0;
}

}  // namespace

// ------------------------------------------------------------- operators
int16_t ParseText(char op, ParseState &ps)
{
    if (op == 'Z') return DeclareEncoding(ps);  // TZ, also in the setup
    if (!ps.text || !ps.fonts) return kMalformed;
    TextState &t = *ps.text;
    Fixed v[7];
    int32_t iv;
    switch (op) {
    case 'o':  // To
        if (!Exactly(ps, 1) || !PopInteger(ps, iv)) return kMalformed;
        ResetTextState(t);
        ps.textPathOpen = false;
        ps.textObjectOpen = true;
        ps.textObjectType = int16_t(iv >= 0 && iv <= 2 ? iv : -1);
        t.objectType = ps.textObjectType;
        return 0;
    case 'O':  // TO
        if (t.clipFirst) {
            ps.procs->showText(ps.ctx, &t.clipFirst->record, kZGMRenderClip);
            ReleaseClipList(ps);
        }
        if (ps.textObjectType == 1) ps.procs->grestore(ps.ctx);
        ps.procs->newPath(ps.ctx);
        ps.colorMarker = 0;
        ps.textObjectOpen = ps.textPathOpen = false;
        ps.textObjectType = -1;
        t.objectType = -1;
        return 0;
    case 'p': {  // Tp
        if (!Exactly(ps, 7) || !PopFixeds(ps, 7, v)) return kMalformed;
        if (ps.textPathOpen && ps.textObjectType == 1) {
            ps.procs->grestore(ps.ctx);
            ps.procs->newPath(ps.ctx);
        }
        t.matrix = t.lineMatrix = MatrixOf(v);
        ps.textPathOpen = true;
        return 0;
    }
    case 'P':  // TP
        if (!ps.textObjectOpen || ps.textObjectType < 0) return kMalformed;
        if (ps.textObjectType == 1) ps.procs->gsave(ps.ctx);
        return 0;
    case 'm':
        if (!Exactly(ps, 6) || !PopFixeds(ps, 6, v)) return kMalformed;
        t.matrix = t.lineMatrix = MatrixOf(v);
        t.startValid = true;
        t.kerningAmount = 0;
        ps.colorMarker = 0;
        return 0;
    case 'd':
        if (!Exactly(ps, 2) || !PopFixeds(ps, 2, v)) return kMalformed;
        TranslateZGMMatrix(t.lineMatrix, v[0], v[1]);
        t.matrix = t.lineMatrix;
        t.startValid = true;
        t.kerningAmount = 0;
        return 0;
    case '*':
        if (t.vertical) TranslateZGMMatrix(t.lineMatrix, Neg(t.leading[0]), Neg(t.leading[1]));
        else TranslateZGMMatrix(t.lineMatrix, t.leading[1], Neg(t.leading[0]));
        t.matrix = t.lineMatrix;
        return 0;
    case 'l':
        if (!Exactly(ps, 2) || !PopFixeds(ps, 2, t.leading)) return kMalformed;
        return 0;
    case 'f': return SetFont(ps);
    case 'r':
        if (!Exactly(ps, 1) || !PopInteger(ps, iv)) return kMalformed;
        SetRenderMode(t, iv);
        return 0;
    case 'c':
    case 'w':
    case 's':
    case 'A':
        if (!Exactly(ps, 1) || !PopFixed(ps, v[0])) return kMalformed;
        (op == 'c' ? t.charSpacing : op == 'w' ? t.wordSpacing : op == 's' ? t.rise : t.storedTA) = v[0];
        return 0;
    case 't':
        if (!PopFixed(ps, v[0])) return kMalformed;
        t.tracking = v[0] / 1000;
        return 0;
    case 'k':
        if (!Exactly(ps, 2) || !PopFixed(ps, v[0]) || !PopInteger(ps, iv)) return kMalformed;
        if (iv == 0) {
            t.kerningActive = true;
            t.kerningAmount = -(v[0] / 1000);
        }
        return 0;
    case 'z':
        if (Exactly(ps, 2)) {
            if (!PopFixeds(ps, 2, v)) return kMalformed;
        } else if (Exactly(ps, 1)) {
            if (!PopFixed(ps, v[0])) return kMalformed;
            v[1] = IntToFixed(100);
        } else {
            return kMalformed;
        }
        t.hScale = v[0] / 100;
        t.vScale = v[1] / 100;
        return 0;
    case 'a':
        if (!Exactly(ps, 1) || !PopInteger(ps, iv)) return kMalformed;
        t.alignment = int16_t(iv >= 0 && iv <= 2 ? iv : 0);
        return 0;
    case 'R':
        if (!Exactly(ps, 6) || !PopFixeds(ps, 6, v)) return kMalformed;
        t.secondMatrix = MatrixOf(v);
        return 0;
    case 'v':
        if (!Exactly(ps, 1) || !PopInteger(ps, iv)) return kMalformed;
        t.vertical = iv == 1;
        return 0;
    case 'y':
        if (!Exactly(ps, 1) || !PopInteger(ps, iv)) return kMalformed;
        t.scalesSwapped = iv == 1;
        t.vertical = iv != 1;
        return 0;
    case 'V':
        if (!Exactly(ps, 1) || !PopInteger(ps, iv)) return kMalformed;
        t.tvFlag = iv == 1;
        return 0;
    case 'M': t.flagTM = true; return 0;
    case 'e': t.flagTe = true; return 0;
    case 'x':
    case 'j':
    case 'S':
    case '~': return ShowOperand(ps);
    case '-': return ShowString(ps, "-", 1);
    default: return 0;  // T+, TE, TG, TW, TX, TY, Tg, Ti: ignored
    }
}

int16_t Parse_88_and_1_1_Text(char op, ParseState &ps)
{
    if (!ps.text || !ps.fonts) return kMalformed;
    TextState &t = *ps.text;
    switch (op) {
    case 'a':
    case 'e':
    case 'r':
    case 'o': {
        Object *a = ps.stack.pop();
        if (!a || a->kind != tokArray || a->len != 6) return kMalformed;
        Fixed v[6];
        int i = 0;
        for (Object *e = a->list; e; e = e->next)
            if (i >= 6 || !FixedOf(e, v[i++])) return kMalformed;
        t.matrix = t.lineMatrix = MatrixOf(v);
        t.renderMode = op == 'a' ? 3 : op == 'e' ? 1 : op == 'r' ? 2 : 0;
        t.paintFlag = op != 'o';
        ps.textPathOpen = true;
        t.lineCounter = 0;
        return 0;
    }
    case 'z': {
        if (!Exactly(ps, 5)) return kMalformed;
        int32_t orientation;
        Fixed ignored, leading, size;
        if (!PopInteger(ps, orientation) || !PopFixed(ps, ignored) || !PopFixed(ps, leading) || !PopFixed(ps, size))
            return kMalformed;
        Object *name = ps.stack.pop();
        if (!IsName(name) || size <= 0) return kMalformed;
        t.vertical = orientation >= 3;
        if (orientation >= 3) orientation -= 3;
        t.alignment = int16_t(orientation >= 0 && orientation <= 2 ? orientation : 0);
        t.lineLeading = leading;
        char requested[kFontNameSize];
        NameWithoutFirst(name, requested);
        t.size = size;
        t.ascent = FixedSub(size, size / 8);
        t.descent = -(size / 8);
        ResolveFont(ps, requested);
        t.fontSet = true;
        return 0;
    }
    case 't': {
        if (!Exactly(ps, 1)) return kMalformed;
        Object *o = ps.stack.pop();
        if (!o || o->kind != tokString) return kMalformed;
        // The n-th line of the object starts n leadings below (left of) its origin.
        Fixed offset = SatInt(int64_t(t.lineCounter) * t.lineLeading);
        ZGMPoint at = t.vertical ? Through(t.lineMatrix, Neg(offset), 0) : Through(t.lineMatrix, 0, Neg(offset));
        t.matrix = t.lineMatrix;
        t.matrix.tx = FixedAdd(t.lineMatrix.tx, at.x);
        t.matrix.ty = FixedAdd(t.lineMatrix.ty, at.y);
        int16_t e = ShowString(ps, o->text, o->len);
        ++t.lineCounter;
        return e;
    }
    case 'T': t.lineCounter = 0; return 0;
    default: return 0;  // Z
    }
}

}  // namespace vfp
