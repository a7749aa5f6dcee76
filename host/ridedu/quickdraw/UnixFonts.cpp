// The font list behind UnixFonts.h: fontconfig's scalable fonts, one entry
// per PostScript name (OpenType before Type 1 files of the same face),
// sorted by PostScript name, then the 35 standard names for the URW faces
// present. Widths come from FreeType, unhinted, in font units over the em.
#include "ridedu/quickdraw/UnixFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ridedu/files/MacRoman.h"

namespace {

// Font numbers are list positions offset by this base: entry 3 is font 1027. Find undoes the
// offset.
constexpr int16_t kFirstFontNumber = 1024;

struct FontEntry {
    std::string family, postScript, file;
    int faceIndex = 0;
    int16_t script = 0;
};

// Widths of one font, loaded at the first call; later calls only read.
struct Widths {
    std::atomic<bool> loaded{false};
    std::array<Fixed, 256> width{};
};

// The 35 standard PostScript names and the URW faces that stand in for them.
const char *const kStandard35[][2] = {
    {"Times-Roman", "NimbusRoman-Regular"},
    {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-Italic", "NimbusRoman-Italic"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Helvetica", "NimbusSans-Regular"},
    {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Helvetica-Narrow", "NimbusSansNarrow-Regular"},
    {"Helvetica-Narrow-Bold", "NimbusSansNarrow-Bold"},
    {"Helvetica-Narrow-Oblique", "NimbusSansNarrow-Oblique"},
    {"Helvetica-Narrow-BoldOblique", "NimbusSansNarrow-BoldOblique"},
    {"Courier", "NimbusMonoPS-Regular"},
    {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Symbol", "StandardSymbolsPS"},
    {"ZapfDingbats", "D050000L"},
    {"AvantGarde-Book", "URWGothic-Book"},
    {"AvantGarde-BookOblique", "URWGothic-BookOblique"},
    {"AvantGarde-Demi", "URWGothic-Demi"},
    {"AvantGarde-DemiOblique", "URWGothic-DemiOblique"},
    {"Bookman-Light", "URWBookman-Light"},
    {"Bookman-LightItalic", "URWBookman-LightItalic"},
    {"Bookman-Demi", "URWBookman-Demi"},
    {"Bookman-DemiItalic", "URWBookman-DemiItalic"},
    {"NewCenturySchlbk-Roman", "C059-Roman"},
    {"NewCenturySchlbk-Bold", "C059-Bold"},
    {"NewCenturySchlbk-Italic", "C059-Italic"},
    {"NewCenturySchlbk-BoldItalic", "C059-BdIta"},
    {"Palatino-Roman", "P052-Roman"},
    {"Palatino-Bold", "P052-Bold"},
    {"Palatino-Italic", "P052-Italic"},
    {"Palatino-BoldItalic", "P052-BoldItalic"},
    {"ZapfChancery-MediumItalic", "Z003-MediumItalic"},
};

// Detects the script from substrings of the PostScript name, checked in order. A name containing
// "CJKkr" gives 3; a name with none of the markers gives 0 (Roman).
int16_t ScriptOf(const std::string &postScript)
{
    if (postScript.find("CJKjp") != std::string::npos) return 1;
    if (postScript.find("CJKtc") != std::string::npos || postScript.find("CJKhk") != std::string::npos) return 2;
    if (postScript.find("CJKkr") != std::string::npos) return 3;
    return 0;
}

// Returns the pattern's first value for `object`, or an empty string when there is none. The
// constructor drops entries whose PostScript name or file comes back empty.
std::string StringOf(FcPattern *p, const char *object)
{
    FcChar8 *s = nullptr;
    return FcPatternGetString(p, object, 0, &s) == FcResultMatch && s ? reinterpret_cast<const char *>(s) : "";
}

// Built once; the list never changes afterwards, so reading it needs no
// lock. Loading a font's widths takes the mutex.
struct FontList {
    // Serialises LoadWidths and so also the lazily created FreeType library.
    std::mutex mutex;
    std::vector<FontEntry> entries;
    // Runs parallel to entries, index for index. It is allocated once and never resized, so
    // references into it stay valid.
    std::unique_ptr<Widths[]> widths;
    FT_Library library = nullptr;
    std::atomic<int16_t> systemScript{0};

    FontList()
    {
        // Read once, when the list is first built. A number outside 0–3, or text atoi cannot read
        // (which gives 0), leaves Roman.
        if (const char *s = std::getenv("LUMOGRAPH_SYSTEM_SCRIPT")) {
            int v = std::atoi(s);
            systemScript = int16_t(v >= 0 && v <= 3 ? v : 0);
        }
        // A configuration of its own, released at once: nothing of it stays.
        if (FcConfig *config = FcInitLoadConfigAndFonts()) {
            FcPattern *pattern = FcPatternCreate();
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, nullptr);
            FcFontSet *set = FcFontList(config, pattern, objects);
            if (set) {
                for (int i = 0; i < set->nfont; ++i) {
                    FontEntry e;
                    e.family = StringOf(set->fonts[i], FC_FAMILY);
                    e.postScript = StringOf(set->fonts[i], FC_POSTSCRIPT_NAME);
                    e.file = StringOf(set->fonts[i], FC_FILE);
                    int index = 0;
                    if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) == FcResultMatch) e.faceIndex = index;
                    // Names longer than 255 bytes are dropped, so every family and PostScript name
                    // fits a Pascal string.
                    if (e.postScript.empty() || e.file.empty() || e.postScript.size() > 255 || e.family.size() > 255)
                        continue;
                    e.script = ScriptOf(e.postScript);
                    entries.push_back(std::move(e));
                }
                FcFontSetDestroy(set);
            }
            FcObjectSetDestroy(objects);
            FcPatternDestroy(pattern);
            FcConfigDestroy(config);
        }
        // One entry per PostScript name; OpenType files first.
        auto rank = [](const FontEntry &e) { return e.file.find(".t1") != std::string::npos ? 1 : 0; };
        // Sorted by PostScript name, then rank, then file, then face index. Each name's preferred
        // file therefore comes first, and std::unique keeps exactly that first one.
        std::sort(entries.begin(), entries.end(), [&](const FontEntry &a, const FontEntry &b) {
            if (a.postScript != b.postScript) return a.postScript < b.postScript;
            if (rank(a) != rank(b)) return rank(a) < rank(b);
            return a.file != b.file ? a.file < b.file : a.faceIndex < b.faceIndex;
        });
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const FontEntry &a, const FontEntry &b) { return a.postScript == b.postScript; }),
                      entries.end());
        // Aliases are searched only among the real entries and appended after them. Real entries
        // therefore keep their numbers, and an alias never copies another alias. The alias family
        // is the text before the first hyphen: "Helvetica-Narrow-Bold" gives "Helvetica", and
        // "Symbol" stays whole.
        size_t real = entries.size();
        for (const auto &pair : kStandard35) {
            auto it = std::find_if(entries.begin(), entries.begin() + long(real),
                                   [&](const FontEntry &e) { return e.postScript == pair[1]; });
            if (it == entries.begin() + long(real)) continue;
            FontEntry alias = *it;
            alias.postScript = pair[0];
            std::string name = pair[0];
            alias.family = name.substr(0, name.find('-'));
            entries.push_back(alias);
        }
        // Caps the count so every number 1024 + index fits int16_t: at most 31743 entries, the
        // last numbered 32766.
        if (entries.size() > size_t(INT16_MAX - kFirstFontNumber)) entries.resize(size_t(INT16_MAX - kFirstFontNumber));
        widths = std::make_unique<Widths[]>(entries.size());
    }

    FontEntry *Find(int16_t number)
    {
        int32_t i = int32_t(number) - kFirstFontNumber;
        return i >= 0 && i < int32_t(entries.size()) ? &entries[size_t(i)] : nullptr;
    }

    // The Unicode character of a byte in the font's script; 0 for none,
    // 0x3000 (a full-width space) for a lead byte.
    static uint32_t CharOf(int16_t script, uint8_t code)
    {
        switch (script) {
        case 1:
            if ((code >= 0x81 && code <= 0x9F) || (code >= 0xE0 && code <= 0xFC)) return 0x3000;
            if (code >= 0xA1 && code <= 0xDF) return 0xFF61 + (code - 0xA1u);  // half-width katakana
            return code < 0x80 ? code : 0;
        case 2:
            if (code >= 0xA1 && code <= 0xF9) return 0x3000;
            return code < 0x80 ? code : 0;
        case 3:
            if (code >= 0xA1 && code <= 0xFE) return 0x3000;
            return code < 0x80 ? code : 0;
        default:
            return code == 0xDB ? 0xA4 : ridedu::text::MacRomanToUnicode(code);
        }
    }

    void LoadWidths(const FontEntry &e, Widths &out)
    {
        // FreeType is initialised on the first load. If that or opening the face fails, the widths
        // stay 0; the caller still marks them loaded, so the font is not tried again.
        if (!library && FT_Init_FreeType(&library)) return;
        FT_Face face = nullptr;
        if (FT_New_Face(library, e.file.c_str(), e.faceIndex, &face)) return;
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        // Falls back to an em of 1000 when the face reports 0 units per em.
        const double em = face->units_per_EM ? face->units_per_EM : 1000;
        for (int code = 0; code < 256; ++code) {
            uint32_t ch = CharOf(e.script, uint8_t(code));
            FT_UInt glyph = ch ? FT_Get_Char_Index(face, ch) : 0;
            // A Roman code with no Unicode glyph is tried at U+F000 + code, so 0x41 tries U+F041.
            if (!glyph && e.script == 0) glyph = FT_Get_Char_Index(face, 0xF000 + FT_ULong(code));  // symbol fonts
            if (!glyph || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) continue;
            // NO_SCALE gives the advance in font units; dividing by the em gives the advance at
            // size 1. For example, 500/1000 × 65536 + 0.5 = 32768.5, which truncates to 32768
            // (0x8000).
            out.width[size_t(code)] = Fixed(face->glyph->advance.x / em * 65536.0 + 0.5);
        }
        FT_Done_Face(face);
    }
};

FontList &Fonts()
{
    // A function-local static is initialised exactly once, even when several threads make the
    // first call together.
    static FontList *list = new FontList;  // lives for the process
    return *list;
}

// Writes at most size − 1 bytes plus a NUL: with size 4, "Times" becomes "Tim". A null buffer or a
// size of 0 or less writes nothing.
void CopyCut(char *dst, int32_t size, const std::string &s)
{
    if (!dst || size <= 0) return;
    size_t n = std::min(s.size(), size_t(size - 1));
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

}  // namespace

extern "C" {

int32_t UNIXNumFonts(void)
{
    FontList &f = Fonts();
    return int32_t(f.entries.size());
}

int32_t UNIXGetIndexedFontName(int32_t index, char *family, int32_t familySize, int16_t *fontNumber,
                               char *postScriptName, int32_t postScriptSize, int16_t *script)
{
    FontList &f = Fonts();
    if (index < 0 || index >= int32_t(f.entries.size())) return -1;
    const FontEntry &e = f.entries[size_t(index)];
    CopyCut(family, familySize, e.family);
    CopyCut(postScriptName, postScriptSize, e.postScript);
    if (fontNumber) *fontNumber = int16_t(kFirstFontNumber + index);
    if (script) *script = e.script;
    return 0;
}

// Splits at the first hyphen. The lookup is a linear scan over real entries and aliases alike,
// returning the first match's number.
int32_t UNIXGetFamilyParentAndSuffix(const char *postScriptName, char *parent, int32_t parentSize, char *suffix,
                                     int32_t suffixSize)
{
    std::string name = postScriptName ? postScriptName : "";
    size_t dash = name.find('-');
    CopyCut(parent, parentSize, name.substr(0, dash));
    CopyCut(suffix, suffixSize, dash == std::string::npos ? "" : name.substr(dash + 1));
    FontList &f = Fonts();
    for (size_t i = 0; i < f.entries.size(); ++i)
        if (f.entries[i].postScript == name) return int32_t(kFirstFontNumber + int32_t(i));
    return -1;
}

// Double-checked loading. The acquire load lets readers skip the lock once widths exist. Under the
// mutex the flag is checked again, so only one thread loads. The release store publishes the
// filled array before the flag reads true.
Fixed UNIXGetCharWidth(int16_t fontNumber, int16_t code)
{
    if (code < 0 || code > 255) return 0;
    FontList &f = Fonts();
    FontEntry *e = f.Find(fontNumber);
    if (!e) return 0;
    // Find has already checked the range, so the index 0 … entries.size() − 1 is valid for widths.
    Widths &w = f.widths[size_t(fontNumber - kFirstFontNumber)];
    if (!w.loaded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(f.mutex);
        if (!w.loaded.load(std::memory_order_relaxed)) {
            f.LoadWidths(*e, w);
            w.loaded.store(true, std::memory_order_release);
        }
    }
    return w.width[size_t(code)];
}

int32_t UNIXGetFontFile(int16_t fontNumber, char *path, int32_t pathSize, int32_t *faceIndex)
{
    FontList &f = Fonts();
    FontEntry *e = f.Find(fontNumber);
    if (!e) return -1;
    CopyCut(path, pathSize, e->file);
    if (faceIndex) *faceIndex = e->faceIndex;
    return 0;
}

int16_t UNIXGetSystemScript(void) { return Fonts().systemScript.load(); }

// Values outside 0–3 store 0 (Roman).
void UNIXSetSystemScript(int16_t script)
{
    FontList &f = Fonts();
    f.systemScript = script >= 0 && script <= 3 ? script : 0;
}

}  // extern "C"
