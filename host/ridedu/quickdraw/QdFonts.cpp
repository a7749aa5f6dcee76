// Font families, the Mac Roman character set, and glyphs rendered by
// FreeType in monochrome (hinted for 1-bit output, never anti-aliased).
// Glyphs and metrics are cached per face, size and slant for the life of
// the process.
#include "ridedu/files/MacRoman.h"
#include "ridedu/quickdraw/QdFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <memory>
#include <mutex>

#include "ridedu/quickdraw/QuickDrawHost.h"

namespace ridedu::qd {

namespace {


// Maps QuickDraw font family numbers and names onto four DejaVu face files, and renders Mac Roman
// characters through FreeType into 1-bit glyphs. Every public function goes through one
// process-wide FontLibrary. Its mutex guards the faces it opens lazily, a glyph and metrics cache
// per FontKey, and each face's last set size and slant. KeyFor turns a family and style bits into
// a key, and GlyphFor and MetricsFor then use that key. Metrics renders a key's glyphs, so it also
// fills that key's glyph cache.
struct FamilyName {
    const char *name;
    int16_t number;
};
// The first entry of a name gives its number; the first entry of a number
// gives its name.
constexpr FamilyName kFamilies[] = {
    {"Chicago", 0}, {"System", 0}, {"New York", 2}, {"Geneva", 3}, {"Geneva", 1}, {"Monaco", 4},
    {"Venice", 5}, {"London", 6}, {"Athens", 7}, {"San Francisco", 8}, {"Toronto", 9}, {"Cairo", 11},
    {"Los Angeles", 12}, {"Times", 20}, {"Helvetica", 21}, {"Courier", 22}, {"Symbol", 23}, {"Mobile", 24},
    {"DejaVu Sans", 3}, {"DejaVu Sans Mono", 4},
};

// The index is FontKey::face: 0 Sans, 1 Sans Bold, 2 Mono, 3 Mono Bold. Each fallback points to a
// lower index, so Face's loop ends at -1.
constexpr const char *kFaceFiles[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                       "DejaVuSansMono-Bold.ttf"};
// The face to use when a file is missing: bold falls back to regular,
// mono to Sans.
constexpr int kFallback[4] = {-1, 0, 0, 2};

// One face at one size and slant. Glyphs are indexed by the Mac Roman byte and filled on first
// request; control-character slots stay null.
struct SizedFont {
    std::array<std::unique_ptr<Glyph>, 256> glyphs;
    bool haveMetrics = false;
    FontMetrics metrics;
};

class FontLibrary {
public:
    // Faces are released before the library that opened them.
    ~FontLibrary()
    {
        for (FT_Face f : faces_)
            if (f) FT_Done_Face(f);
        if (lib_) FT_Done_FreeType(lib_);
    }

    const ridedu::qd::Glyph *GetGlyph(const FontKey &key, uint8_t ch)
    {
        std::lock_guard<std::mutex> hold(lock_);
        return GlyphLocked(key, ch);
    }

    // FreeType gives 26.6 fixed point, and ascent and descent round up: 704 gives 11, 705 gives
    // 12. The result is cached even when no face loads, and it is then all zeros.
    FontMetrics Metrics(const FontKey &key)
    {
        std::lock_guard<std::mutex> hold(lock_);
        // operator[] creates the key's entry on first use, shared with the glyph cache.
        SizedFont &sf = sized_[key];
        if (sf.haveMetrics) return sf.metrics;
        FT_Face face = Face(key.face);
        FontMetrics m;
        if (face && Select(face, key)) {
            const FT_Size_Metrics &sm = face->size->metrics;
            m.ascent = int32_t((sm.ascender + 63) >> 6);
            m.descent = int32_t((-sm.descender + 63) >> 6);
            const int32_t height = int32_t((sm.height + 32) >> 6);
            // Printable ASCII lies inside ascent and descent.
            for (int c = 32; c < 127; ++c)
                if (const ridedu::qd::Glyph *g = GlyphLocked(key, uint8_t(c)); g && g->rows > 0) {
                    // Widens the bounds so no glyph pokes out; a glyph with top 14 and 17 rows
                    // forces descent to at least 3.
                    m.ascent = std::max(m.ascent, g->top);
                    m.descent = std::max(m.descent, g->rows - g->top);
                }
            // Includes the high Mac Roman characters; a character FreeType failed to load still
            // counts, with advance 0.
            for (int c = 32; c < 256; ++c)
                if (const ridedu::qd::Glyph *g = GlyphLocked(key, uint8_t(c))) m.widMax = std::max(m.widMax, g->advance);
            // Leading is whatever the face's line height leaves over, never negative.
            m.leading = std::max(0, height - m.ascent - m.descent);
        }
        sf.metrics = m;
        sf.haveMetrics = true;
        return m;
    }

    // Only the regular Sans face (or nothing) decides this; missing bold or mono files fall back
    // and do not make it false.
    bool Available()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return Face(0) != nullptr;
    }

private:
    // The caller holds lock_. A failed load still caches an empty glyph (advance 0, no bits), so
    // it is not retried. Null comes only for control characters or when no face loads.
    const ridedu::qd::Glyph *GlyphLocked(const FontKey &key, uint8_t ch)
    {
        if (ch < 32 || ch == 127) return nullptr;
        SizedFont &sf = sized_[key];
        if (sf.glyphs[ch]) return sf.glyphs[ch].get();
        FT_Face face = Face(key.face);
        if (!face || !Select(face, key)) return nullptr;
        const uint32_t code = ridedu::text::MacRomanToUnicode(ch);
        auto g = std::make_unique<ridedu::qd::Glyph>();
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            g->advance = int32_t((slot->advance.x + 32) >> 6);
            const FT_Bitmap &bm = slot->bitmap;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.rows > 0 && bm.width > 0) {
                g->left = slot->bitmap_left;
                g->top = slot->bitmap_top;
                g->width = int32_t(bm.width);
                g->rows = int32_t(bm.rows);
                // Bytes per row rounded up (width 10 gives 2). Only these bytes are copied,
                // dropping any padding in FreeType's rows.
                g->pitch = (g->width + 7) / 8;
                g->bits.resize(size_t(g->pitch) * size_t(g->rows));
                for (int32_t y = 0; y < g->rows; ++y) {
                    const unsigned char *src = bm.buffer + ptrdiff_t(y) * bm.pitch;
                    std::copy(src, src + g->pitch, g->bits.begin() + ptrdiff_t(y) * g->pitch);
                }
            }
        }
        sf.glyphs[ch] = std::move(g);
        return sf.glyphs[ch].get();
    }

    // Sets the face's size and slant; nothing when they are already the
    // key's (setting a size again resets the face's hinting state, which
    // is then rebuilt for the next glyph: costly, called for every glyph).
    bool Select(FT_Face face, const FontKey &key)
    {
        const std::pair<int, bool> wanted{key.size, key.italic};
        auto it = selected_.find(face);
        if (it != selected_.end() && it->second == wanted) return true;
        // Forgotten first, so a failed size change leaves no stale record and the next call tries
        // again.
        selected_.erase(face);
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(key.size)) != 0) return false;
        // A 16.16 matrix; 0x3333 is about 0.2, so x moves right by roughly one pixel per five rows
        // up.
        FT_Matrix shear{0x10000, key.italic ? 0x3333 : 0, 0, 0x10000};
        FT_Set_Transform(face, &shear, nullptr);
        selected_[face] = wanted;
        return true;
    }

    // Each file is tried once per process, and FreeType starts at the first attempt. The chain is
    // followed until a face is open: index 3 tries 2, then 0.
    FT_Face Face(int index)
    {
        while (index >= 0) {
            if (!tried_[index]) {
                tried_[index] = true;
                if (!lib_ && !libTried_) {
                    libTried_ = true;
                    if (FT_Init_FreeType(&lib_) != 0) {
                        lib_ = nullptr;
                        std::fprintf(stderr, "QuickDraw: FreeType could not start; text will not be drawn\n");
                    }
                }
                const std::string path = FontDirectory() + "/" + kFaceFiles[index];
                if (lib_ && FT_New_Face(lib_, path.c_str(), 0, &faces_[index]) != 0) {
                    faces_[index] = nullptr;
                    std::fprintf(stderr,
                                 "QuickDraw: cannot read the font %s (install the DejaVu fonts, Debian package "
                                 "fonts-dejavu-core, or set RIDEDU_FONT_DIR)%s\n",
                                 path.c_str(), kFallback[index] >= 0 ? "; using a plainer face" : "; no text");
                }
            }
            if (faces_[index]) return faces_[index];
            index = kFallback[index];
        }
        return nullptr;
    }

    std::mutex lock_;
    FT_Library lib_ = nullptr;
    bool libTried_ = false;
    std::array<FT_Face, 4> faces_{};
    std::array<bool, 4> tried_{};
    std::map<FontKey, SizedFont> sized_;
    std::map<FT_Face, std::pair<int, bool>> selected_;  // each face's size and slant as last set
};

FontLibrary &Library()
{
    // Built on first use and destroyed at exit, which releases the faces.
    static FontLibrary lib;
    return lib;
}

// Whole-string, case-insensitive equality: "geneva" matches "Geneva", but "Gen" does not, since
// both must end at the same i.
bool SameName(const std::string &a, const char *b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const char x = char(std::tolower(static_cast<unsigned char>(a[i])));
        const char y = char(std::tolower(static_cast<unsigned char>(b[i])));
        if (x != y) return false;
    }
    return i == a.size() && b[i] == 0;
}

}  // namespace

std::string FontDirectory()
{
    const char *dir = std::getenv("RIDEDU_FONT_DIR");
    // An empty RIDEDU_FONT_DIR counts as unset.
    return dir && *dir ? dir : "/usr/share/fonts/truetype/dejavu";
}

FontKey KeyFor(int16_t font, int16_t size, uint8_t face)
{
    FontKey key;
    // Families 4 and 22 use the mono faces and all others use Sans. Style bit 0 is bold and bit 1
    // italic; other bits are ignored.
    const bool mono = font == 4 || font == 22;
    const bool isBold = (face & 1) != 0;
    key.face = (mono ? 2 : 0) + (isBold ? 1 : 0);
    // A size of 0 or less becomes 12 and a size above 256 becomes 256.
    key.size = size <= 0 ? 12 : size > 256 ? 256 : size;
    key.italic = (face & 2) != 0;
    return key;
}

const Glyph *GlyphFor(const FontKey &key, uint8_t ch) { return Library().GetGlyph(key, ch); }
FontMetrics MetricsFor(const FontKey &key) { return Library().Metrics(key); }
bool FontsAvailable() { return Library().Available(); }

uint32_t MacRomanToUnicode(uint8_t ch) { return ridedu::text::MacRomanToUnicode(ch); }

int FontNumberOf(const std::string &name)
{
    // The first matching entry wins, so "Geneva" gives 3, not 1.
    for (const FamilyName &f : kFamilies)
        if (SameName(name, f.name)) return f.number;
    return -1;
}

std::string FontNameOf(int number)
{
    // The first entry with the number wins: 0 gives "Chicago", and both 1 and 3 give "Geneva".
    for (const FamilyName &f : kFamilies)
        if (f.number == number) return f.name;
    return {};
}

}  // namespace ridedu::qd
