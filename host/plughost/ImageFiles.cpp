// Image files as every command reads and writes them: what `open` reads
// (the host's formats by content, any other file through the format module
// that reads it), and what the name of OUT or --format asks for, each with a
// progress bar and Ctrl-C.
#include <cstdio>
#include <utility>

#include "Commands.h"
#include "Terminal.h"
#include "harness/FormatFiles.h"
#include "harness/TiffFiles.h"

namespace plughost {

namespace {

// How images are read, as the command line asked (--page, --auto-orient).
struct ReadChoice {
    // Set by --page. ReadImageArgument swaps it back to 1 as it reads, so a mask or map read later
    // in the same command gets page 1.
    int page = 1;
    // Set by --auto-orient and never reset, so unlike the page it applies to every image the
    // command reads.
    bool autoOrient = false;
} gRead;

}  // namespace

// These are the --compression words that ParseWriteOption hands to ParseTiffCompression; the same
// words appear in its error message.
const char *kImageFilesHelp =
    "Images are PNG, JPEG, TIFF, netpbm (PBM, PGM, PPM, and PAM, which keeps every\n"
    "channel of every mode), or any file a format module reads (chosen by its\n"
    "content); an image written goes in the format its name's extension names, or\n"
    "one a format module writes ('plughost list' shows their extensions), or\n"
    "through --format. An image whose mode that format lacks is converted:\n"
    "indexed to RGB and bitmap to grey (exactly), RGB and grey to a palette for\n"
    "formats that take only palettes (GIF: its colours reduced, said on standard\n"
    "error).\n"
    "  --page N              read page N of a multi-page TIFF (default 1)\n"
    "  --auto-orient         turn a JPEG or TIFF upright by its orientation tag\n"
    "                        (-v tells it; by default the pixels stay as stored)\n"
    "  --compression C       of a TIFF written: lzw (default), deflate, packbits,\n"
    "                        jpeg or none\n"
    "\n";

// Wires the read to this program's terminal: aborts go through ModuleAbortRequested (Ctrl-C or
// --abort-at) and progress goes to a bar. It opens the file, then reports in a fixed order:
// warnings first, then a stop caused by a script or a closed window, then a cancellation, then a
// failure, and finally a script stopped during a successful read.
lghost::Document ReadImageArgument(const std::string &path, const std::string &outPath, bool verbose, bool keepPacked)
{
    lghost::Document doc;
    ProgressBar bar("Reading " + path);
    lghost::FormatRunOptions ro;
    // Every poll made during the read counts toward --abort-at, because ModuleAbortRequested
    // counts its calls.
    ro.abortRequested = [] { return ModuleAbortRequested(); };
    ro.progress = [&bar](int32_t done, int32_t total) { bar.update(done, total); };
    ro.keepPacked = keepPacked;
    // --page names a page of IN, the first image a command reads (not of a
    // mask or a map read after it).
    ro.page = std::exchange(gRead.page, 1);
    ro.autoOrient = gRead.autoOrient;
    lghost::FormatOpenResult opened = lghost::OpenImageFile(path, lghost::PluginDirectories(), doc, ro);
    // The bar is finished before warnings are printed, so they begin on a fresh line instead of
    // running on from the bar's line.
    bar.finish();
    for (const auto &w : opened.warnings) std::fprintf(stderr, "plughost: %s\n", w.c_str());
    // A module's shell closed because the script ran out: the stop is the news.
    if (opened.cancelled) CheckScriptStopped();
    // When CheckScriptStopped did not throw, the cancellation came from Ctrl-C or --abort-at; the
    // message names OUT only when the caller gave one.
    if (opened.cancelled)
        throw UsageError{"reading '" + path + "' was cancelled" +
                         (outPath.empty() ? std::string() : "; '" + outPath + "' was not written")};
    if (!opened.ok) throw UsageError{opened.error};
    // A dialog of the module waited for an answer the script did not give.
    CheckScriptStopped();
    // Verbose lines go to standard output, apart from the warnings and the bar on standard error.
    if (verbose && !opened.module.empty()) std::printf("'%s' read by %s\n", path.c_str(), opened.module.c_str());
    if (verbose)
        for (const auto &n : opened.notes) std::printf("%s\n", n.c_str());
    return doc;
}

// Help text for the two options that set choice.conversion.reduce in ParseWriteOption.
const char *kWriteConversionHelp =
    "  --colors N            at most N colours (2 to 256) when an image's colours are\n"
    "                        reduced to a palette; default 256\n"
    "  --dither KIND         diffusion (the default) or none, for that reduction\n";

// The document is converted in place to a mode the writer takes before anything is written, so the
// caller's doc may have changed even when the save then fails.
void WriteImageArgument(lghost::Document &doc, const std::string &path, const WriteChoice &choice)
{
    // A writer that does not take the document's mode gets it converted.
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo entry;
    std::vector<int16_t> modes;
    std::string writer = "'" + path + "'";
    // When a format module writes this path, or --format names one, its writeModes and menu name
    // steer the conversion; otherwise modes stays empty and the writer is named by the quoted
    // path.
    if (lghost::ModuleWriterFor(path, lghost::PluginDirectories(), choice.formatModule, desc, entry)) {
        modes = desc.writeModes;
        writer = entry.menuName;
    }
    lghost::FitReport fit;
    std::string error;
    // A conversion failure throws before SaveImageFile is reached, so OUT is never touched.
    if (!lghost::FitDocumentToWriter(doc, modes, writer, choice.conversion, fit, error))
        throw UsageError{error + "; '" + path + "' was not written"};
    // When the caller collects these lines they go into toldOut; with a null toldOut each is
    // printed to standard error at once.
    for (const auto &line : fit.told)
        if (choice.toldOut)
            choice.toldOut->push_back(line);
        else
            std::fprintf(stderr, "plughost: %s\n", line.c_str());
    if (choice.verbose)
        for (const auto &line : fit.verbose) std::printf("%s\n", line.c_str());

    ProgressBar bar("Writing " + path);
    lghost::FormatWriteOptions wo;
    wo.abortRequested = [] { return ModuleAbortRequested(); };
    wo.progress = [&bar](int32_t done, int32_t total) { bar.update(done, total); };
    wo.tiffCompression = choice.tiffCompression;
    lghost::FormatSaveResult saved =
        lghost::SaveImageFile(doc, path, lghost::PluginDirectories(), choice.formatModule, choice.jpegQuality, wo);
    bar.finish();
    // saved.module names the writer that was cancelled.
    if (saved.cancelled) throw UsageError{saved.module + " was cancelled; '" + path + "' was not written"};
    if (!saved.ok) throw UsageError{saved.error};
    // A script that stopped at the writer's dialog is reported even when the save itself came back
    // ok.
    CheckScriptStopped();
    // The size is printed only when the writer gave an estimate: equal bounds of 1200 and 1200
    // print "estimated 1200 bytes", while 800 and 1200 print "estimated 800 to 1200 bytes".
    if (choice.verbose && saved.report.estimated) {
        if (saved.report.minFileBytes == saved.report.maxFileBytes)
            std::printf("%s estimated %d bytes\n", saved.module.c_str(), int(saved.report.minFileBytes));
        else
            std::printf("%s estimated %d to %d bytes\n", saved.module.c_str(), int(saved.report.minFileBytes),
                        int(saved.report.maxFileBytes));
    }
}

// Returns true when it has consumed arg and its value, and false so the caller can try its other
// option sets. --page and --auto-orient go to the file-wide read choice, not into choice.
bool ParseWriteOption(const std::string &arg, ArgReader &in, WriteChoice &choice)
{
    if (arg == "--jpeg-quality") {
        choice.jpegQuality = int(ParseInteger(in.value(arg), "--jpeg-quality", 0, 6));
        return true;
    }
    if (arg == "--format") {
        choice.formatModule = in.value(arg);
        return true;
    }
    // Both spellings are accepted, and the error message uses whichever one was typed.
    if (arg == "--colors" || arg == "--colours") {
        choice.conversion.reduce.colors = int(ParseInteger(in.value(arg), arg, 2, 256));
        return true;
    }
    if (arg == "--dither") {
        const std::string kind = in.value(arg);
        if (kind != "diffusion" && kind != "none")
            throw UsageError{"--dither: expected diffusion or none, not '" + kind + "'"};
        // Any value other than diffusion or none has already thrown, so here 'none' is the only
        // word that turns diffusion off.
        choice.conversion.reduce.diffusion = kind == "diffusion";
        return true;
    }
    if (arg == "--compression") {
        const std::string word = in.value(arg);
        // A false return from ParseTiffCompression is the only refusal checked here.
        if (!lghost::ParseTiffCompression(word, choice.tiffCompression))
            throw UsageError{"--compression: '" + word + "' is none of lzw, deflate, packbits, jpeg and none"};
        return true;
    }
    if (arg == "--page") {
        gRead.page = int(ParseInteger(in.value(arg), "--page", 1, 65535));
        return true;
    }
    if (arg == "--auto-orient") {
        gRead.autoOrient = true;
        return true;
    }
    return false;
}

// 'indexed' is matched by name before ParseModeWord is called. Any other word must parse to grey,
// RGB, CMYK or Lab, so a word that ParseModeWord accepts for another mode is still refused.
int16_t ParseWriteMode(const std::string &word)
{
    int16_t mode = 0;
    if (word == "indexed") return kModeIndexedColor;
    if (lghost::ParseModeWord(word, mode) &&
        (mode == kModeGrayScale || mode == kModeRGBColor || mode == kModeCMYKColor || mode == kModeLabColor))
        return mode;
    throw UsageError{"--mode: expected grey, rgb, cmyk, lab or indexed, not '" + word + "'"};
}

}  // namespace plughost
