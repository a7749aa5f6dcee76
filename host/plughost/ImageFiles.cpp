// Image files as every command reads and writes them: what `open` reads
// (the host's formats by content, any other file through the format module
// that reads it), and what the name of OUT or --format asks for, each with a
// progress bar and Ctrl-C.
#include <cstdio>

#include "Commands.h"
#include "Terminal.h"
#include "harness/FormatFiles.h"

namespace plughost {

const char *kImageFilesHelp =
    "Images are PNG, JPEG, netpbm (PBM, PGM, PPM, and PAM, which keeps every channel\n"
    "of every mode), or any file a format module reads (chosen by its content); an\n"
    "image written goes in the format its name's extension names, or one a format\n"
    "module writes ('plughost list' shows their extensions), or through --format.\n"
    "An image whose mode that format lacks is converted: indexed to RGB and bitmap\n"
    "to grey (exactly), RGB and grey to a palette for formats that take only\n"
    "palettes (GIF: its colours reduced, said on standard error).\n";

lghost::Document ReadImageArgument(const std::string &path, const std::string &outPath, bool verbose, bool keepPacked)
{
    lghost::Document doc;
    ProgressBar bar("Reading " + path);
    lghost::FormatRunOptions ro;
    ro.abortRequested = [] { return ModuleAbortRequested(); };
    ro.progress = [&bar](int32_t done, int32_t total) { bar.update(done, total); };
    ro.keepPacked = keepPacked;
    lghost::FormatOpenResult opened = lghost::OpenImageFile(path, lghost::PluginDirectories(), doc, ro);
    bar.finish();
    if (opened.cancelled)
        throw UsageError{"reading '" + path + "' was cancelled" +
                         (outPath.empty() ? std::string() : "; '" + outPath + "' was not written")};
    if (!opened.ok) throw UsageError{opened.error};
    // A dialog of the module waited for an answer the script did not give.
    CheckScriptStopped();
    if (verbose && !opened.module.empty()) std::printf("'%s' read by %s\n", path.c_str(), opened.module.c_str());
    return doc;
}

const char *kWriteConversionHelp =
    "  --colors N            at most N colours (2 to 256) when an image's colours are\n"
    "                        reduced to a palette; default 256\n"
    "  --dither KIND         diffusion (the default) or none, for that reduction\n";

void WriteImageArgument(lghost::Document &doc, const std::string &path, const WriteChoice &choice)
{
    // A writer that does not take the document's mode gets it converted.
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo entry;
    std::vector<int16_t> modes;
    std::string writer = "'" + path + "'";
    if (lghost::ModuleWriterFor(path, lghost::PluginDirectories(), choice.formatModule, desc, entry)) {
        modes = desc.writeModes;
        writer = entry.menuName;
    }
    lghost::FitReport fit;
    std::string error;
    if (!lghost::FitDocumentToWriter(doc, modes, writer, choice.conversion, fit, error))
        throw UsageError{error + "; '" + path + "' was not written"};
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
    lghost::FormatSaveResult saved =
        lghost::SaveImageFile(doc, path, lghost::PluginDirectories(), choice.formatModule, choice.jpegQuality, wo);
    bar.finish();
    if (saved.cancelled) throw UsageError{saved.module + " was cancelled; '" + path + "' was not written"};
    if (!saved.ok) throw UsageError{saved.error};
    CheckScriptStopped();
    if (choice.verbose && saved.report.estimated) {
        if (saved.report.minFileBytes == saved.report.maxFileBytes)
            std::printf("%s estimated %d bytes\n", saved.module.c_str(), int(saved.report.minFileBytes));
        else
            std::printf("%s estimated %d to %d bytes\n", saved.module.c_str(), int(saved.report.minFileBytes),
                        int(saved.report.maxFileBytes));
    }
}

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
    if (arg == "--colors" || arg == "--colours") {
        choice.conversion.reduce.colors = int(ParseInteger(in.value(arg), arg, 2, 256));
        return true;
    }
    if (arg == "--dither") {
        const std::string kind = in.value(arg);
        if (kind != "diffusion" && kind != "none")
            throw UsageError{"--dither: expected diffusion or none, not '" + kind + "'"};
        choice.conversion.reduce.diffusion = kind == "diffusion";
        return true;
    }
    return false;
}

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
