/*
 * Makes a document fit a writer's list of modes before it is written. The document is copied
 * first: a conversion the user asked for is applied, then whatever the writer still lacks is
 * tried, lossless conversions first (indexed to RGB, bitmap to grey) and palette reduction last.
 * Each step adds a line to the report: exact results go to `verbose`, colour reductions to `told`.
 * Only when every step succeeds is the copy moved back into the caller's document.
 */
#include "harness/WriteConvert.h"

#include <algorithm>

#include "harness/FormatFiles.h"
#include "harness/ModeConvert.h"

namespace lghost {

namespace {

// Picks "a" or "an" from the first letter alone. An empty word gets "a ".
std::string Article(const std::string &word)
{
    return (word.empty() || std::string("aeiouAEIOU").find(word[0]) == std::string::npos ? "a " : "an ") + word;
}

// The count given to the user excludes the palette entry kept for transparency. For example, 17
// colours with a transparent index give "16 colours … and one entry for transparency".
bool Reduce(Document &doc, const std::string &writer, const WriteConversion &conversion, FitReport &report,
            std::string &error)
{
    const std::string from = ModeName(doc.mode);
    ReduceReport r;
    if (!ReduceToIndexed(doc, conversion.reduce, r, error)) return false;
    const int colours = r.colors - (r.transparentIndex >= 0 ? 1 : 0);
    const std::string transparent = r.transparentIndex >= 0 ? ", and one entry for transparency" : "";
    if (r.exact)
        report.verbose.push_back(Article(from) + " image written for " + writer + " as indexed, its " +
                                 std::to_string(colours) + " colours kept exactly" + transparent);
    else
        report.told.push_back("colours reduced to " + std::to_string(colours) + " for " + writer +
                              " (adaptive palette, " +
                              (conversion.reduce.diffusion ? "error diffusion" : "no dithering") + ")" + transparent);
    return true;
}

// The source mode's name is taken before `ConvertMode` changes the document.
bool Convert(Document &doc, int16_t mode, const std::string &writer, FitReport &report, std::string &error)
{
    const std::string from = ModeName(doc.mode);
    if (!ConvertMode(doc, mode, error)) return false;
    report.verbose.push_back(Article(from) + " image written for " + writer + " as " + ModeName(mode));
    return true;
}

}  // namespace

bool FitDocumentToWriter(Document &doc, const std::vector<int16_t> &writerModes, const std::string &writer,
                         const WriteConversion &conversion, FitReport &report, std::string &error)
{
    // An empty list means the writer takes every mode.
    auto takes = [&](int16_t m) {
        return writerModes.empty() || std::find(writerModes.begin(), writerModes.end(), m) != writerModes.end();
    };
    Document work;
    // `work.mode` is read when the message is built, so it names the mode after any requested
    // conversion.
    auto refuse = [&](const std::string &how) {
        error = writer + " writes " + ModeList(writerModes) + " images, not " + ModeName(work.mode) + " ones" + how;
        return false;
    };
    // When nothing needs changing, the document is not copied and nothing is added to the report.
    if (takes(doc.mode) && (!conversion.mode || *conversion.mode == doc.mode)) return true;
    work = doc;  // `doc` stays as it is on failure
    bool ok = true;
    // The mode asked for first; then what the writer still lacks, as
    // without it (RGB asked for, a GIF made of its colours).
    if (conversion.mode) {
        // An indexed request on an indexed document keeps its palette unchanged.
        if (*conversion.mode == kModeIndexedColor)
            ok = work.mode == kModeIndexedColor || Reduce(work, writer, conversion, report, error);
        else if (*conversion.mode != work.mode)
            ok = Convert(work, *conversion.mode, writer, report, error);
        if (!ok) return false;
    }
    // CMYK and Lab are never reduced here; they reach `refuse`. Without a requested mode, the
    // message names the option that would convert them.
    if (!takes(work.mode)) {
        const int16_t m = work.mode;
        if (m == kModeIndexedColor && takes(kModeRGBColor))
            ok = Convert(work, kModeRGBColor, writer, report, error);
        else if (m == kModeBitmap && takes(kModeGrayScale))
            ok = Convert(work, kModeGrayScale, writer, report, error);
        else if (takes(kModeIndexedColor) &&
                 (m == kModeRGBColor || m == kModeGrayScale || m == kModeBitmap || m == kModeIndexedColor))
            ok = Reduce(work, writer, conversion, report, error);
        else if (conversion.mode)
            return refuse("");
        else
            return refuse(takes(kModeRGBColor) || takes(kModeIndexedColor)
                              ? "; '--mode rgb' converts it first"
                              : takes(kModeGrayScale) ? "; '--mode grey' converts it first" : "");
        if (!ok) return false;
    }
    // The caller's document changes only here, after every step has succeeded.
    doc = std::move(work);
    return true;
}

}  // namespace lghost
