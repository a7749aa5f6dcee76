/*
 * Opens and saves image files, choosing between the host's own readers and writers and the format
 * modules. Opening tries the library readers, then the host's readers when the first bytes show
 * PNG, netpbm or JPEG, then each format module in turn (modules the file's name points to first)
 * until one reads the file, reports a cancellation or the user stops. Saving goes to a module
 * named by the caller, otherwise to the host's writers by extension, otherwise to the first module
 * that writes that extension. Failures are turned into messages that say which modules answered
 * and why.
 */
#include "harness/FormatFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness/DocumentFile.h"
#include "harness/EpsWrite.h"
#include "harness/ImageIO.h"
#include "harness/JpegDocument.h"
#include "harness/LibraryFormats.h"
#include "harness/TiffFiles.h"
#include "protocol/Results.h"
#include "ridedu/resources/AppleDouble.h"

namespace fs = std::filesystem;

namespace lghost {

namespace {

// The Finder file type of a file with a companion, or 0.
uint32_t FileTypeOf(const std::string &path)
{
    // A missing or unreadable companion, or one without Finder info, gives 0, which
    // FormatCandidates treats as no file type at all.
    ridedu::appledouble::AppleDoubleFile file;
    if (ridedu::appledouble::ReadCompanion(path, file) != ridedu::appledouble::CompanionStatus::ok ||
        !file.finderInfo)
        return 0;
    return file.finderInfo->type;
}

// PNG, netpbm or JPEG, by the first bytes.
bool HostReadsContent(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // The buffer is zeroed and every test checks the count read, so a file shorter than a
    // signature is never matched on leftover bytes.
    unsigned char b[8] = {};
    in.read(reinterpret_cast<char *>(b), sizeof b);
    const std::streamsize n = in.gcount();
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n == 8 && std::memcmp(b, png, 8) == 0) return true;
    // JPEG's start-of-image marker FF D8 followed by the FF of the next marker.
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
    // Netpbm magic numbers P1 to P6 and PAM's P7.
    return n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7';
}

} // namespace

std::string ModeList(const std::vector<int16_t> &modes)
{
    std::string out;
    for (size_t i = 0; i < modes.size(); ++i) {
        // Commas join all but the last name and " and " joins the last one, so three modes give
        // "a, b and c", two give "a and b", one gives just its name and none gives an empty
        // string.
        if (i > 0) out += i + 1 == modes.size() ? " and " : ", ";
        out += ModeName(modes[i]);
    }
    return out;
}

std::vector<FormatCandidate> FormatCandidates(const std::string &path, const std::vector<std::string> &dirs)
{
    const std::string ext = fs::path(path).extension().string();
    const uint32_t type = FileTypeOf(path);
    std::vector<FormatCandidate> out;
    for (const auto &d : ListModules(dirs))
        for (const auto &e : d.entries)
            if (e.kind == ModuleKind::format) {
                FormatCandidate c;
                c.desc = d;
                c.entry = e;
                const auto &types = d.fileTypes;
                // A match comes from either the extension or the companion's file type; a type of
                // 0 never counts as a match.
                c.nameMatches =
                    d.hasExtension(ext) || (type != 0 && std::find(types.begin(), types.end(), type) != types.end());
                out.push_back(std::move(c));
            }
    // The comparator puts matching candidates before the rest, and a stable sort keeps the
    // ListModules order within each group.
    std::stable_sort(out.begin(), out.end(),
                     [](const FormatCandidate &a, const FormatCandidate &b) { return a.nameMatches > b.nameMatches; });
    return out;
}

FormatOpenResult OpenWithFormatModules(const std::string &path, const std::vector<std::string> &dirs, Document &doc,
                                       const FormatRunOptions &options)
{
    FormatOpenResult res;
    std::error_code ec;
    // With the error_code overloads a failed filesystem query returns false instead of throwing,
    // so an unreadable path is reported as missing.
    if (!fs::exists(path, ec)) {
        res.error = "cannot open '" + path + "': no such file";
        return res;
    }
    if (fs::is_directory(path, ec)) {
        res.error = "cannot open '" + path + "': it is a folder";
        return res;
    }
    const auto candidates = FormatCandidates(path, dirs);
    if (candidates.empty()) {
        res.error = "'" + path + "' is " + FileKindOf(path) +
                    " (by its first bytes), which nothing here reads: this host reads PNG, netpbm, JPEG and TIFF, and no "
                    "file-format module is installed";
        return res;
    }
    std::string byName, answers;
    // A module found twice (its bundle and its shared object) answers once.
    std::vector<std::string> asked;
    for (const auto &c : candidates) {
        // The same module name and symbol reached twice is run only once.
        const std::string key = c.desc.name + ":" + c.entry.symbol;
        if (std::find(asked.begin(), asked.end(), key) != asked.end()) continue;
        asked.push_back(key);
        std::string why;
        LoadedModule *module = LoadedModule::Load(c.desc, why);
        FormatEntry entry;
        // A module that will not load or lacks the entry becomes one line of the final answer, and
        // the next candidate is tried.
        if (!module || !ResolveFormatEntry(*module, c.entry.symbol, entry, why)) {
            answers += "\n  " + c.desc.name + ": " + why;
            continue;
        }
        // A failed read leaves `doc` untouched, so the next candidate starts from the same
        // document.
        FormatRunReport report = ReadFormatFile(entry, path, doc, options);
        if (report.ok()) {
            res.ok = true;
            res.module = c.desc.name;
            return res;
        }
        if (report.cancelled) {
            res.cancelled = true;
            res.module = c.desc.name;
            return res;
        }
        // The user asked to stop: no other module should start.
        if (report.result == resultUserStopped) {
            res.module = c.desc.name;
            res.error = c.entry.menuName + ": " + report.message();
            return res;
        }
        // Only the first failure of a module the name points to is kept, and it replaces the list
        // of answers in the final error.
        if (c.nameMatches && byName.empty()) byName = c.entry.menuName + " cannot read '" + path + "': " + report.message();
        answers += "\n  " + c.desc.name + ": " + report.message();
    }
    res.error = !byName.empty() ? byName
                                : "'" + path + "' is " + FileKindOf(path) +
                                      " (by its first bytes), which nothing here reads: this host reads PNG, netpbm, JPEG "
                                      "and TIFF, and each format module answered:" +
                                      answers;
    return res;
}

FormatOpenResult OpenImageFile(const std::string &path, const std::vector<std::string> &dirs, Document &doc,
                               const FormatRunOptions &options)
{
    FormatOpenResult res;
    // When the library readers take the file, their filled-in result is returned as it stands.
    if (OpenWithLibraries(path, doc, options, res)) return res;
    if (HostReadsContent(path)) {
        // Only the host's own reader is given keepPacked; modules always produce planes.
        res.ok = LoadDocument(path, doc, res.error, options.keepPacked);
        return res;
    }
    res = OpenWithFormatModules(path, dirs, doc, options);
    // The GIF transparent index is taken from the file only after a module has read it.
    if (res.ok) TakeGifTransparency(path, doc);
    return res;
}

FormatSaveResult SaveWithFormatModule(const std::string &moduleName, const std::vector<std::string> &dirs, Document &doc,
                                      const std::string &path, const FormatWriteOptions &options)
{
    FormatSaveResult res;
    ModuleDescription desc;
    ModuleEntryInfo info;
    if (!FindModuleEntry(moduleName, ModuleKind::format, dirs, desc, info, res.error)) return res;
    // A module that declares no modes to write only reads (its write
    // selectors may answer 0 having written nothing).
    if (!desc.writes()) {
        res.error = info.menuName + " only reads files; '" + path + "' was not written";
        return res;
    }
    // The document is unpacked before the module is loaded, so it stays unpacked even when loading
    // fails.
    doc.unpack();  // modules are given planes
    LoadedModule *module = LoadedModule::Load(desc, res.error);
    if (!module) return res;
    FormatEntry entry;
    if (!ResolveFormatEntry(*module, info.symbol, entry, res.error)) return res;
    res.module = desc.name;
    res.report = WriteFormatFile(entry, doc, path, options);
    // A write that succeeds can still fail here while keeping the GIF transparency; that error is
    // already set and is not overwritten below.
    res.ok = res.report.ok() && KeepGifTransparency(doc, path, res.error);
    res.cancelled = res.report.cancelled;
    if (!res.ok && !res.cancelled && res.error.empty()) {
        res.error = info.menuName + " cannot write '" + path + "': ";
        const auto &modes = desc.writeModes;
        // The mode-specific message is used only when the module answered unsupported and the
        // document's mode is not among the modes it declares.
        const bool takesMode = std::find(modes.begin(), modes.end(), doc.mode) != modes.end();
        if (res.report.result == resultUnsupported && desc.writes() && !takesMode)
            res.error += "it writes " + ModeList(desc.writeModes) + " images, not " + ModeName(doc.mode) + " ones";
        else
            res.error += res.report.message();
    }
    return res;
}

std::string WritingModuleFor(const std::string &path, const std::vector<std::string> &dirs)
{
    const std::string ext = fs::path(path).extension().string();
    // The first writing module in ListModules order that declares the extension wins, through its
    // first format entry.
    for (const auto &d : ListModules(dirs))
        if (d.writes() && d.hasExtension(ext))
            for (const auto &e : d.entries)
                if (e.kind == ModuleKind::format) return d.name + ":" + e.symbol;
    return {};
}

namespace {

bool HostWritesName(const std::string &path)
{
    // FromName is what FormatFromName returns for a name it does not recognise, so any other value
    // is a format the host writes itself.
    return FormatFromName(path) != ImageFormat::FromName || IsJpegName(path) || IsEpsName(path) || IsTiffName(path);
}

}  // namespace

bool ModuleWriterFor(const std::string &path, const std::vector<std::string> &dirs, const std::string &formatModule,
                     ModuleDescription &desc, ModuleEntryInfo &entry)
{
    std::string module = formatModule;
    if (module.empty()) {
        // Names the host writes never go to a module unless the caller names one.
        if (HostWritesName(path)) return false;
        module = WritingModuleFor(path, dirs);
        if (module.empty()) return false;
    }
    std::string error;
    return FindModuleEntry(module, ModuleKind::format, dirs, desc, entry, error);
}

bool WriterKnownFor(const std::string &path, const std::vector<std::string> &dirs)
{
    return HostWritesName(path) || !WritingModuleFor(path, dirs).empty();
}

FormatSaveResult SaveImageFile(Document &doc, const std::string &path, const std::vector<std::string> &dirs,
                               const std::string &formatModule, int jpegQuality, const FormatWriteOptions &options)
{
    // A named module takes precedence even over extensions the host writes itself.
    if (!formatModule.empty()) return SaveWithFormatModule(formatModule, dirs, doc, path, options);
    FormatSaveResult res;
    if (HostWritesName(path)) {
        res.ok = SaveDocument(doc, path, res.error, jpegQuality, options.tiffCompression);
        return res;
    }
    if (std::string module = WritingModuleFor(path, dirs); !module.empty())
        return SaveWithFormatModule(module, dirs, doc, path, options);
    // For the message, each writing module's extensions are listed with a leading dot, so a module
    // declaring "gif" adds " .gif".
    std::string theirs;
    for (const auto &d : ListModules(dirs))
        if (d.writes())
            for (const auto &e : d.extensions) theirs += " ." + e;
    res.error = "cannot tell the format of '" + path +
                "' from its name (use .png, .pbm, .pgm, .ppm, .pnm, .pam, .jpg, .jpeg, .eps, .tif, .tiff" +
                (theirs.empty() ? std::string() : ", or one a format module writes:" + theirs) +
                "; or name a module with --format)";
    return res;
}

}  // namespace lghost
