// plughost acquire and export: bring a new image in through an acquire
// module and write it to a file; hand an image file to an export module.
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Commands.h"
#include "Terminal.h"
#include "harness/AcquireDriver.h"
#include "harness/DocumentFile.h"
#include "harness/ExportDriver.h"
#include "harness/ImageIO.h"
#include "harness/JpegDocument.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "ridedu/os/OSUtils.h"

namespace plughost {

namespace {

// A printf format with three %s, filled in order by kImageFilesHelp, kWriteConversionHelp and
// kRunOptionsHelp in CmdAcquire; adding or moving a %s means changing that call too.
const char *kAcquireHelp =
    "usage: plughost acquire MODULE OUT [options]\n"
    "\n"
    "Runs the acquire module MODULE, which asks what to bring in (answer its\n"
    "dialogs with --do, --script or --interactive), and writes the new image to\n"
    "OUT; a .pam file keeps every channel, the palette and the document resources\n"
    "the module added. OUT is written only when the module succeeds.\n"
    "%s"
    "\n"
    "options:\n"
    "  --format MODULE       write OUT through the format module MODULE\n"
    "  --jpeg-quality Q      quality of a JPEG OUT, 0 (smallest) to 6 (best)\n"
    "  --mode M              write OUT as grey, rgb, cmyk, lab or indexed (see\n"
    "                        'plughost save --help')\n"
    "%s"
    "  -v, --verbose         tell the name, size and mode of the new image, how many bands\n"
    "                        and continue calls it came in, and how often the dialogs beeped\n"
    "%s"
    "\n"
    "Ctrl-C asks the module to stop; OUT is then not written.\n";

// A printf format with one %s, filled by kRunOptionsHelp in CmdExport.
const char *kExportHelp =
    "usage: plughost export MODULE IN [options]\n"
    "\n"
    "Hands the image IN (any image 'plughost open' reads) to the export module\n"
    "MODULE, which writes it where its dialogs say (answer them with --do,\n"
    "--script or --interactive; a file dialog takes 'file PATH'). The alpha\n"
    "channel of a PNG\n"
    "is the document's transparency; the transparency of a palette PNG becomes an\n"
    "extra channel named Alpha; --channel adds extra channels.\n"
    "\n"
    "options:\n"
    "  --channel NAME=FILE   add an extra channel named NAME from the image FILE\n"
    "                        (greyscale, or colour taken as its luminance), of\n"
    "                        the same size (repeatable)\n"
    "  --path NAME=FILE      add a path named NAME whose data (26-byte records)\n"
    "                        is the file's content (repeatable)\n"
    "  --work-path NAME      the path named NAME is the document's work path\n"
    "  --clipping-path NAME  ... its clipping path\n"
    "  --target-path NAME    ... its target path (the one selected)\n"
    "  --name NAME           the document's name (default: IN's name without its\n"
    "                        extension), from which modules make output names\n"
    "  --no-color-picker     the host offers no colour picker of its own, so\n"
    "                        modules use the system one\n"
    "  -v, --verbose         tell how many bands the module asked for\n"
    "%s"
    "\n"
    "Ctrl-C asks the module to stop.\n";

// NAME=FILE
std::pair<std::string, std::string> SplitAssignment(const std::string &text, const std::string &option)
{
    // Splits at the first '=', so FILE may contain '=' but NAME cannot: "Mask=a=b.png" gives
    // ("Mask", "a=b.png"). An empty NAME or FILE is rejected.
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        throw UsageError{option + ": expected NAME=FILE, not '" + text + "'"};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// One 8-bit plane from an image: its grey plane, or the luminance of a
// colour image.
std::vector<uint8_t> GreyPlane(const lghost::Document &src, const std::string &file)
{
    const size_t n = src.planeBytes();
    std::vector<uint8_t> out(n);
    // Luminance weights 0.299, 0.587 and 0.114 are written in thousandths, and +500 rounds to
    // nearest. Pure red 255 gives (76245 + 500) / 1000 = 76; white gives 255.
    auto luma = [](unsigned r, unsigned g, unsigned b) { return uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000); };
    switch (src.mode) {
    case kModeBitmap:
    case kModeGrayScale:
    case kModeDuotone:
    case kModeMultichannel:
        // These modes already hold one plane, so their first plane is returned unchanged.
        return src.planes[0];
    case kModeIndexedColor:
        for (size_t i = 0; i < n; ++i) {
            // Each pixel's palette index selects its red, green and blue entries before weighting.
            const uint8_t k = src.planes[0][i];
            out[i] = luma(src.red[k], src.green[k], src.blue[k]);
        }
        return out;
    case kModeRGBColor:
        for (size_t i = 0; i < n; ++i) out[i] = luma(src.planes[0][i], src.planes[1][i], src.planes[2][i]);
        return out;
    default:
        // Any other mode cannot give a channel, and the message names the mode.
        throw UsageError{"'" + file + "' is a " + std::string(lghost::ModeName(src.mode)) +
                         " image; a channel comes from a greyscale or RGB image"};
    }
}

void AddChannel(lghost::Document &doc, const std::string &name, const std::string &file)
{
    lghost::Document src;
    try {
        // The reader's UsageError is re-thrown with the option and channel name in front.
        src = ReadImageArgument(file);
    } catch (const UsageError &e) {
        throw UsageError{"--channel " + name + ": " + e.message};
    }
    if (src.width != doc.width || src.height != doc.height)
        throw UsageError{"--channel " + name + ": '" + file + "' is " + std::to_string(src.width) + " x " +
                         std::to_string(src.height) + " but the image is " + std::to_string(doc.width) + " x " +
                         std::to_string(doc.height)};
    // An empty channelNames means default names. They are filled from channelName for every
    // existing plane first, so entry p keeps naming plane p after the append.
    if (doc.channelNames.empty())
        for (size_t p = 0; p < doc.planes.size(); ++p) doc.channelNames.push_back(doc.channelName(int(p)));
    doc.planes.push_back(GreyPlane(src, file));
    doc.channelNames.push_back(name);
}

void AddPath(lghost::Document &doc, const std::string &name, const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError{"--path " + name + ": cannot open '" + file + "'"};
    // The whole file, read in binary, is the path's data; AddDocumentPath decides whether it is
    // valid and gives the error text.
    std::vector<uint8_t> records((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (!lghost::AddDocumentPath(doc, name, std::move(records), error))
        throw UsageError{"--path " + name + ": '" + file + "': " + error};
}

// --work-path, --clipping-path, --target-path: each names a path of the
// document (given with --path or carried by a .pam's companion).
void SetPathRoles(lghost::Document &doc, const std::optional<std::string> (&roles)[3])
{
    // Indexed by role, in the same order as the roles array: work, clipping, target.
    static const char *const kOptions[3] = {"--work-path", "--clipping-path", "--target-path"};
    const std::vector<lghost::DocumentPath> paths = lghost::DocumentPaths(doc);
    for (int role = 0; role < 3; ++role) {
        if (!roles[role]) continue;
        // The UTF-8 option text is converted to MacRoman before comparing with the document's path
        // names. With duplicate names, the first path wins.
        const std::string wanted = lghost::MacRomanFromUtf8(*roles[role]);
        int32_t index = -1;
        for (size_t i = 0; i < paths.size() && index < 0; ++i)
            if (paths[i].name == wanted) index = int32_t(i);
        if (index < 0)
            throw UsageError{std::string(kOptions[role]) + ": the document has no path named '" + *roles[role] +
                             "'"};
        // The role number 0, 1 or 2 and the path's index in DocumentPaths go to the library
        // together.
        lghost::SetDocumentPathRole(doc, role, index);
    }
}

// The alpha values of a palette PNG's tRNS chunk (one per entry, entries
// beyond it opaque), or none when the file is not such a PNG.
std::optional<std::array<uint8_t, 256>> PaletteAlpha(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that does not open leaves b empty, which the size check below turns into none.
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) return std::nullopt;
    // Each PNG chunk has a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so
    // 12 bytes plus the length. The loop runs while a whole header and CRC still fit.
    for (size_t at = 8; b.size() - at >= 12;) {
        const size_t length = size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
        // A chunk longer than the rest of the file ends the scan. This check also keeps at from
        // going past the end.
        if (length > b.size() - at - 12) break;
        const std::string type(reinterpret_cast<const char *>(&b[at + 4]), 4);
        // The PNG standard puts tRNS before the image data, so the scan stops at the first IDAT or
        // IEND.
        if (type == "IDAT" || type == "IEND") break;
        if (type == "tRNS") {
            std::array<uint8_t, 256> alpha;
            alpha.fill(255);
            // Entries past the chunk's length stay 255, and bytes past 256 are ignored. A tRNS of
            // 0, 128 makes index 0 transparent, index 1 half-transparent and the rest opaque.
            for (size_t i = 0; i < length && i < 256; ++i) alpha[i] = b[at + 8 + i];
            return alpha;
        }
        at += 12 + length;
    }
    return std::nullopt;
}

// An indexed PNG keeps its transparency in the palette, which an indexed
// document cannot hold: it becomes an extra channel, 0 where a pixel is
// fully transparent.
void AddPaletteTransparency(lghost::Document &doc, const std::string &file)
{
    // Only indexed documents get this channel; other modes keep their transparency as they were
    // read.
    if (doc.mode != kModeIndexedColor) return;
    auto alpha = PaletteAlpha(file);
    if (!alpha) return;
    if (doc.channelNames.empty())
        for (size_t p = 0; p < doc.planes.size(); ++p) doc.channelNames.push_back(doc.channelName(int(p)));
    std::vector<uint8_t> plane(doc.planeBytes());
    // Each pixel's palette index is looked up in the alpha table.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = (*alpha)[doc.planes[0][i]];
    doc.planes.push_back(std::move(plane));
    doc.channelNames.push_back("Alpha");
}

// Each step's failure is thrown as a UsageError with the library's text. The menu name falls back
// to the module description's name when the entry has none.
lghost::PluginEntryRef LoadEntry(const std::string &moduleName, ModuleKind kind, std::string &menuName)
{
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo info;
    std::string error;
    if (!lghost::FindModuleEntry(moduleName, kind, lghost::PluginDirectories(), desc, info, error))
        throw UsageError{error};
    lghost::LoadedModule *module = lghost::LoadedModule::Load(desc, error);
    if (!module) throw UsageError{error};
    lghost::PluginEntryRef entry;
    if (!lghost::ResolvePluginEntry(*module, info.symbol, entry, error)) throw UsageError{error};
    menuName = info.menuName.empty() ? desc.name : info.menuName;
    return entry;
}

} // namespace

int CmdAcquire(ArgReader &in)
{
    std::vector<std::string> positional;
    RunOptions run;
    WriteChoice write;
    bool verbose = false;
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::printf(kAcquireHelp, kImageFilesHelp, kWriteConversionHelp, kRunOptionsHelp);
            return 0;
        } else if (ParseRunOption(a, in, run) || ParseWriteOption(a, in, write)) {
        } else if (a == "--mode") {
            write.conversion.mode = ParseWriteMode(in.value(a));
        } else if (a == "-v" || a == "--verbose") {
            verbose = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw UsageError{"unknown option '" + a + "' (see 'plughost acquire --help')"};
        } else {
            positional.push_back(a);
        }
    }
    // Exactly MODULE and OUT are expected, whatever their order among the options.
    if (positional.size() != 2) throw UsageError{"expected MODULE OUT (see 'plughost acquire --help')"};
    const std::string &moduleName = positional[0], &outPath = positional[1];
    ApplyRunOptions(run);
    std::string menuName;
    lghost::PluginEntryRef entry = LoadEntry(moduleName, ModuleKind::acquire, menuName);

    // Installed before the run, so Ctrl-C sets the flag that abortRequested polls.
    InstallInterruptHandler();
    ProgressBar bar(menuName);
    lghost::AcquireRunOptions options;
    options.abortRequested = [] { return ModuleAbortRequested(); };
    options.progress = [&bar](int32_t done, int32_t total) { bar.update(done, total); };
    options.keepPacked = true;  // the document goes straight to a writer
    lghost::Document doc;
    lghost::AcquireRunReport report = lghost::RunAcquire(entry, doc, options);
    bar.finish();
    // A script problem is reported before the cancelled or failed outcome.
    CheckScriptOutcome("acquire");
    // A cancel ends with status 1 and a message; OUT is not touched.
    if (report.cancelled) {
        std::fprintf(stderr, "plughost acquire: %s was cancelled; '%s' was not written\n", menuName.c_str(),
                     outPath.c_str());
        return 1;
    }
    if (!report.ok()) throw UsageError{menuName + ": " + report.message() + "; '" + outPath + "' was not written"};
    // OUT is written only after the module succeeded.
    WriteImageArgument(doc, outPath, write);
    if (verbose) {
        std::printf("acquired '%s': %d x %d, %s, %d channel(s) in %d band(s)\n", report.documentName.c_str(),
                    int(doc.width), int(doc.height), lghost::ModeName(doc.mode), int(doc.planes.size()), report.bands);
        // The beep count comes from the sound module's running total.
        std::printf("%d continue call(s); %d beep(s)\n", report.continueCalls, ridedu::sound::BeepCount());
    }
    return 0;
}

int CmdExport(ArgReader &in)
{
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> channels, paths;
    std::optional<std::string> name;
    std::optional<std::string> roles[3];  // work, clipping, target
    RunOptions run;
    bool verbose = false;
    lghost::ExportRunOptions options;
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::printf(kExportHelp, kRunOptionsHelp);
            return 0;
        } else if (ParseRunOption(a, in, run)) {
        } else if (a == "--channel") {
            channels.push_back(SplitAssignment(in.value(a), a));
        } else if (a == "--path") {
            paths.push_back(SplitAssignment(in.value(a), a));
        } else if (a == "--name") {
            name = in.value(a);
        } else if (a == "--work-path") {
            roles[0] = in.value(a);
        } else if (a == "--clipping-path") {
            roles[1] = in.value(a);
        } else if (a == "--target-path") {
            roles[2] = in.value(a);
        } else if (a == "--no-color-picker") {
            options.colorPicker = false;
        } else if (a == "-v" || a == "--verbose") {
            verbose = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw UsageError{"unknown option '" + a + "' (see 'plughost export --help')"};
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) throw UsageError{"expected MODULE IN (see 'plughost export --help')"};
    const std::string &moduleName = positional[0], &inPath = positional[1];
    ApplyRunOptions(run);
    std::string menuName;
    lghost::PluginEntryRef entry = LoadEntry(moduleName, ModuleKind::export_, menuName);

    InstallInterruptHandler();
    // The samples may stay as the file holds them (a grey or RGB netpbm
    // file): bands are copied from there. Added channels need planes.
    lghost::Document doc = ReadImageArgument(inPath, "", false, channels.empty());
    // Palette transparency is added first, so Alpha becomes the first extra channel, before any
    // --channel planes.
    AddPaletteTransparency(doc, inPath);
    for (const auto &[channelName, file] : channels) AddChannel(doc, channelName, file);
    // Paths are added before the roles are set, so --work-path and the other role options can name
    // them.
    for (const auto &[pathName, file] : paths) AddPath(doc, pathName, file);
    SetPathRoles(doc, roles);
    // Without --name, the input's file name without directory or extension is used:
    // "shots/cat.png" gives "cat".
    options.documentName = name ? *name : std::filesystem::path(inPath).stem().string();
    options.lendPixels = true;  // only the resources are kept afterwards

    ProgressBar bar(menuName);
    options.abortRequested = [] { return ModuleAbortRequested(); };
    options.progress = [&bar](int32_t done, int32_t total) { bar.update(done, total); };
    // A copy taken before the run, so resource changes made by the module can be detected
    // afterwards.
    const lghost::DocumentResourceMap resourcesBefore = doc.resources;
    lghost::ExportRunReport report = lghost::RunExport(entry, doc, options);
    bar.finish();
    CheckScriptOutcome("export");
    if (report.cancelled) {
        std::fprintf(stderr, "plughost export: %s was cancelled\n", menuName.c_str());
        return 1;
    }
    if (!report.ok()) throw UsageError{menuName + ": " + report.message()};
    // A module that changed the document's resources (a new tag, say) has
    // them kept where the input can hold them: a PAM's companion.
    if (doc.resources != resourcesBefore) {
        std::string error;
        // Only a PAM input has a companion to store resources in; for other formats the change is
        // reported on stderr and dropped.
        if (lghost::FormatFromName(inPath) == lghost::ImageFormat::Pam) {
            if (!lghost::SaveDocumentCompanion(doc, inPath, error)) throw UsageError{error};
        } else {
            std::fprintf(stderr,
                         "plughost export: %s changed the document's resources; '%s' cannot hold them, so the "
                         "change was not kept (a .pam file keeps them)\n",
                         menuName.c_str(), inPath.c_str());
        }
    }
    // bands is the number of bands the module asked for, as counted in the run report.
    if (verbose)
        std::printf("%s took %d band(s) of '%s'\n", menuName.c_str(), report.bands, inPath.c_str());
    return 0;
}

}  // namespace plughost
