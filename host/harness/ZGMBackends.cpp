/*
 * Drivers for a table of drawing callbacks. `SinkProcs` points every slot at a `ZGMSink`,
 * `NullProcs` at functions that do nothing, and `ZGMRecorder` prints each call as a line of text.
 * `ZGMCairo` draws the calls with cairo into a PNG, SVG or PDF page, with text records turned into
 * positioned glyphs by its `Layout` through FreeType and iconv. A large PNG page may instead be
 * drawn by `Bands`: the calling thread records commands into chunks, each worker thread replays
 * every chunk onto a full-size surface of its own, painting only what may reach its rows, and
 * `gather` copies each band's rows into the page at the end.
 */
#include "harness/ZGMBackends.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <iconv.h>
#include <png.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "ridedu/files/MacRoman.h"
#include "ridedu/quickdraw/UnixFonts.h"
#include "utils/Parallel.h"

namespace lghost {

namespace {

// Every forwarding callback treats its context as a `ZGMSink`.
ZGMSink &S(void *ctx) { return *static_cast<ZGMSink *>(ctx); }

// Reports which unused slot was called, by its number, to the sink.
template <int N> void Unused(void *ctx) { S(ctx).unusedSlot(N); }

// `NullProcs` first fills every slot with this, then replaces the typed slots with the functions
// below, which match their parameters.
void Nop0(void *) {}
void NopPoint(void *, const ZGMPoint *) {}
void NopCurve(void *, const ZGMPoint *, const ZGMPoint *, const ZGMPoint *) {}
void NopCurve2(void *, const ZGMPoint *, const ZGMPoint *) {}
void NopFixed2(void *, Fixed, Fixed) {}
void NopFixed(void *, Fixed) {}
void NopMatrix(void *, const Fixed *, int32_t) {}
void NopDash(void *, Fixed, int32_t, const Fixed *) {}
void NopInt(void *, int32_t) {}
void NopCMYK(void *, Fixed, Fixed, Fixed, Fixed) {}
void NopImage(void *, int32_t, int32_t, int32_t, int32_t) {}
void NopText(void *, const void *, int32_t) {}
void NopAnnotate(void *, OSType, const void *, int32_t) {}

// 16.16 fixed point to double: 0x18000 gives 1.5. `Unit` also clamps to [0, 1], so 0x20000 gives
// 1.
double D(Fixed f) { return f / 65536.0; }
double Unit(Fixed f) { return std::fmin(1.0, std::fmax(0.0, D(f))); }

}  // namespace

// Captureless lambdas convert to the plain function pointers the table holds. Each slot
// dereferences its point and matrix pointers, so a caller must pass valid ones.
ZGMProcs SinkProcs()
{
    ZGMProcs p{};
    p.version = kZGMProcsVersion;
    p.count = kZGMProcCount;
    p.newPath = [](void *c) { S(c).newPath(); };
    p.moveTo = [](void *c, const ZGMPoint *a) { S(c).moveTo(*a); };
    p.unused2 = Unused<2>;
    p.lineTo = [](void *c, const ZGMPoint *a) { S(c).lineTo(*a); };
    p.curveTo = [](void *c, const ZGMPoint *a, const ZGMPoint *b, const ZGMPoint *d) { S(c).curveTo(*a, *b, *d); };
    p.curveToFromCurrent = [](void *c, const ZGMPoint *b, const ZGMPoint *d) { S(c).curveToFromCurrent(*b, *d); };
    p.closePath = [](void *c) { S(c).closePath(); };
    p.clip = [](void *c) { S(c).clip(); };
    p.unused8 = Unused<8>;
    p.unused9 = Unused<9>;
    p.gsave = [](void *c) { S(c).gsave(); };
    p.grestore = [](void *c) { S(c).grestore(); };
    p.translate = [](void *c, Fixed x, Fixed y) { S(c).translate(x, y); };
    p.unused13 = Unused<13>;
    p.concatTransform = [](void *c, const Fixed *m, int32_t f) { S(c).concatTransform(m, f); };
    p.unused15 = Unused<15>;
    p.setLineWidth = [](void *c, Fixed v) { S(c).setLineWidth(v); };
    p.setDash = [](void *c, Fixed o, int32_t n, const Fixed *l) { S(c).setDash(o, n, l); };
    p.setLineCap = [](void *c, int32_t v) { S(c).setLineCap(v); };
    p.setLineJoin = [](void *c, int32_t v) { S(c).setLineJoin(v); };
    p.setMiterLimit = [](void *c, Fixed v) { S(c).setMiterLimit(v); };
    p.unused21 = Unused<21>;
    p.setGray = [](void *c, Fixed v) { S(c).setGray(v); };
    p.unused23 = Unused<23>;
    p.unused24 = Unused<24>;
    p.unused25 = Unused<25>;
    p.unused26 = Unused<26>;
    p.setCMYKColor = [](void *c, Fixed a, Fixed b, Fixed d, Fixed e) { S(c).setCMYKColor(a, b, d, e); };
    p.unused28 = Unused<28>;
    p.unused29 = Unused<29>;
    p.unused30 = Unused<30>;
    p.unused31 = Unused<31>;
    p.unused32 = Unused<32>;
    p.setOverprint = [](void *c, int32_t v) { S(c).setOverprint(v); };
    p.unused34 = Unused<34>;
    p.unused35 = Unused<35>;
    p.fill = [](void *c) { S(c).fill(); };
    p.slot37 = Unused<37>;
    p.stroke = [](void *c) { S(c).stroke(); };
    p.image = [](void *c, int32_t a, int32_t b, int32_t d, int32_t e) { S(c).image(a, b, d, e); };
    p.showText = [](void *c, const void *t, int32_t f) { S(c).showText(t, f); };
    p.annotate = [](void *c, OSType s, const void *d, int32_t n) { S(c).annotate(s, d, n); };
    return p;
}

// `ZGMSlots` views the table as an array of slots, so slots not named below keep `Nop0`.
ZGMProcs NullProcs()
{
    ZGMProcs p{};
    p.version = kZGMProcsVersion;
    p.count = kZGMProcCount;
    void **slots = ZGMSlots(&p);
    for (int i = 0; i < kZGMProcCount; ++i) slots[i] = reinterpret_cast<void *>(Nop0);
    p.moveTo = p.lineTo = NopPoint;
    p.curveTo = NopCurve;
    p.curveToFromCurrent = NopCurve2;
    p.translate = NopFixed2;
    p.concatTransform = NopMatrix;
    p.setLineWidth = p.setMiterLimit = p.setGray = NopFixed;
    p.setDash = NopDash;
    p.setLineCap = p.setLineJoin = p.setOverprint = NopInt;
    p.setCMYKColor = NopCMYK;
    p.image = NopImage;
    p.showText = NopText;
    p.annotate = NopAnnotate;
    return p;
}

// Prints a 16.16 value in exact decimal, with no trailing zeros. For 0x18000: the integer part is
// 1; the fraction 0x8000 × 152587890625 = 5000000000000000, which trims to "5", giving "1.5". The
// value is widened to 64 bits so that negating the most negative Fixed cannot overflow.
std::string FormatFixed(Fixed f)
{
    int64_t v = f;
    std::string s = v < 0 ? "-" : "";
    uint64_t a = uint64_t(v < 0 ? -v : v);
    s += std::to_string(a >> 16);
    uint64_t frac = a & 0xFFFF;
    if (frac) {
        // frac / 65536 = frac * 5^16 / 10^16 exactly.
        uint64_t digits = frac * 152587890625ull;
        std::string d = std::to_string(digits);
        // Padding to 16 digits keeps leading zeros: a fraction of 1 gives 152587890625, which
        // reads as 0.0000152587890625.
        d = std::string(16 - d.size(), '0') + d;
        while (!d.empty() && d.back() == '0') d.pop_back();
        s += "." + d;
    }
    return s;
}

// ---------------------------------------------------------------- text runs
namespace {

// Byte ranges that begin a two-byte character in scripts 1 to 3; every other script is treated as
// single-byte.
bool IsLeadByte(int32_t script, uint8_t b)
{
    switch (script) {
    case 1: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 2: return b >= 0xA1 && b <= 0xF9;
    case 3: return b >= 0xA1 && b <= 0xFE;
    default: return false;
    }
}

// Double-byte characters as code points, through iconv; a converter per
// script, opened at its first character and kept for the drawing.
class DoubleByteDecoder {
public:
    DoubleByteDecoder() = default;
    DoubleByteDecoder(const DoubleByteDecoder &) = delete;
    DoubleByteDecoder &operator=(const DoubleByteDecoder &) = delete;
    ~DoubleByteDecoder()
    {
        for (iconv_t cd : open_)
            if (cd != iconv_t(-1)) iconv_close(cd);
    }
    // 0 when the pair has none.
    uint32_t decode(int32_t script, const uint8_t *p)
    {
        if (script < 1 || script > 3) return 0;
        // One converter per script, opened on its first use. A failed open stays -1, and `tried_`
        // keeps it from being retried.
        iconv_t &cd = open_[script - 1];
        if (!tried_[script - 1]) {
            tried_[script - 1] = true;
            cd = iconv_open("UTF-32LE", script == 1 ? "CP932" : script == 2 ? "BIG5" : "CP949");
        }
        if (cd == iconv_t(-1)) return 0;
        // Resetting before each pair means an earlier failed or partial conversion cannot change
        // this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        char in[2] = {char(p[0]), char(p[1])}, out[8];
        char *ip = in, *op = out;
        size_t il = 2, ol = sizeof out;
        // Exactly one UTF-32 code unit must come out, which leaves 4 of the 8 output bytes free;
        // no output, or more than one code unit, gives 0.
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || ol != 4) return 0;
        return uint32_t(uint8_t(out[0])) | uint32_t(uint8_t(out[1])) << 8 | uint32_t(uint8_t(out[2])) << 16 |
               uint32_t(uint8_t(out[3])) << 24;
    }

private:
    iconv_t open_[3] = {iconv_t(-1), iconv_t(-1), iconv_t(-1)};
    bool tried_[3] = {};
};

// Script 0 goes through Mac Roman, except 0xDB. In script 1, 0xA1 to 0xDF map to U+FF61 to U+FF9F.
// Otherwise only ASCII maps, and 0 means no glyph.
uint32_t DecodeSingle(int32_t script, uint8_t b)
{
    if (script == 0) return b == 0xDB ? 0xA4 : ridedu::text::MacRomanToUnicode(b);  // 0xDB: the currency sign
    if (script == 1 && b >= 0xA1 && b <= 0xDF) return 0xFF61 + (b - 0xA1u);
    return b < 0x80 ? b : 0;
}

// A record's characters: code point, the byte its width is measured by,
// and whether it was a space.
struct TextChar {
    uint32_t cp;
    uint8_t measure;
    bool space;
};

// A two-byte character is measured by its lead byte, and only a single-byte 0x20 counts as a
// space.
std::vector<TextChar> CharsOf(const ZGMTextRecord &r, DoubleByteDecoder &decoder)
{
    std::vector<TextChar> out;
    if (!r.text || r.length <= 0) return out;
    for (int32_t i = 0; i < r.length; ++i) {
        uint8_t b = r.text[i];
        if (IsLeadByte(r.script, b) && i + 1 < r.length) {  // a lone trailing lead byte is a single byte
            out.push_back({decoder.decode(r.script, r.text + i), b, false});
            ++i;
        } else {
            out.push_back({DecodeSingle(r.script, b), b, b == ' '});
        }
    }
    return out;
}

// No font name gives -1, which `place` skips.
int16_t FontNumberOf(const ZGMTextRecord &r)
{
    return r.fontName ? int16_t(UNIXGetFamilyParentAndSuffix(r.fontName, nullptr, 0, nullptr, 0)) : int16_t(-1);
}

}  // namespace

// ------------------------------------------------------------------ recorder
void ZGMRecorder::showText(const void *record, int32_t flags)
{
    // Prints one header line, then one line per record in the chain, stopping after 100000 records
    // so that a looping chain still ends.
    line("showText " + std::to_string(flags));
    int n = 0;
    for (auto *r = static_cast<const ZGMTextRecord *>(record); r && n < 100000; r = r->next, ++n) {
        std::string s = "  run ";
        s += r->fontName ? r->fontName : "(none)";
        s += " \"";
        for (int32_t i = 0; r->text && i < r->length; ++i) {
            uint8_t b = r->text[i];
            char buf[8];
            // Backslash and quote are escaped along with non-printing bytes, so the quoted text
            // cannot be misread.
            if (b >= 32 && b < 127 && b != '\\' && b != '"') s += char(b);
            else {
                std::snprintf(buf, sizeof buf, "\\x%02x", b);
                s += buf;
            }
        }
        s += "\" matrix";
        for (Fixed f : r->matrix) s += " " + FormatFixed(f);
        s += " at " + pt(r->start) + " flags " + std::to_string(r->flags);
        if (r->extra) s += " extra " + pt(*r->extra) + " after " + std::to_string(r->extraFollows);
        if (r->script) s += " script " + std::to_string(r->script);
        line(s);
    }
}

// Either destination may be absent; the line goes to each one that is set.
void ZGMRecorder::line(const std::string &s)
{
    if (text_) {
        *text_ += s;
        *text_ += '\n';
    }
    if (out_) {
        std::fputs(s.c_str(), out_);
        std::fputc('\n', out_);
    }
}

void ZGMRecorder::concatTransform(const Fixed *m, int32_t flags)
{
    std::string s = "concatTransform";
    // Reads exactly six matrix entries.
    for (int i = 0; i < 6; ++i) s += " " + FormatFixed(m[i]);
    line(s + " " + std::to_string(flags));
}

void ZGMRecorder::setDash(Fixed offset, int32_t count, const Fixed *lengths)
{
    std::string s = "setDash " + FormatFixed(offset) + " " + std::to_string(count);
    // `count` lengths are read; a count of zero or less prints none.
    for (int32_t i = 0; i < count; ++i) s += " " + FormatFixed(lengths[i]);
    line(s);
}

void ZGMRecorder::image(int32_t a, int32_t b, int32_t c, int32_t d)
{
    line("image " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
}

void ZGMRecorder::annotate(OSType selector, const void *data, int32_t length)
{
    std::string s = "annotate " + FourCCString(selector) + " ";
    const auto *p = static_cast<const unsigned char *>(data);
    // At most 64 bytes are shown, with spaces escaped too, but the line still ends with the full
    // length.
    for (int32_t i = 0; p && i < length && i < 64; ++i) {
        char buf[8];
        if (p[i] > 32 && p[i] < 127 && p[i] != '\\') s += char(p[i]);
        else {
            std::snprintf(buf, sizeof buf, "\\x%02x", p[i]);
            s += buf;
        }
    }
    line(s + " " + std::to_string(length));
}

// -------------------------------------------------------------------- cairo
namespace {

// One FreeType library for every face; opening and closing faces is
// serialised, each face is used by one thread.
std::mutex &FreeTypeMutex()
{
    static std::mutex m;
    return m;
}

FT_Library FreeTypeLibrary()
{
    // Initialised once, on first use. On failure it stays null, and every `OpenFace` then returns
    // null.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) ? nullptr : l;
    }();
    return library;
}

FT_Face OpenFace(int16_t number)
{
    char path[1024];
    int32_t index = 0;
    FT_Face ft = nullptr;
    // The font file is looked up outside the lock; only FreeType's face creation is serialised.
    if (!FreeTypeLibrary() || UNIXGetFontFile(number, path, sizeof path, &index) != 0) return nullptr;
    std::lock_guard<std::mutex> lock(FreeTypeMutex());
    if (FT_New_Face(FreeTypeLibrary(), path, index, &ft) != 0) return nullptr;
    // A Unicode charmap lets `FT_Get_Char_Index` take code points; if selecting it fails, that is
    // ignored.
    FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
    return ft;
}

// Takes `void *` so it can serve as cairo's user-data destroy callback as well.
void CloseFace(void *ft)
{
    std::lock_guard<std::mutex> lock(FreeTypeMutex());
    FT_Done_Face(FT_Face(ft));
}

// Only the key's address matters to cairo.
const cairo_user_data_key_t kFaceKey{};

// A run of glyphs placed in user space, in a face at its font matrix.
struct GlyphRun {
    cairo_font_face_t *face;  // owned by the layout
    cairo_matrix_t font;
    std::vector<cairo_glyph_t> glyphs;
};

struct TextOp {
    int32_t flags;
    std::vector<GlyphRun> runs;
    double reach;  // how far ink may lie from a glyph origin, in user space
};

// The render modes that draw or clip; text without any of them is ignored.
constexpr int32_t kRenderAny = kZGMRenderFill | kZGMRenderStroke | kZGMRenderClip;

// The widest of a matrix's stretches, or more (the Frobenius norm).
double Stretch(double xx, double yx, double xy, double yy) { return std::sqrt(xx * xx + yx * yx + xy * xy + yy * yy); }

}  // namespace

// The drawing state on one cairo context: today's page or one band worker's.
struct ZGMCairo::Page {
    // cairo_save does not keep the current path, so `gsave` stores a copy along with the hidden
    // flag.
    struct Saved {
        cairo_path_t *path;
        bool hidden;
    };
    cairo_t *cr = nullptr;
    std::vector<Saved> saved;
    // Set by a singular matrix. Only a `grestore` of a state saved before it clears it again.
    bool hidden = false;  // under a singular matrix until its grestore

    Page(cairo_surface_t *surface, const cairo_matrix_t &base)
    {
        cr = cairo_create(surface);
        // PostScript's initial state: y up, black, width 1, butt caps, miter joins, limit 10.
        cairo_set_matrix(cr, &base);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Fills use the nonzero winding rule.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        // Glyphs unhinted, placed where the widths put them.
        cairo_font_options_t *opts = cairo_font_options_create();
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, opts);
        cairo_font_options_destroy(opts);
        cairo_set_line_width(cr, 1);
        cairo_set_miter_limit(cr, 10);
    }
    ~Page()
    {
        for (Saved &s : saved) cairo_path_destroy(s.path);
        cairo_destroy(cr);
    }
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;

    bool drawing() const { return !hidden; }

    void newPath() { cairo_new_path(cr); }
    void moveTo(ZGMPoint p)
    {
        if (drawing()) cairo_move_to(cr, D(p.x), D(p.y));
    }
    void lineTo(ZGMPoint p)
    {
        if (drawing()) cairo_line_to(cr, D(p.x), D(p.y));
    }
    void curveTo(ZGMPoint a, ZGMPoint b, ZGMPoint c)
    {
        if (drawing()) cairo_curve_to(cr, D(a.x), D(a.y), D(b.x), D(b.y), D(c.x), D(c.y));
    }
    void curveToFromCurrent(ZGMPoint b, ZGMPoint c)
    {
        // The current point is the first control point; with no current point the call is ignored.
        if (!drawing() || !cairo_has_current_point(cr)) return;
        double x, y;
        cairo_get_current_point(cr, &x, &y);
        cairo_curve_to(cr, x, y, D(b.x), D(b.y), D(c.x), D(c.y));
    }
    void closePath()
    {
        if (drawing()) cairo_close_path(cr);
    }
    void clip()
    {
        // The path is preserved: clipping does not consume it here, so it can still be filled or
        // stroked.
        if (drawing()) cairo_clip_preserve(cr);
    }
    void gsave()
    {
        cairo_save(cr);
        saved.push_back(Saved{cairo_copy_path(cr), hidden});
    }
    void grestore()
    {
        if (saved.empty()) return;  // a grestore without its gsave does nothing
        Saved s = saved.back();
        saved.pop_back();
        // After the restore, the path becomes the one saved at `gsave`; if that copy failed, the
        // path stays empty.
        cairo_restore(cr);
        cairo_new_path(cr);
        if (s.path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, s.path);
        cairo_path_destroy(s.path);
        hidden = s.hidden;
    }
    void translate(Fixed x, Fixed y)
    {
        if (drawing()) cairo_translate(cr, D(x), D(y));
    }
    // The new matrix is applied before the current one, as in PostScript's concat. A singular or
    // non-finite result is never installed; the page hides instead, and nothing is drawn until the
    // matching `grestore`.
    void concatTransform(const Fixed *m)
    {
        if (!drawing()) return;
        cairo_matrix_t add, now, combined;
        cairo_matrix_init(&add, D(m[0]), D(m[1]), D(m[2]), D(m[3]), D(m[4]), D(m[5]));
        cairo_get_matrix(cr, &now);
        cairo_matrix_multiply(&combined, &add, &now);
        cairo_matrix_t probe = combined;
        double det = combined.xx * combined.yy - combined.xy * combined.yx;
        if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS || !std::isfinite(det) || std::fabs(det) < 1e-12) {
            hidden = true;  // a singular matrix: nothing under it shows
            return;
        }
        cairo_set_matrix(cr, &combined);
    }
    void setLineWidth(Fixed w)
    {
        // A negative width is drawn with its absolute value.
        if (drawing()) cairo_set_line_width(cr, std::fabs(D(w)));
    }
    void setDash(Fixed offset, int32_t count, const Fixed *lengths)
    {
        if (!drawing()) return;
        // Any negative length, no lengths, or all zeros give a solid line.
        bool usable = count > 0;
        bool anyNonZero = false;
        std::vector<double> d;
        for (int32_t i = 0; i < count; ++i) {
            if (lengths[i] < 0) usable = false;
            if (lengths[i] > 0) anyNonZero = true;
            d.push_back(D(lengths[i]));
        }
        if (!usable || !anyNonZero) cairo_set_dash(cr, nullptr, 0, 0);  // solid
        else cairo_set_dash(cr, d.data(), int(d.size()), D(offset));
    }
    void setLineCap(int32_t v)
    {
        // Codes outside 0 to 2 leave the cap unchanged.
        static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
        if (drawing() && v >= 0 && v <= 2) cairo_set_line_cap(cr, caps[v]);
    }
    void setLineJoin(int32_t v)
    {
        static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
        if (drawing() && v >= 0 && v <= 2) cairo_set_line_join(cr, joins[v]);
    }
    void setMiterLimit(Fixed v)
    {
        // Limits below 1 are ignored.
        if (drawing() && D(v) >= 1.0) cairo_set_miter_limit(cr, D(v));
    }
    void setGray(Fixed g)
    {
        if (!drawing()) return;
        double v = Unit(g);
        cairo_set_source_rgb(cr, v, v, v);
    }
    // Naive CMYK to RGB, with each channel computed as 1 − min(1, colour + black): c = 0.5 and k =
    // 0.25 give red 0.25, and green and blue 0.75 when m = y = 0.
    void setCMYKColor(Fixed c, Fixed m, Fixed y, Fixed k)
    {
        if (!drawing()) return;
        double kk = Unit(k);
        cairo_set_source_rgb(cr, 1 - std::fmin(1, Unit(c) + kk), 1 - std::fmin(1, Unit(m) + kk),
                             1 - std::fmin(1, Unit(y) + kk));
    }
    // paint false: another worker paints it; the path is consumed all the same.
    void fill(bool paint)
    {
        // A hidden page, or a worker whose band this painting misses, still clears the path, so
        // every worker's path stays in step.
        if (hidden || !paint) cairo_new_path(cr);
        else cairo_fill(cr);
    }
    void stroke(bool paint)
    {
        if (hidden || !paint) cairo_new_path(cr);
        else cairo_stroke(cr);
    }
    // The current path is kept aside, because glyph outlines would otherwise join it; it is put
    // back at the end whatever the render mode.
    void text(const TextOp &t)
    {
        const int32_t flags = t.flags;
        if (!drawing() || !(flags & kRenderAny)) return;
        cairo_path_t *kept = cairo_copy_path(cr);
        cairo_new_path(cr);
        for (const GlyphRun &run : t.runs) {
            cairo_set_font_face(cr, run.face);
            cairo_set_font_matrix(cr, &run.font);
            // A font cairo cannot scale shows nothing.
            if (cairo_scaled_font_status(cairo_get_scaled_font(cr)) != CAIRO_STATUS_SUCCESS) continue;
            if (run.glyphs.empty()) continue;
            // Fill alone draws through `cairo_show_glyphs`; every other mode builds outlines.
            if ((flags & kRenderAny) == kZGMRenderFill) {
                cairo_show_glyphs(cr, run.glyphs.data(), int(run.glyphs.size()));  // through the glyph cache
                continue;
            }
            cairo_glyph_path(cr, run.glyphs.data(), int(run.glyphs.size()));
            // With clipping asked for, the outlines are neither filled nor stroked; they pile up
            // across runs for the clip below.
            if (!(flags & kZGMRenderClip)) {
                if ((flags & kZGMRenderFill) && (flags & kZGMRenderStroke)) {
                    cairo_fill_preserve(cr);
                    cairo_stroke(cr);
                } else if (flags & kZGMRenderFill) {
                    cairo_fill(cr);
                } else {
                    cairo_stroke(cr);
                }
            }
        }
        if (flags & kZGMRenderClip) cairo_clip(cr);  // the outlines of every run together
        cairo_new_path(cr);
        if (kept->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, kept);
        cairo_path_destroy(kept);
    }
};

// Text records to glyph runs: the characters decoded, glyphs looked up in
// the faces that gave the widths, placed by those widths. The faces drawn
// with are made here too, one per font for every thread, so that glyphs are
// rendered once (cairo locks a face while it renders from it).
struct ZGMCairo::Layout {
    // Two FreeType faces per font: `ft` for character look-ups and measuring on the layout's
    // thread, and a second one owned by `draw`.
    struct Face {
        FT_Face ft = nullptr;               // for look-ups on the layout's thread
        cairo_font_face_t *draw = nullptr;  // on its own FreeType face
        std::map<unsigned long, double> reach;  // by glyph: farthest outline point from the origin, in em
    };
    std::map<int, Face> faces;                    // by host font number
    std::map<std::string, int16_t> fontNumbers;  // by PostScript name
    DoubleByteDecoder decoder;

    Layout() = default;
    Layout(const Layout &) = delete;
    Layout &operator=(const Layout &) = delete;
    ~Layout()
    {
        for (auto &f : faces) {
            if (f.second.ft) CloseFace(f.second.ft);
            if (f.second.draw) cairo_font_face_destroy(f.second.draw);
        }
    }

    // Results are cached by font number, failures included, so a font that will not open is tried
    // only once.
    Face &face(int16_t number)
    {
        auto it = faces.find(number);
        if (it != faces.end()) return it->second;
        Face &f = faces[number];
        f.ft = OpenFace(number);
        // The second face lives as user data of the cairo face, closed when cairo destroys it; if
        // attaching fails, it is closed here at once.
        FT_Face ft = f.ft ? OpenFace(number) : nullptr;
        if (ft) {
            f.draw = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
            if (cairo_font_face_set_user_data(f.draw, &kFaceKey, ft, CloseFace)) CloseFace(ft);
        } else if (f.ft) {
            CloseFace(f.ft);
            f.ft = nullptr;
        }
        return f;
    }

    // Farthest any outline point of a glyph lies from its origin, in em;
    // infinite when the face has no outlines to measure.
    static double GlyphReach(Face &f, unsigned long index)
    {
        // Cached per glyph, including the infinite result. Example: a box from (−100, −200) to
        // (600, 700) in a 1000-unit em gives hypot(600, 700) ≈ 922 units, and 0.922 × 1.125 +
        // 0.0625 ≈ 1.10 em.
        auto it = f.reach.find(index);
        if (it != f.reach.end()) return it->second;
        double r = INFINITY;
        if (FT_IS_SCALABLE(f.ft) && f.ft->units_per_EM > 0 &&
            FT_Load_Glyph(f.ft, FT_UInt(index), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            f.ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox box;
            FT_Outline_Get_CBox(&f.ft->glyph->outline, &box);
            double far = std::hypot(std::fmax(std::fabs(double(box.xMin)), std::fabs(double(box.xMax))),
                                    std::fmax(std::fabs(double(box.yMin)), std::fabs(double(box.yMax))));
            r = far / f.ft->units_per_EM * 1.125 + 0.0625;  // with room for rounding and the rasteriser
        }
        f.reach[index] = r;
        return r;
    }

    // measure: also find how far the glyphs' ink may reach (for the bands).
    TextOp place(const void *record, int32_t flags, bool measure)
    {
        // The 100000-record cap matches the recorder's, so a looping chain still ends.
        TextOp op{flags, {}, 0};
        int n = 0;
        for (auto *r = static_cast<const ZGMTextRecord *>(record); r && n < 100000; r = r->next, ++n) {
            if (!r->fontName) continue;
            auto known = fontNumbers.find(r->fontName);
            // Font numbers are remembered by name, -1 included, so each name is resolved once.
            if (known == fontNumbers.end()) known = fontNumbers.emplace(r->fontName, FontNumberOf(*r)).first;
            const int16_t number = known->second;
            if (number < 0) continue;
            Face &f = face(number);
            if (!f.ft) continue;
            const double a = D(r->matrix[0]), b = D(r->matrix[1]), c = D(r->matrix[2]), d = D(r->matrix[3]);
            // A singular font matrix is skipped, as a singular transform hides drawing on the
            // page.
            if (!std::isfinite(a * d - b * c) || std::fabs(a * d - b * c) < 1e-12) continue;
            GlyphRun run{f.draw, {}, {}};
            cairo_matrix_init(&run.font, a, b, c, d, 0, 0);  // c and d come negated: font space is y-down
            double x = D(r->start.x), y = D(r->start.y), reach = 0;
            const bool spacing = r->extra && (r->flags & (kZGMTextCharSpacing | kZGMTextWordSpacing));
            for (const TextChar &ch : CharsOf(*r, decoder)) {
                // A character with no code point, or no glyph in the face, places nothing but
                // still advances the pen.
                unsigned long index = ch.cp ? FT_Get_Char_Index(f.ft, ch.cp) : 0;
                if (index) {
                    run.glyphs.push_back(cairo_glyph_t{index, x, y});
                    if (measure) reach = std::fmax(reach, GlyphReach(f, index));
                }
                // The width is an em fraction in 16.16, applied along the matrix's first column:
                // with a = 12, b = 0 and a width of 0.5, x moves by 6.
                double w = UNIXGetCharWidth(number, ch.measure) / 65536.0;
                x += a * w;
                y += b * w;
                // `extraFollows` 1 adds the extra offset after every character, 2 only after
                // spaces; either only when a spacing flag and an offset are both given.
                if (spacing && (r->extraFollows == 1 || (r->extraFollows == 2 && ch.space))) {
                    x += D(r->extra->x);
                    y += D(r->extra->y);
                }
            }
            // The em-sized reach is scaled by the font matrix's stretch; an infinite reach makes
            // `mark` give the text to every band.
            op.reach = std::fmax(op.reach, reach * Stretch(a, b, c, d));
            op.runs.push_back(std::move(run));
        }
        return op;
    }
};

// ---------------------------------------------------------------- the bands
namespace {

// The path-building calls come first, from newPath through closePath; `replay` and `ownPath` test
// them by range, so that order must hold.
enum class Op : uint8_t {
    newPath,
    moveTo,
    lineTo,
    curveTo,
    curveToFromCurrent,
    closePath,
    clip,
    gsave,
    grestore,
    translate,
    concat,
    lineWidth,
    dash,
    cap,
    join,
    miter,
    gray,
    cmyk,
    fill,
    stroke,
    text,
};

// One recorded call. Paintings carry the bands their ink may touch
// (first, last), and so do the calls that built their path when no other
// worker needs it; other calls are replayed by every worker.
struct Command {
    Op op;
    // The default range covers every possible worker, since there are never more than 255.
    uint8_t first = 0, last = 255;
    int32_t i = 0;  // an integer argument, or the index of a text or dash
    Fixed f[6] = {};
};

struct Chunk {
    std::vector<Command> commands;
    std::vector<std::vector<Fixed>> dashes;
    std::vector<TextOp> texts;
    // Text-heavy chunks are published early, bounding the glyph data they carry.
    size_t glyphs = 0;            // in the texts
    std::atomic<int> pending{0};  // workers yet to replay it
};

constexpr size_t kChunkCommands = 8192;
constexpr size_t kChunkGlyphs = 16384;  // text makes smaller chunks
// `publish` blocks the recorder while 16 published chunks are still waiting to be retired.
constexpr size_t kChunksAhead = 16;  // recorded and not yet replayed by all

}  // namespace

struct ZGMCairo::Bands {
    struct Worker {
        // A whole page of its own: its band's rows end right there. Only
        // they are whitened (blending reads no other pixel than it writes).
        cairo_surface_t *surface = nullptr;
        std::unique_ptr<Page> page;
        std::thread thread;
        ~Worker()
        {
            // The page's context refers to the surface, so it goes first.
            page.reset();
            if (surface) cairo_surface_destroy(surface);
        }
    };

    cairo_surface_t *surface;
    cairo_matrix_t base;
    int bandRows;
    std::vector<std::unique_ptr<Worker>> workers;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Chunk>> chunks;  // published, in order
    // The recorder compares this with the published count to know how far ahead it is.
    size_t retired = 0;                          // chunks every worker has replayed
    std::vector<std::vector<Command>> spare;     // their command buffers, for reuse
    bool closed = false;

    // Touched only by the recording thread, so it needs no lock.
    std::unique_ptr<Chunk> open;  // being recorded
    // The current path was begun empty at open->commands[pathFrom], and
    // since then only path and paint settings were recorded: the workers
    // that do not paint it need not build it.
    size_t pathFrom = 0;
    bool pathOwned = true;

    // The recorder's copy of what decides where ink can go.
    struct State {
        // A copy of the matrix, line width and miter limit, kept in step with the workers'
        // contexts so ink can be located without asking them.
        cairo_matrix_t m;
        double lineWidth = 1, miter = 10;
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;  // the path's device box
    };
    State state;
    std::vector<State> stack;

    Bands(cairo_surface_t *s, const cairo_matrix_t &b, int count, int height) : surface(s), base(b)
    {
        // Rows per band, rounded up: a height of 1000 with 3 workers gives 334, and the last band
        // has 332 rows.
        bandRows = (height + count - 1) / count;
        state.m = base;
        for (int k = 0; k < count; ++k) {
            auto w = std::make_unique<Worker>();
            w->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(surface),
                                                    cairo_image_surface_get_height(surface));
            cairo_t *white = cairo_create(w->surface);
            cairo_set_source_rgb(white, 1, 1, 1);
            // The last band may be short or even empty: a height of 10 with 6 workers gives 2-row
            // bands, and the sixth, starting at row 10, is 0 rows.
            cairo_rectangle(white, 0, double(k) * bandRows, cairo_image_surface_get_width(surface),
                            std::max(0, std::min(bandRows, height - k * bandRows)));
            cairo_fill(white);
            cairo_destroy(white);
            w->page = std::make_unique<Page>(w->surface, base);
            workers.push_back(std::move(w));
        }
        try {
            // If a thread cannot be made, `std::thread` throws. The workers already started are
            // ended, and the exception goes on to the constructor, which then draws on a single
            // page.
            for (int k = 0; k < count; ++k) workers[size_t(k)]->thread = std::thread([this, k] { run(k); });
        } catch (...) {  // no thread to be had: the started ones end, and the caller draws on its own
            close();
            throw;
        }
    }
    ~Bands() { close(); }

    // Safe to call twice: `publish` has nothing left to send, and joined threads are no longer
    // joinable.
    void close()  // waits for the workers to replay everything recorded
    {
        publish();
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        changed.notify_all();
        for (auto &w : workers)
            if (w->thread.joinable()) w->thread.join();
    }

    // The first error of any worker's context.
    cairo_status_t status() const
    {
        // Returns the first failing worker's status, checking in band order.
        for (auto &w : workers)
            if (cairo_status(w->page->cr) != CAIRO_STATUS_SUCCESS) return cairo_status(w->page->cr);
        return CAIRO_STATUS_SUCCESS;
    }

    // ---- recording (the parser's thread)
    Command &add(Op op)
    {
        // A new chunk takes a command buffer left by a retired one, taken under the lock because
        // workers return buffers there.
        if (!open) {
            open = std::make_unique<Chunk>();
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!spare.empty()) {
                    open->commands = std::move(spare.back());
                    spare.pop_back();
                }
            }
            open->commands.reserve(kChunkCommands);
        }
        open->commands.push_back(Command{op});
        // The reference is valid only until the next `add`.
        return open->commands.back();
    }
    void flushIfFull()
    {
        // Called after each recorded call, not inside `add`, so a command and its dash or text
        // data always land in the same chunk.
        if (open && (open->commands.size() >= kChunkCommands || open->glyphs >= kChunkGlyphs)) publish();
    }
    void publish()
    {
        if (!open || open->commands.empty()) return;
        // A path begun in this chunk leaves with it, and its commands can no longer be marked.
        // Only a path begun at the very end of the chunk, when `pathFrom` equals its size, starts
        // empty in the next chunk and stays owned.
        pathOwned = pathOwned && pathFrom == open->commands.size();  // its start leaves with the chunk
        pathFrom = 0;
        open->pending = int(workers.size());
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waits for workers to retire chunks when too many are outstanding.
            changed.wait(lock, [&] { return chunks.size() - retired < kChunksAhead; });
            chunks.push_back(std::move(open));
        }
        changed.notify_all();
    }

    // The path's box in device space through the recorder's matrix; only its y range is used, to
    // pick bands.
    void point(double x, double y)
    {
        const cairo_matrix_t &m = state.m;
        double dx = m.xx * x + m.xy * y + m.x0, dy = m.yx * x + m.yy * y + m.y0;
        state.x0 = std::fmin(state.x0, dx);
        state.x1 = std::fmax(state.x1, dx);
        state.y0 = std::fmin(state.y0, dy);
        state.y1 = std::fmax(state.y1, dy);
    }
    // Called after each newPath and each painting, so the next path starts empty and owned at the
    // end of the open chunk.
    void clearPath()
    {
        state.x0 = state.y0 = INFINITY;
        state.x1 = state.y1 = -INFINITY;
        pathOwned = true;
        pathFrom = open ? open->commands.size() : 0;
    }
    // A call the path's skipping would not survive (it keeps, uses or
    // restores a path).
    void pathShared() { pathOwned = false; }
    // The painting just added: its path's calls go to its bands only.
    void ownPath()
    {
        // Gives the painting's band range to the path calls since `pathFrom`, but not to newPath,
        // so every worker still clears its path.
        if (!pathOwned || !open) return;
        Command &paint = open->commands.back();
        for (size_t n = pathFrom; n + 1 < open->commands.size(); ++n) {
            Command &c = open->commands[n];
            if (c.op <= Op::closePath && c.op != Op::newPath) {
                c.first = paint.first;
                c.last = paint.last;
            }
        }
    }
    double stretch() const { return Stretch(state.m.xx, state.m.yx, state.m.xy, state.m.yy); }

    // The bands that rows y0 to y1, widened by `reach` pixels, touch.
    void mark(Command &c, double y0, double y1, double reach)
    {
        const int last = int(workers.size()) - 1;
        const double top = y0 - reach - 2, bottom = y1 + reach + 2;  // 2: anti-aliasing and rounding
        // An empty path leaves the box at +∞ to −∞, so top > bottom; NaN or infinite edges also
        // give every band.
        if (!(top <= bottom) || !std::isfinite(top) || !std::isfinite(bottom)) {
            c.first = 0;  // an empty or unmeasurable box: every band waits for it
            c.last = uint8_t(last);
            return;
        }
        auto band = [&](double y) {
            if (y < 0) return 0;
            // Rows below the last band go to the last worker.
            if (y >= double(bandRows) * (last + 1)) return last;
            return std::min(last, int(y) / bandRows);
        };
        c.first = uint8_t(band(top));
        c.last = uint8_t(band(bottom));
    }

    // ---- replaying (each worker)
    void run(int k)
    {
        // Each worker walks the chunks in order with its own index, and stops only once it is
        // closed and has replayed every chunk.
        size_t index = 0;
        for (;;) {
            Chunk *c;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return index < chunks.size() || closed; });
                if (index >= chunks.size()) break;
                // Elements of `chunks` may move, but each `Chunk` does not, so the pointer stays
                // valid after the lock is released.
                c = chunks[index].get();
            }
            for (const Command &command : c->commands) replay(k, *c, command);
            // The last worker to finish a chunk retires it: it returns the buffer, drops the
            // dashes and texts, and wakes a recorder waiting in `publish`. The `Chunk` object
            // itself stays in `chunks`.
            if (c->pending.fetch_sub(1) == 1) {
                std::lock_guard<std::mutex> lock(mutex);
                c->commands.clear();
                spare.push_back(std::move(c->commands));
                c->commands = {};
                c->dashes = {};
                c->texts = {};
                ++retired;
                changed.notify_all();
            } else {
                changed.notify_all();
            }
            ++index;
        }
    }

    // A painting is drawn by every worker whose band it may touch, whole
    // and unclipped; the others only consume its path.
    template <class Paint, class Skip> void painting(int k, const Command &c, Paint paint, Skip skip)
    {
        if (k < c.first || k > c.last) skip();
        else paint();
    }

    // Each band's rows from its worker's page (after close).
    void gather()
    {
        unsigned char *to = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface), height = cairo_image_surface_get_height(surface);
        for (size_t k = 0; k < workers.size(); ++k) {
            cairo_surface_flush(workers[k]->surface);
            const unsigned char *from = cairo_image_surface_get_data(workers[k]->surface);
            const int y0 = int(k) * bandRows, y1 = std::min(height, y0 + bandRows);
            if (from && to && y1 > y0)
                std::memcpy(to + size_t(y0) * size_t(stride), from + size_t(y0) * size_t(stride),
                            size_t(y1 - y0) * size_t(stride));
        }
        // The rows were written behind cairo's back.
        cairo_surface_mark_dirty(surface);
    }

    void replay(int k, Chunk &chunk, const Command &c)
    {
        Page &p = *workers[size_t(k)]->page;
        auto at = [&](int n) { return ZGMPoint{c.f[2 * n], c.f[2 * n + 1]}; };
        // A newPath is never skipped, so every worker clears its path even when it builds none.
        if (c.op > Op::newPath && c.op <= Op::closePath && (k < c.first || k > c.last))
            return;  // building a path that only other workers paint
        switch (c.op) {
        case Op::newPath: p.newPath(); break;
        case Op::moveTo: p.moveTo(at(0)); break;
        case Op::lineTo: p.lineTo(at(0)); break;
        case Op::curveTo: p.curveTo(at(0), at(1), at(2)); break;
        case Op::curveToFromCurrent: p.curveToFromCurrent(at(0), at(1)); break;
        case Op::closePath: p.closePath(); break;
        case Op::clip: p.clip(); break;
        case Op::gsave: p.gsave(); break;
        case Op::grestore: p.grestore(); break;
        case Op::translate: p.translate(c.f[0], c.f[1]); break;
        case Op::concat: p.concatTransform(c.f); break;
        case Op::lineWidth: p.setLineWidth(c.f[0]); break;
        case Op::dash: {
            const std::vector<Fixed> &d = chunk.dashes[size_t(c.i)];
            p.setDash(c.f[0], int32_t(d.size()), d.data());
            break;
        }
        case Op::cap: p.setLineCap(c.i); break;
        case Op::join: p.setLineJoin(c.i); break;
        case Op::miter: p.setMiterLimit(c.f[0]); break;
        case Op::gray: p.setGray(c.f[0]); break;
        case Op::cmyk: p.setCMYKColor(c.f[0], c.f[1], c.f[2], c.f[3]); break;
        case Op::fill: painting(k, c, [&] { p.fill(true); }, [&] { p.fill(false); }); break;
        case Op::stroke: painting(k, c, [&] { p.stroke(true); }, [&] { p.stroke(false); }); break;
        case Op::text: {
            const TextOp &t = chunk.texts[size_t(c.i)];
            // A clip changes every worker's state, so it is replayed everywhere whatever bands it
            // touches.
            if (t.flags & kZGMRenderClip) p.text(t);  // changes only the clip: every worker
            else painting(k, c, [&] { p.text(t); }, [] {});
            break;
        }
        }
    }
};

// ------------------------------------------------------------- the front
ZGMCairo::ZGMCairo(Kind kind, const std::string &path, const Fixed bounds[4], double dpi, int threads)
    : kind_(kind), path_(path), layout_(std::make_unique<Layout>())
{
    // The bounds are left, bottom, right and top, in 16.16 points.
    const double left = D(bounds[0]), bottom = D(bounds[1]), right = D(bounds[2]), top = D(bounds[3]);
    const double wPt = right - left, hPt = top - bottom;
    if (!(wPt > 0) || !(hPt > 0)) {
        error_ = "the drawing's bounding box is empty";
        return;
    }
    // PNG pages are in pixels, so 144 dpi gives scale 2 and a 612 × 792 pt page becomes 1224 ×
    // 1584. SVG and PDF pages stay in points.
    const double scale = kind == Kind::png ? dpi / 72.0 : 1.0;
    // The 1e-9 stops a size that is whole up to rounding error from gaining a pixel.
    const double w = std::ceil(wPt * scale - 1e-9), h = std::ceil(hPt * scale - 1e-9);
    if (w > kMaxSide || h > kMaxSide) {
        error_ = "the page would be " + std::to_string(int64_t(w)) + " x " + std::to_string(int64_t(h)) +
                 " pixels; at most " + std::to_string(kMaxSide) + " a side";
        return;
    }
    width_ = int(w);
    height_ = int(h);
    switch (kind) {
    case Kind::png: surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_); break;
    case Kind::svg: surface_ = cairo_svg_surface_create(path.c_str(), wPt, hPt); break;
    case Kind::pdf: surface_ = cairo_pdf_surface_create(path.c_str(), wPt, hPt); break;
    }
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        error_ = std::string("cannot make the page: ") + cairo_status_to_string(cairo_surface_status(surface_));
        return;
    }
    cairo_matrix_t base;
    // Flips y: user point (left, top) goes to device (0, 0), and (left, bottom) to (0, h).
    cairo_matrix_init(&base, scale, 0, 0, -scale, -left * scale, top * scale);
    // Bands of at least 128 rows, on pages of a million pixels or more,
    // one per thread the host's large work may use ($PLUGHOST_THREADS, or
    // the processors, at most 4), while the workers' pages take at most
    // 512 MiB together.
    if (kind == Kind::png && threads == 0 && double(width_) * height_ >= 1e6) {
        unsigned cores = ridedu::parallel::Threads();
        const double pageBytes = 4.0 * width_ * height_;
        threads = int(std::min<double>(
            {cores ? cores : 1.0, 16.0, double(height_ / 128), std::floor(536870912.0 / pageBytes)}));
    }
    // Capped at 255 because band numbers are stored in a byte, and never more than one per row.
    threads = std::min({threads, 255, height_});
    if (kind == Kind::png && threads > 1) {
        cairo_surface_flush(surface_);
        try {
            bands_ = std::make_unique<Bands>(surface_, base, threads, height_);
        } catch (const std::system_error &) {
            bands_.reset();
        }
    }
    if (!bands_) {
        // Only the single page is whitened here, and every pixel of it.
        if (kind == Kind::png) {  // the band workers whiten their own pages
            cairo_t *white = cairo_create(surface_);
            cairo_set_source_rgb(white, 1, 1, 1);
            cairo_paint(white);
            cairo_destroy(white);
        }
        page_ = std::make_unique<Page>(surface_, base);
    }
}

ZGMCairo::~ZGMCairo()
{
    // The workers are joined first, because their texts use cairo faces owned by the layout and
    // their rows are copied into the surface.
    bands_.reset();
    page_.reset();
    layout_.reset();
    if (surface_) cairo_surface_destroy(surface_);
}

// A single page counts as one thread.
int ZGMCairo::threads() const { return bands_ ? int(bands_->workers.size()) : 1; }

namespace {

// The page as an 8-bit RGB PNG, at zlib's fastest level: files about 7 %
// larger than at the default level, deflated in about 60 % of the time.
cairo_status_t WritePng(cairo_surface_t *surface, const std::string &path)
{
    struct File {
        std::FILE *f = nullptr;
        png_structp png = nullptr;
        png_infop info = nullptr;
        ~File()
        {
            // Cleanup runs on every return, including after a libpng error.
            if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
            if (f) std::fclose(f);
        }
    } out;
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    out.f = std::fopen(path.c_str(), "wb");
    if (!out.f) return CAIRO_STATUS_WRITE_ERROR;
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!out.png || !(out.info = png_create_info_struct(out.png))) return CAIRO_STATUS_NO_MEMORY;
    // libpng's errors jump back here and become a write error.
    if (setjmp(png_jmpbuf(out.png))) return CAIRO_STATUS_WRITE_ERROR;
    png_init_io(out.png, out.f);
    png_set_compression_level(out.png, 1);
    png_set_IHDR(out.png, out.info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(out.png, out.info);
    // Pixels are native-endian 0x00RRGGBB words: B, G, R, unused in memory.
    png_set_bgr(out.png);
    // The fourth byte of each pixel is dropped, so 3-byte RGB is written.
    png_set_filler(out.png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < height; ++y)
        png_write_row(out.png, const_cast<png_bytep>(data + size_t(y) * size_t(stride)));
    png_write_end(out.png, out.info);
    // The file is detached so the cleanup does not close it again; a failing fclose still counts
    // as a write error.
    std::FILE *f = out.f;
    out.f = nullptr;
    return std::fclose(f) == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

// Band rows are gathered only if no worker failed. A PNG is written here with libpng, while
// `cairo_surface_finish` writes an SVG or PDF.
bool ZGMCairo::finish()
{
    // A page that could not be made reports its setup error and writes nothing.
    if (!error_.empty()) return false;
    if (bands_) {
        bands_->close();
        if (bands_->status() == CAIRO_STATUS_SUCCESS) bands_->gather();
    }
    cairo_status_t st = bands_ ? bands_->status() : cairo_status(page_->cr);
    if (st == CAIRO_STATUS_SUCCESS) {
        if (kind_ == Kind::png) {
            cairo_surface_mark_dirty(surface_);
            cairo_surface_flush(surface_);
            st = WritePng(surface_, path_);
        } else {
            cairo_surface_flush(surface_);
            cairo_surface_finish(surface_);
            st = cairo_surface_status(surface_);
        }
    }
    if (st != CAIRO_STATUS_SUCCESS) error_ = std::string("drawing failed: ") + cairo_status_to_string(st);
    return error_.empty();
}

// Each call goes to this thread's page, or is recorded for the workers.
#define LG_PAGE_OR_BANDS(pageCall, ...)                                                                  \
    do {                                                                                                    \
        if (page_) {                                                                                        \
            page_->pageCall;                                                                                \
        } else if (bands_) {                                                                                \
            Bands &b = *bands_;                                                                             \
            __VA_ARGS__;                                                                                    \
            b.flushIfFull();                                                                                \
        }                                                                                                   \
    } while (0)

// `clearPath` runs after the add, so the new path's calls start just past this newPath.
void ZGMCairo::newPath()
{
    LG_PAGE_OR_BANDS(newPath(), {
        b.add(Op::newPath);
        b.clearPath();
    });
}
void ZGMCairo::moveTo(ZGMPoint p)
{
    LG_PAGE_OR_BANDS(moveTo(p), {
        Command &c = b.add(Op::moveTo);
        c.f[0] = p.x; c.f[1] = p.y;
        b.point(D(p.x), D(p.y));
    });
}
void ZGMCairo::lineTo(ZGMPoint p)
{
    LG_PAGE_OR_BANDS(lineTo(p), {
        Command &c = b.add(Op::lineTo);
        c.f[0] = p.x; c.f[1] = p.y;
        b.point(D(p.x), D(p.y));
    });
}
void ZGMCairo::curveTo(ZGMPoint a, ZGMPoint p, ZGMPoint q)
{
    LG_PAGE_OR_BANDS(curveTo(a, p, q), {
        Command &c = b.add(Op::curveTo);
        c.f[0] = a.x; c.f[1] = a.y; c.f[2] = p.x; c.f[3] = p.y; c.f[4] = q.x; c.f[5] = q.y;
        b.point(D(a.x), D(a.y));  // the curve lies within its control points
        b.point(D(p.x), D(p.y));
        b.point(D(q.x), D(q.y));
    });
}
void ZGMCairo::curveToFromCurrent(ZGMPoint p, ZGMPoint q)
{
    // The curve's start is the current point, already in the box from the path's earlier points.
    LG_PAGE_OR_BANDS(curveToFromCurrent(p, q), {
        Command &c = b.add(Op::curveToFromCurrent);
        c.f[0] = p.x; c.f[1] = p.y; c.f[2] = q.x; c.f[3] = q.y;
        b.point(D(p.x), D(p.y));
        b.point(D(q.x), D(q.y));
    });
}
void ZGMCairo::closePath()
{
    LG_PAGE_OR_BANDS(closePath(), b.add(Op::closePath));
}
void ZGMCairo::clip()
{
    // A clip keeps the path for later use, so every worker must build it.
    LG_PAGE_OR_BANDS(clip(), {
        b.add(Op::clip);
        b.pathShared();
    });
}
void ZGMCairo::gsave()
{
    // The recorder saves its own state with the workers', so `grestore` brings back its matrix and
    // box as well.
    LG_PAGE_OR_BANDS(gsave(), {
        b.add(Op::gsave);
        b.stack.push_back(b.state);
        b.pathShared();
    });
}
void ZGMCairo::grestore()
{
    LG_PAGE_OR_BANDS(grestore(), {
        b.add(Op::grestore);
        b.pathShared();
        if (!b.stack.empty()) {
            b.state = b.stack.back();
            b.stack.pop_back();
        }
    });
}
void ZGMCairo::translate(Fixed x, Fixed y)
{
    // Marks the path as shared, so every worker builds the current path.
    LG_PAGE_OR_BANDS(translate(x, y), {
        Command &c = b.add(Op::translate);
        b.pathShared();
        c.f[0] = x; c.f[1] = y;
        cairo_matrix_translate(&b.state.m, D(x), D(y));
    });
}
void ZGMCairo::concatTransform(const Fixed *m, int32_t)
{
    // The same singularity test as `Page::concatTransform`, so the recorder's matrix stays equal
    // to each worker's.
    LG_PAGE_OR_BANDS(concatTransform(m), {
        Command &c = b.add(Op::concat);
        b.pathShared();
        for (int i = 0; i < 6; ++i) c.f[i] = m[i];
        cairo_matrix_t add, combined;
        cairo_matrix_init(&add, D(m[0]), D(m[1]), D(m[2]), D(m[3]), D(m[4]), D(m[5]));
        cairo_matrix_multiply(&combined, &add, &b.state.m);
        cairo_matrix_t probe = combined;
        double det = combined.xx * combined.yy - combined.xy * combined.yx;
        if (cairo_matrix_invert(&probe) == CAIRO_STATUS_SUCCESS && std::isfinite(det) && std::fabs(det) >= 1e-12)
            b.state.m = combined;  // else nothing shows until the grestore
    });
}
void ZGMCairo::setLineWidth(Fixed w)
{
    // The absolute value, as the page uses.
    LG_PAGE_OR_BANDS(setLineWidth(w), {
        b.add(Op::lineWidth).f[0] = w;
        b.state.lineWidth = std::fabs(D(w));
    });
}
void ZGMCairo::setDash(Fixed offset, int32_t count, const Fixed *lengths)
{
    // The lengths are copied into the open chunk, which `add` has just made sure exists; a
    // negative count stores none.
    LG_PAGE_OR_BANDS(setDash(offset, count, lengths), {
        Command &c = b.add(Op::dash);
        c.f[0] = offset;
        c.i = int32_t(b.open->dashes.size());
        b.open->dashes.emplace_back(lengths, lengths + std::max(count, 0));
    });
}
void ZGMCairo::setLineCap(int32_t v)
{
    LG_PAGE_OR_BANDS(setLineCap(v), b.add(Op::cap).i = v);
}
void ZGMCairo::setLineJoin(int32_t v)
{
    LG_PAGE_OR_BANDS(setLineJoin(v), b.add(Op::join).i = v);
}
void ZGMCairo::setMiterLimit(Fixed v)
{
    // Follows the page's rule that limits below 1 are ignored.
    LG_PAGE_OR_BANDS(setMiterLimit(v), {
        b.add(Op::miter).f[0] = v;
        if (D(v) >= 1.0) b.state.miter = D(v);
    });
}
void ZGMCairo::setGray(Fixed g)
{
    LG_PAGE_OR_BANDS(setGray(g), b.add(Op::gray).f[0] = g);
}
void ZGMCairo::setCMYKColor(Fixed cc, Fixed m, Fixed y, Fixed k)
{
    LG_PAGE_OR_BANDS(setCMYKColor(cc, m, y, k), {
        Command &c = b.add(Op::cmyk);
        c.f[0] = cc; c.f[1] = m; c.f[2] = y; c.f[3] = k;
    });
}
void ZGMCairo::fill()
{
    // A fill's ink stays inside its path's box, so it needs no reach.
    LG_PAGE_OR_BANDS(fill(true), {
        b.mark(b.add(Op::fill), b.state.y0, b.state.y1, 0);
        b.ownPath();
        b.clearPath();
    });
}
void ZGMCairo::stroke()
{
    // Example: width 2, miter limit 10, on a base scaled by 2 (stretch 2√2 ≈ 2.83): 1 × 10 × 2.83
    // ≈ 28 pixels. The 1.5 floor covers square caps.
    LG_PAGE_OR_BANDS(stroke(true), {
        // Joins reach at most the miter limit times half the width from the
        // path, square caps half the width times the root of two.
        const double reach = b.state.lineWidth / 2 * std::fmax(b.state.miter, 1.5) * b.stretch();
        b.mark(b.add(Op::stroke), b.state.y0, b.state.y1, reach);
        b.ownPath();
        b.clearPath();
    });
}
void ZGMCairo::showText(const void *record, int32_t flags)
{
    // Text that neither paints nor clips is not even recorded.
    if (!(page_ || bands_) || !(flags & kRenderAny)) return;
    if (page_) {
        // A single page does not need reach, so glyphs are placed without measuring.
        if (page_->drawing()) page_->text(layout_->place(record, flags, false));
        return;
    }
    Bands &b = *bands_;
    TextOp t = layout_->place(record, flags, true);
    double y0 = INFINITY, y1 = -INFINITY;
    const cairo_matrix_t &m = b.state.m;
    for (const GlyphRun &run : t.runs)
        for (const cairo_glyph_t &g : run.glyphs) {
            // Only the glyph origins are located here; `reach` covers the ink around them.
            double dy = m.yx * g.x + m.yy * g.y + m.y0;
            y0 = std::fmin(y0, dy);
            y1 = std::fmax(y1, dy);
        }
    double reach = t.reach;
    // The stroke's half width is added in user space, before the stretch is applied.
    if (flags & kZGMRenderStroke) reach += b.state.lineWidth / 2 * std::fmax(b.state.miter, 1.5);
    Command &c = b.add(Op::text);
    // Drawing text keeps and restores the current path, so every worker needs that path.
    b.pathShared();
    if (y0 > y1) y0 = y1 = 0;  // no glyphs: it paints nothing
    b.mark(c, y0, y1, reach * b.stretch());
    c.i = int32_t(b.open->texts.size());
    // Glyphs count towards the chunk's limit.
    for (const GlyphRun &run : t.runs) b.open->glyphs += run.glyphs.size();
    b.open->texts.push_back(std::move(t));
    b.flushIfFull();
}

#undef LG_PAGE_OR_BANDS

}  // namespace lghost
