#include "harness/ZGMBackends.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <iconv.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

#include "ridedu/files/MacRoman.h"
#include "ridedu/quickdraw/UnixFonts.h"

namespace lghost {

namespace {

ZGMSink &S(void *ctx) { return *static_cast<ZGMSink *>(ctx); }

template <int N> void Unused(void *ctx) { S(ctx).unusedSlot(N); }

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

double D(Fixed f) { return f / 65536.0; }
double Unit(Fixed f) { return std::fmin(1.0, std::fmax(0.0, D(f))); }

}  // namespace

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
        d = std::string(16 - d.size(), '0') + d;
        while (!d.empty() && d.back() == '0') d.pop_back();
        s += "." + d;
    }
    return s;
}

// ---------------------------------------------------------------- text runs
namespace {

bool IsLeadByte(int32_t script, uint8_t b)
{
    switch (script) {
    case 1: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 2: return b >= 0xA1 && b <= 0xF9;
    case 3: return b >= 0xA1 && b <= 0xFE;
    default: return false;
    }
}

// A double-byte character as a code point, through iconv; 0 when it has none.
uint32_t DecodeDoubleByte(int32_t script, const uint8_t *p)
{
    const char *from = script == 1 ? "CP932" : script == 2 ? "BIG5" : "CP949";
    iconv_t cd = iconv_open("UTF-32LE", from);
    if (cd == iconv_t(-1)) return 0;
    char in[2] = {char(p[0]), char(p[1])}, out[8];
    char *ip = in, *op = out;
    size_t il = 2, ol = sizeof out;
    uint32_t cp = 0;
    if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && ol == 4)
        cp = uint32_t(uint8_t(out[0])) | uint32_t(uint8_t(out[1])) << 8 | uint32_t(uint8_t(out[2])) << 16 |
             uint32_t(uint8_t(out[3])) << 24;
    iconv_close(cd);
    return cp;
}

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

std::vector<TextChar> CharsOf(const ZGMTextRecord &r)
{
    std::vector<TextChar> out;
    if (!r.text || r.length <= 0) return out;
    for (int32_t i = 0; i < r.length; ++i) {
        uint8_t b = r.text[i];
        if (IsLeadByte(r.script, b) && i + 1 < r.length) {  // a lone trailing lead byte is a single byte
            out.push_back({DecodeDoubleByte(r.script, r.text + i), b, false});
            ++i;
        } else {
            out.push_back({DecodeSingle(r.script, b), b, b == ' '});
        }
    }
    return out;
}

int16_t FontNumberOf(const ZGMTextRecord &r)
{
    return r.fontName ? int16_t(UNIXGetFamilyParentAndSuffix(r.fontName, nullptr, 0, nullptr, 0)) : int16_t(-1);
}

}  // namespace

// ------------------------------------------------------------------ recorder
void ZGMRecorder::showText(const void *record, int32_t flags)
{
    line("showText " + std::to_string(flags));
    int n = 0;
    for (auto *r = static_cast<const ZGMTextRecord *>(record); r && n < 100000; r = r->next, ++n) {
        std::string s = "  run ";
        s += r->fontName ? r->fontName : "(none)";
        s += " \"";
        for (int32_t i = 0; r->text && i < r->length; ++i) {
            uint8_t b = r->text[i];
            char buf[8];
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
    for (int i = 0; i < 6; ++i) s += " " + FormatFixed(m[i]);
    line(s + " " + std::to_string(flags));
}

void ZGMRecorder::setDash(Fixed offset, int32_t count, const Fixed *lengths)
{
    std::string s = "setDash " + FormatFixed(offset) + " " + std::to_string(count);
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
ZGMCairo::ZGMCairo(Kind kind, const std::string &path, const Fixed bounds[4], double dpi) : kind_(kind), path_(path)
{
    const double left = D(bounds[0]), bottom = D(bounds[1]), right = D(bounds[2]), top = D(bounds[3]);
    const double wPt = right - left, hPt = top - bottom;
    if (!(wPt > 0) || !(hPt > 0)) {
        error_ = "the drawing's bounding box is empty";
        return;
    }
    const double scale = kind == Kind::png ? dpi / 72.0 : 1.0;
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
    cr_ = cairo_create(surface_);
    if (kind == Kind::png) {
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
    }
    // PostScript's initial state: y up, black, width 1, butt caps, miter joins, limit 10.
    cairo_matrix_t base;
    cairo_matrix_init(&base, scale, 0, 0, -scale, -left * scale, top * scale);
    cairo_set_matrix(cr_, &base);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    // Glyphs unhinted, placed where the widths put them.
    cairo_font_options_t *opts = cairo_font_options_create();
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, opts);
    cairo_font_options_destroy(opts);
    cairo_set_line_width(cr_, 1);
    cairo_set_miter_limit(cr_, 10);
}

ZGMCairo::~ZGMCairo()
{
    for (Saved &s : saved_) cairo_path_destroy(s.path);
    if (cr_) cairo_set_font_face(cr_, nullptr);
    for (auto &f : faces_)
        if (f.second) cairo_font_face_destroy(f.second);
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

bool ZGMCairo::finish()
{
    if (!error_.empty()) return false;
    cairo_status_t st = cairo_status(cr_);
    if (st == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface_);
        if (kind_ == Kind::png) st = cairo_surface_write_to_png(surface_, path_.c_str());
        else {
            cairo_surface_finish(surface_);
            st = cairo_surface_status(surface_);
        }
    }
    if (st != CAIRO_STATUS_SUCCESS) error_ = std::string("drawing failed: ") + cairo_status_to_string(st);
    return error_.empty();
}

namespace {

FT_Library FreeTypeLibrary()
{
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) ? nullptr : l;
    }();
    return library;
}

const cairo_user_data_key_t kFaceKey{};

}  // namespace

void ZGMCairo::showText(const void *record, int32_t flags)
{
    if (!drawing() || !(flags & (kZGMRenderFill | kZGMRenderStroke | kZGMRenderClip))) return;
    cairo_path_t *kept = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    int n = 0;
    for (auto *r = static_cast<const ZGMTextRecord *>(record); r && n < 100000; r = r->next, ++n) {
        if (!r->fontName) continue;
        auto known = fontNumbers_.find(r->fontName);
        if (known == fontNumbers_.end()) known = fontNumbers_.emplace(r->fontName, FontNumberOf(*r)).first;
        const int16_t number = known->second;
        if (number < 0) continue;
        cairo_font_face_t *face = nullptr;
        auto it = faces_.find(number);
        if (it != faces_.end()) face = it->second;
        else {
            char path[1024];
            int32_t index = 0;
            FT_Face ft = nullptr;
            if (FreeTypeLibrary() && UNIXGetFontFile(number, path, sizeof path, &index) == 0 &&
                FT_New_Face(FreeTypeLibrary(), path, index, &ft) == 0) {
                FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
                face = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
                if (cairo_font_face_set_user_data(face, &kFaceKey, ft, [](void *f) { FT_Done_Face(FT_Face(f)); }))
                    FT_Done_Face(ft);
            }
            faces_[number] = face;
        }
        if (!face) continue;
        const double a = D(r->matrix[0]), b = D(r->matrix[1]), c = D(r->matrix[2]), d = D(r->matrix[3]);
        if (!std::isfinite(a * d - b * c) || std::fabs(a * d - b * c) < 1e-12) continue;
        cairo_matrix_t fm;
        cairo_matrix_init(&fm, a, b, c, d, 0, 0);  // c and d come negated: font space is y-down
        cairo_set_font_face(cr_, face);
        cairo_set_font_matrix(cr_, &fm);
        cairo_scaled_font_t *scaled = cairo_get_scaled_font(cr_);
        FT_Face ft = cairo_ft_scaled_font_lock_face(scaled);
        std::vector<cairo_glyph_t> glyphs;
        double x = D(r->start.x), y = D(r->start.y);
        const bool spacing = r->extra && (r->flags & (kZGMTextCharSpacing | kZGMTextWordSpacing));
        for (const TextChar &ch : CharsOf(*r)) {
            unsigned long index = ft && ch.cp ? FT_Get_Char_Index(ft, ch.cp) : 0;
            if (index) glyphs.push_back(cairo_glyph_t{index, x, y});
            double w = UNIXGetCharWidth(number, ch.measure) / 65536.0;
            x += a * w;
            y += b * w;
            if (spacing && (r->extraFollows == 1 || (r->extraFollows == 2 && ch.space))) {
                x += D(r->extra->x);
                y += D(r->extra->y);
            }
        }
        if (ft) cairo_ft_scaled_font_unlock_face(scaled);
        if (glyphs.empty()) continue;
        if ((flags & (kZGMRenderFill | kZGMRenderStroke | kZGMRenderClip)) == kZGMRenderFill) {
            cairo_show_glyphs(cr_, glyphs.data(), int(glyphs.size()));  // through the glyph cache
            continue;
        }
        cairo_glyph_path(cr_, glyphs.data(), int(glyphs.size()));
        if (!(flags & kZGMRenderClip) && (flags & (kZGMRenderFill | kZGMRenderStroke))) {
            if ((flags & kZGMRenderFill) && (flags & kZGMRenderStroke)) {
                cairo_fill_preserve(cr_);
                cairo_stroke(cr_);
            } else if (flags & kZGMRenderFill) {
                cairo_fill(cr_);
            } else {
                cairo_stroke(cr_);
            }
        }
    }
    if (flags & kZGMRenderClip) cairo_clip(cr_);  // the outlines of every run together
    cairo_new_path(cr_);
    if (kept->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, kept);
    cairo_path_destroy(kept);
}

void ZGMCairo::newPath()
{
    if (cr_) cairo_new_path(cr_);
}
void ZGMCairo::moveTo(ZGMPoint p)
{
    if (drawing()) cairo_move_to(cr_, D(p.x), D(p.y));
}
void ZGMCairo::lineTo(ZGMPoint p)
{
    if (drawing()) cairo_line_to(cr_, D(p.x), D(p.y));
}
void ZGMCairo::curveTo(ZGMPoint a, ZGMPoint b, ZGMPoint c)
{
    if (drawing()) cairo_curve_to(cr_, D(a.x), D(a.y), D(b.x), D(b.y), D(c.x), D(c.y));
}
void ZGMCairo::curveToFromCurrent(ZGMPoint b, ZGMPoint c)
{
    if (!drawing() || !cairo_has_current_point(cr_)) return;
    double x, y;
    cairo_get_current_point(cr_, &x, &y);
    cairo_curve_to(cr_, x, y, D(b.x), D(b.y), D(c.x), D(c.y));
}
void ZGMCairo::closePath()
{
    if (drawing()) cairo_close_path(cr_);
}
void ZGMCairo::clip()
{
    if (drawing()) cairo_clip_preserve(cr_);
}
void ZGMCairo::gsave()
{
    if (!cr_) return;
    cairo_save(cr_);
    saved_.push_back(Saved{cairo_copy_path(cr_), hidden_});
}
void ZGMCairo::grestore()
{
    if (!cr_ || saved_.empty()) return;  // a grestore without its gsave does nothing
    Saved s = saved_.back();
    saved_.pop_back();
    cairo_restore(cr_);
    cairo_new_path(cr_);
    if (s.path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, s.path);
    cairo_path_destroy(s.path);
    hidden_ = s.hidden;
}
void ZGMCairo::translate(Fixed x, Fixed y)
{
    if (drawing()) cairo_translate(cr_, D(x), D(y));
}
void ZGMCairo::concatTransform(const Fixed *m, int32_t)
{
    if (!drawing()) return;
    cairo_matrix_t add, now, combined;
    cairo_matrix_init(&add, D(m[0]), D(m[1]), D(m[2]), D(m[3]), D(m[4]), D(m[5]));
    cairo_get_matrix(cr_, &now);
    cairo_matrix_multiply(&combined, &add, &now);
    cairo_matrix_t probe = combined;
    double det = combined.xx * combined.yy - combined.xy * combined.yx;
    if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS || !std::isfinite(det) || std::fabs(det) < 1e-12) {
        hidden_ = true;  // a singular matrix: nothing under it shows
        return;
    }
    cairo_set_matrix(cr_, &combined);
}
void ZGMCairo::setLineWidth(Fixed w)
{
    if (drawing()) cairo_set_line_width(cr_, std::fabs(D(w)));
}
void ZGMCairo::setDash(Fixed offset, int32_t count, const Fixed *lengths)
{
    if (!drawing()) return;
    bool usable = count > 0;
    bool anyNonZero = false;
    std::vector<double> d;
    for (int32_t i = 0; i < count; ++i) {
        if (lengths[i] < 0) usable = false;
        if (lengths[i] > 0) anyNonZero = true;
        d.push_back(D(lengths[i]));
    }
    if (!usable || !anyNonZero) cairo_set_dash(cr_, nullptr, 0, 0);  // solid
    else cairo_set_dash(cr_, d.data(), int(d.size()), D(offset));
}
void ZGMCairo::setLineCap(int32_t v)
{
    static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    if (drawing() && v >= 0 && v <= 2) cairo_set_line_cap(cr_, caps[v]);
}
void ZGMCairo::setLineJoin(int32_t v)
{
    static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    if (drawing() && v >= 0 && v <= 2) cairo_set_line_join(cr_, joins[v]);
}
void ZGMCairo::setMiterLimit(Fixed v)
{
    if (drawing() && D(v) >= 1.0) cairo_set_miter_limit(cr_, D(v));
}
void ZGMCairo::setGray(Fixed g)
{
    if (!drawing()) return;
    double v = Unit(g);
    cairo_set_source_rgb(cr_, v, v, v);
}
void ZGMCairo::setCMYKColor(Fixed c, Fixed m, Fixed y, Fixed k)
{
    if (!drawing()) return;
    double kk = Unit(k);
    cairo_set_source_rgb(cr_, 1 - std::fmin(1, Unit(c) + kk), 1 - std::fmin(1, Unit(m) + kk),
                         1 - std::fmin(1, Unit(y) + kk));
}
void ZGMCairo::fill()
{
    if (!cr_) return;
    if (hidden_) cairo_new_path(cr_);
    else cairo_fill(cr_);
}
void ZGMCairo::stroke()
{
    if (!cr_) return;
    if (hidden_) cairo_new_path(cr_);
    else cairo_stroke(cr_);
}

}  // namespace lghost
