// The header (file recognition, bounding box, colour usage) and the
// setup phase (the setup state, the lines skipped before the body).
#include <cstring>
#include <new>

#include "ParserInternal.h"

namespace vfp {

// Returns null when the record has no memory procs or no allocate entry, so callers treat a
// missing allocator the same as running out of memory.
void *Allocate(ParserRecord *record, int32_t size)
{
    ParserMemoryProcs *m = record->memoryProcs;
    if (!m || !m->allocate) return nullptr;
    return m->allocate(size, m->refcon);
}

// Null pointers and missing procs are ignored, so this may be called on anything Allocate
// returned, including a failed result.
void Release(ParserRecord *record, void *p)
{
    ParserMemoryProcs *m = record->memoryProcs;
    if (p && m && m->release) m->release(p, m->refcon);
}

namespace {

// Four numbers (NUL bytes read as spaces), then only white space.
bool ParseBox(BigString rest, Fixed box[4])
{
    // At most kLineBufferSize bytes are copied, so NUL bytes can become spaces without touching
    // the line; anything longer is cut off before parsing.
    char copy[kLineBufferSize + 1];
    int32_t n = rest.len < kLineBufferSize ? rest.len : kLineBufferSize;
    for (int32_t i = 0; i < n; ++i) copy[i] = rest.p[i] ? rest.p[i] : ' ';
    BigString s{copy, n};
    // Each of the four words must be non-empty and parse as a Fixed. For example, "0 0 612 792"
    // fills box with 0, 0, 612 and 792, while "0 0 612" or "0 0 612 792 x" fails.
    for (int k = 0; k < 4; ++k) {
        BigString word = SplitFirstWord(s);
        if (word.len == 0 || !BigStringAsFixed(word, &box[k])) return false;
    }
    return IsAllWhiteSpace(s);
}

// True when the first word after the colon begins with 'B'; an empty remainder gives false.
bool StartsWithBAfterColon(BigString rest)
{
    BigString word = SplitFirstWord(rest);
    return word.len > 0 && word.p[0] == 'B';
}

}  // namespace

// Reads the first line, which must carry the product prefix, then scans comment lines until
// %%EndComments, %%EOF or the first non-comment line. Recognition and version come from proc-set,
// creator or file-format lines, while the box and colour usage follow the precedence rules below.
// The result is malformed unless the file was recognised and some box was found.
OSErr ParseHeader(LineStream &ls, HeaderInfo &h)
{
    // The header is reset first so that no field from an earlier parse survives a failed or
    // partial one.
    h = HeaderInfo{};
    OSErr e = NextLine(ls);
    if (e) return e;
    if (!TestPrefix(ls.line, "%!PS-Zelto-")) return resultParserMalformed;
    bool recognised = false, strong = false;
    bool boxSet = false, boxLocked = false, hiResSeen = false, colorUsageSeen = false;
    for (;;) {
        if ((e = NextLine(ls))) return e;
        BigString line = ls.line, rest;
        // The line that ends the header this way stays in ls.line, and pushedBack tells ParseSetUp
        // to test it instead of reading a new one.
        if (line.len == 0 || line.p[0] != '%' || TestPrefix(line, "%%EOF")) {
            h.pushedBack = true;
            break;
        }
        if (TestPrefix(line, "%%EndComments")) break;
        // Only the first recognising line counts. Strong recognition also enables the
        // Vectorforge-specific comments below, while the looser proc-set prefix only recognises
        // the file. Versions only rise, so a later line never lowers one already set.
        if (!recognised) {
            if (TestPrefix(line, "%%DocumentProcSets:Zelto_Vectorforge_ProcSet")) {
                recognised = strong = true;
            } else if (TestPrefix(line, "%%+ procset Zelto_VectorforgeA_VF3") ||
                       TestPrefix(line, "%%+ procset Zelto_Vectorforge_VF3")) {
                recognised = strong = true;
                if (h.version < 3) h.version = 3;
            } else if (TestPrefix(line, "%%Creator: Zelto Vectorforge(TM) for Windows, version 4")) {
                recognised = strong = true;
                if (h.version < 4) h.version = 4;
            } else if (PartialTestPrefix(line, "%VF5_FileFormat")) {
                recognised = strong = true;
                if (h.version < 5) h.version = 5;
            } else if (PartialTestPrefix(line, "%%DocumentProcSets: Zelto_Vectorforge")) {
                recognised = true;
            }
        }
        if (strong) {
            if (TestPrefix(line, "%VF3") && h.version < 3) h.version = 3;
            // Cropmarks take precedence over every other box line: once they are parsed, boxLocked
            // stops any later box line from replacing them.
            if (!boxLocked && TestPrefix(line, "%VF3_Cropmarks:", &rest)) {
                if (!ParseBox(rest, h.box)) return resultParserMalformed;
                boxSet = boxLocked = true;
            }
            // Only the first colour-usage line, in either spelling, decides blackAndWhite.
            if (!colorUsageSeen &&
                (TestPrefix(line, "%%ColorUsage:", &rest) || TestPrefix(line, "%VF3_ColorUsage:", &rest))) {
                colorUsageSeen = true;
                h.blackAndWhite = StartsWithBAfterColon(rest);
            }
        }
        // How the box lines interact: BoundingBox then HiResBoundingBox gives the HiRes box, which
        // overwrites the first. HiResBoundingBox then BoundingBox keeps the HiRes box. A second
        // HiRes line is always ignored, because hiResSeen is set even when cropmarks locked the
        // box.
        if (TestPrefix(line, "%%HiResBoundingBox:", &rest)) {
            if (!hiResSeen && !boxLocked) {
                if (!ParseBox(rest, h.box)) return resultParserMalformed;
                boxSet = true;
            }
            hiResSeen = true;
        } else if (TestPrefix(line, "%%BoundingBox:", &rest)) {
            if (!boxSet && !hiResSeen && !boxLocked) {
                if (!ParseBox(rest, h.box)) return resultParserMalformed;
                boxSet = true;
            }
        }
    }
    if (!recognised || !boxSet) return resultParserMalformed;
    return 0;
}

// Allocates the gradient table, the setup state and the font object through the host's procs, then
// skips lines until the end marker for the version. Version 2 files stop at %%EndSetup and all
// others at %%BeginSetup; reaching %%EOF first is malformed.
OSErr ParseSetUp(ParserRecord *record, LineStream &ls, HeaderInfo &h, SetupState *&setup)
{
    // The gradient table, the setup object that holds it, and the font and
    // encoding object; what was allocated before a failure is released by
    // ReleaseSetUp through the table kept aside until the object exists.
    void *gradients = Allocate(record, int32_t(sizeof(BlendTable)));
    if (!gradients) return resultNoMemory;
    setup = static_cast<SetupState *>(Allocate(record, int32_t(sizeof(SetupState))));
    if (!setup) {
        Release(record, gradients);
        return resultNoMemory;
    }
    *setup = SetupState{};
    setup->gradientTable = gradients;
    new (gradients) BlendTable{};
    // The object is recorded on the record before the font allocation, so ReleaseSetUp can still
    // find and free the table and state if that allocation fails.
    record->setupObject = setup;
    if (!(setup->fontObject = Allocate(record, int32_t(sizeof(FontObject))))) return resultNoMemory;
    new (setup->fontObject) FontObject{};

    const char *end = h.version == 2 ? "%%EndSetup" : "%%BeginSetup";
    for (bool first = true;; first = false) {
        // When the header stopped on a non-comment line, that line is the first one tested here
        // instead of being skipped.
        if (!(first && h.pushedBack)) {
            OSErr e = NextLine(ls);
            if (e) return e;
        }
        if (TestPrefix(ls.line, end)) return 0;
        if (TestPrefix(ls.line, "%%EOF")) return resultParserMalformed;
    }
}

// Frees in reverse order of allocation: the encodings inside the font object, the font object, the
// gradients inside the table, the table, then the state. A null setup does nothing.
void ReleaseSetUp(ParserRecord *record, SetupState *&setup)
{
    if (!setup) return;
    ReleaseFontEncodings(record, setup->fontObject);
    Release(record, setup->fontObject);
    ReleaseGradients(record, static_cast<BlendTable *>(setup->gradientTable));
    Release(record, setup->gradientTable);
    Release(record, setup);
    // Both references are cleared so that a second call returns at once.
    setup = nullptr;
    record->setupObject = nullptr;
}

}  // namespace vfp
