/*
 * Runs one filter module on one image from the command line. After the options are parsed, the
 * module is found and the image is read, converted to the mode the filter runs in, and given a
 * selection taken from a mask and the chosen colours. Only then is the module loaded and given its
 * starting settings and hooks for progress and Ctrl-C. The settings are saved and OUT is written
 * only after the filter reports success; a cancel or failure leaves OUT unwritten.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "Commands.h"
#include "Terminal.h"
#include "harness/FilterDriver.h"
#include "harness/ModeConvert.h"
#include "harness/ModuleLoader.h"
#include "harness/SettingsStore.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"

namespace plughost {

namespace {

// Three %s slots are filled in order with kImageFilesHelp, kWriteConversionHelp and
// kRunOptionsHelp, matching the printf in CmdFilter.
const char *kHelp =
    "usage: plughost filter MODULE IN OUT [options]\n"
    "\n"
    "Runs the filter MODULE on the image IN and writes the result to OUT, which is\n"
    "written only when the filter succeeds.\n"
    "%s"
    "A filter takes an indexed image as RGB and a bitmap as greyscale, as a user of\n"
    "the editor changes the mode before filtering; OUT keeps the mode the filter\n"
    "ran in.\n"
    "\n"
    "options:\n"
    "  --rect T,L,B,R        filter only this rectangle (top, left, bottom, right;\n"
    "                        bottom and right exclusive)\n"
    "  --mask MASK           a selection: an image of the same size, whose grey is\n"
    "                        the selection (0 unselected .. 255 selected)\n"
    "  --fg R,G,B            foreground colour, 0..255 each (default 0,0,0)\n"
    "  --bg R,G,B            background colour (default 255,255,255)\n"
    "  --set NAME=VALUE      set one of the filter's settings and run without its\n"
    "                        dialog, starting from the stored settings or the\n"
    "                        defaults (repeatable; 'plughost settings MODULE'\n"
    "                        lists the names, values and ranges)\n"
    "  --no-dialog           run without the module's dialog, on the settings of\n"
    "                        the last successful run or the defaults (--do still\n"
    "                        answers dialogs the module opens while it runs)\n"
    "  --interpolation M     nearest, bilinear or bicubic (default bilinear)\n"
    "  --mode M              convert the image to grey, rgb, cmyk or lab first\n"
    "  --keep-mode           hand the image over in its own mode, indexed or bitmap\n"
    "                        included\n"
    "  --format MODULE       write OUT through the format module MODULE\n"
    "  --jpeg-quality Q      quality of a JPEG OUT, 0 (smallest) to 6 (best)\n"
    "%s"
    "  -v, --verbose         tell which module read IN and the mode the filter takes\n"
    "  --times               tell how long reading IN, the filter and writing OUT took\n"
    "%s"
    "\n"
    "The settings of each filter are kept between runs in\n"
    "$XDG_CONFIG_HOME/plughost/settings (or ~/.config/plughost/settings).\n"
    "Ctrl-C asks the filter to stop; the output file is then not written.\n";

// Scales 8-bit channels to 16 bits by multiplying by 257, so 255 becomes 65535 and 128 becomes
// 32896.
RGBColor ParseColor(const std::string &text, const std::string &what)
{
    auto v = ParseList(text, 3, what, 0, 255);
    return RGBColor{uint16_t(v[0] * 257), uint16_t(v[1] * 257), uint16_t(v[2] * 257)};
}

} // namespace

int CmdFilter(ArgReader &in)
{
    std::vector<std::string> positional;
    RunOptions run;
    lghost::FilterRunOptions options;
    // The dialog is shown unless --no-dialog or --set turns it off.
    options.showDialog = true;
    std::string maskPath;
    std::optional<RGBColor> fg, bg;
    std::vector<std::string> assignments;
    WriteChoice write;
    std::optional<int16_t> mode;
    bool keepMode = false;
    bool times = false;
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::printf(kHelp, kImageFilesHelp, kWriteConversionHelp, kRunOptionsHelp);
            return 0;
        } else if (ParseRunOption(a, in, run) || ParseWriteOption(a, in, write)) {
        } else if (a == "-v" || a == "--verbose") {
            write.verbose = true;
        } else if (a == "--times") {
            times = true;
        } else if (a == "--keep-mode") {
            keepMode = true;
        } else if (a == "--mode") {
            const std::string m = in.value(a);
            int16_t parsed = 0;
            // "gray" is taken as "grey". A mode word other than these four is rejected, even when
            // ParseModeWord knows it.
            if (!lghost::ParseModeWord(m == "gray" ? "grey" : m, parsed) ||
                (parsed != kModeGrayScale && parsed != kModeRGBColor && parsed != kModeCMYKColor &&
                 parsed != kModeLabColor))
                throw UsageError{"--mode: expected grey, rgb, cmyk or lab, not '" + m + "'"};
            mode = parsed;
        } else if (a == "--rect") {
            // Each of the four numbers must lie in 0..30000.
            auto v = ParseList(in.value(a), 4, "--rect", 0, 30000);
            options.rect = VRect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
        } else if (a == "--mask") {
            maskPath = in.value(a);
        } else if (a == "--fg") {
            fg = ParseColor(in.value(a), "--fg");
        } else if (a == "--bg") {
            bg = ParseColor(in.value(a), "--bg");
        } else if (a == "--set") {
            assignments.push_back(in.value(a));
        } else if (a == "--no-dialog") {
            options.showDialog = false;
        } else if (a == "--interpolation") {
            std::string m = in.value(a);
            // The three methods are passed to the driver as the codes 1, 2 and 3.
            if (m == "nearest")
                options.interpolationMethod = 1;
            else if (m == "bilinear")
                options.interpolationMethod = 2;
            else if (m == "bicubic")
                options.interpolationMethod = 3;
            else
                throw UsageError{"--interpolation: expected nearest, bilinear or bicubic, not '" + m + "'"};
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw UsageError{"unknown option '" + a + "' (see 'plughost filter --help')"};
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 3) throw UsageError{"expected MODULE IN OUT (see 'plughost filter --help')"};
    if (mode && keepMode) throw UsageError{"--mode and --keep-mode cannot be combined"};
    const std::string &moduleName = positional[0], &inPath = positional[1], &outPath = positional[2];
    // Run options take effect before the module lookup and the reads that follow.
    ApplyRunOptions(run);

    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo entry;
    std::string error;
    if (!lghost::FindModuleEntry(moduleName, ModuleKind::filter, lghost::PluginDirectories(), desc, entry, error))
        throw UsageError{error};

    InstallInterruptHandler();
    const auto started = std::chrono::steady_clock::now();
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    // Pixels stay as the file holds them where it can: the driver and the
    // netpbm writers take them so, and anything else unpacks them.
    lghost::Document doc = ReadImageArgument(inPath, outPath, write.verbose, true);
    const double readMs = since(started);
    if (!keepMode) {
        // The target mode is the --mode value, or else FilterMode of the image's own mode.
        const int16_t from = doc.mode, to = mode ? *mode : lghost::FilterMode(doc.mode);
        if (!lghost::ConvertMode(doc, to, error)) throw UsageError{"'" + inPath + "': " + error};
        if (write.verbose && from != to)
            std::fprintf(stderr, "plughost filter: '%s' is %s; %s runs on it as %s\n", inPath.c_str(),
                         lghost::ModeName(from), entry.menuName.c_str(), lghost::ModeName(to));
    }
    if (!maskPath.empty()) {
        lghost::Document mask;
        try {
            mask = ReadImageArgument(maskPath);
        } catch (const UsageError &e) {
            // Errors from reading the mask are prefixed so they are not taken for errors in IN.
            throw UsageError{"mask: " + e.message};
        }
        // The selection is the mask's grey, whatever mode the file holds it in.
        if (!lghost::ConvertMode(mask, kModeGrayScale, error)) throw UsageError{"mask: '" + maskPath + "': " + error};
        // Sizes are compared after the mask has been converted to grey, so a mask in any mode is
        // accepted.
        if (mask.width != doc.width || mask.height != doc.height)
            throw UsageError{"the mask is " + std::to_string(mask.width) + " x " + std::to_string(mask.height) +
                             " but the image is " + std::to_string(doc.width) + " x " + std::to_string(doc.height)};
        // The selection is the converted mask's first plane, its grey.
        doc.selection = mask.planes[0];
    }
    if (fg) doc.foreground = *fg;
    if (bg) doc.background = *bg;

    lghost::LoadedModule *module = lghost::LoadedModule::Load(desc, error);
    if (!module) throw UsageError{error};

    // --set turns the dialog off, whatever --no-dialog says.
    if (!assignments.empty()) options.showDialog = false;
    // settings lives until the function returns, so the pointer kept in options stays valid
    // through RunFilter and SaveSettings.
    Handle settings = StartingSettings(desc, entry, options.showDialog, assignments);
    options.parameterHandle = &settings;

    ProgressBar bar(entry.menuName);
    // The driver calls these hooks: one polls for Ctrl-C, the other moves the progress bar.
    options.abortRequested = [] { return ModuleAbortRequested(); };
    options.progress = [&bar](int32_t done, int32_t total) { bar.update(done, total); };

    const auto filterStarted = std::chrono::steady_clock::now();
    lghost::FilterRunReport report = lghost::RunFilter(*module, entry.symbol, doc, options);
    const double filterMs = since(filterStarted);
    bar.finish();
    CheckScriptOutcome("filter");
    if (!report.ok()) {
        // A plain cancel with no host error is reported and gives status 1 without an exception;
        // any other failure is thrown with the module's menu name.
        if (report.result == resultCancelled && report.hostError.empty()) {
            std::fprintf(stderr, "plughost filter: %s was cancelled; '%s' was not written\n", entry.menuName.c_str(),
                         outPath.c_str());
            return 1;
        }
        throw UsageError{entry.menuName + ": " + report.message()};
    }
    // Settings are saved only after a successful run and before OUT is written, so a write that
    // fails still keeps them. A failed save is only a warning.
    if (!lghost::SaveSettings(desc.name, entry.symbol, settings, error))
        std::fprintf(stderr, "plughost filter: warning: %s\n", error.c_str());
    const auto writeStarted = std::chrono::steady_clock::now();
    WriteImageArgument(doc, outPath, write);
    // Writing is timed from writeStarted, and the total from the start of the read.
    if (times)
        std::fprintf(stderr, "plughost filter: reading %.1f ms, %s %.1f ms, writing %.1f ms, in all %.1f ms\n", readMs,
                     entry.menuName.c_str(), filterMs, since(writeStarted), since(started));
    return 0;
}

}  // namespace plughost
