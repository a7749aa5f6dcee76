// plughost open and save: read an image file into a document and write it
// out again. JPEG files are read and written through the jpeg codec
// library, as the editor does for its own JPEG output.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Commands.h"
#include "Terminal.h"
#include "harness/JpegDocument.h"

namespace plughost {

namespace {

// This is a printf format: %d takes the default JPEG quality and the four %s take the shared
// option blocks, in the order OpenOrSave passes them.
const char *kOpenHelp =
    "usage: plughost open IN OUT [options]\n"
    "\n"
    "Opens the image IN and writes it to OUT. IN may be JPEG (progressive and\n"
    "arithmetic-coded 8-bit files through libjpeg-turbo; 12-bit and lossless ones,\n"
    "Huffman- or arithmetic-coded, reduced to 8 bits, through the host's own\n"
    "decoder), TIFF, PNG or netpbm (PBM, PGM, PPM, PAM), or any file a format\n"
    "module reads (GIF, PCX, Pixar ...): the module is chosen by the file's\n"
    "content, its name deciding only between modules that both read it. The\n"
    "format of OUT comes from its extension (.png, .pbm, .pgm, .ppm, .pnm, .pam,\n"
    ".jpg, .jpeg, .eps, .tif, .tiff, or one a format module writes), or from\n"
    "--format.\n"
    "\n"
    "options:\n"
    "  --jpeg-quality Q      quality of a JPEG OUT, 0 (smallest) to 6 (best);\n"
    "                        default %d\n"
    "%s%s%s%s";

const char *kSaveHelp =
    "usage: plughost save IN OUT [options]\n"
    "\n"
    "Saves the image IN (JPEG, PNG, netpbm, or any file a format module reads) as\n"
    "OUT, in the format its extension names; .jpg and .jpeg are written by the\n"
    "editor's JPEG encoder. Qualities 0 to 2 subsample the colour 2 x 2; 3 to 6 keep\n"
    "it at full resolution. .eps writes level-2 Encapsulated PostScript of a grey or\n"
    "RGB image whose data is that JPEG stream in ASCII85 text, sized by the image's\n"
    "resolution. With --format the format module MODULE writes OUT: its options,\n"
    "size estimate and write steps run as in the editor.\n"
    "\n"
    "options:\n"
    "  --jpeg-quality Q      0 (smallest file) to 6 (best); default %d\n"
    "%s%s%s%s";

// Shared by the open and save help, and inserted through %s, so a '%' in it would be printed as it
// stands.
const char *kFormatHelp =
    "  --format MODULE       write OUT through the format module MODULE\n"
    "  --mode M              write OUT as grey, rgb, cmyk, lab or indexed (the colours\n"
    "                        reduced to a palette); without it an image OUT's format\n"
    "                        lacks the mode of is converted: indexed to RGB, bitmap to\n"
    "                        grey, RGB or grey to indexed for a format that takes only\n"
    "                        palettes (GIF); other modes are refused\n"
    "  -v, --verbose         tell which module read IN, its resolution and resource\n"
    "                        block, and the size estimate of a module that writes OUT\n"
    "  --page N              read page N of a multi-page TIFF IN (default 1)\n"
    "  --auto-orient         turn a JPEG or TIFF IN upright by its orientation tag\n"
    "  --compression C       of a TIFF OUT: lzw (default), deflate, packbits, jpeg\n"
    "                        or none\n";

const char *kResourcesHelp =
    "  --resources FILE      the resource block OUT carries (JPEG and EPS: APP13\n"
    "                        segments; PAM: its companion) is FILE's bytes; an empty\n"
    "                        FILE removes the block\n"
    "  --resources-out FILE  write the resource block IN carries to FILE (empty when\n"
    "                        it has none)\n";

// Reads the --resources file whole; both a failure to open and a read error become usage errors
// that name the option.
std::vector<uint8_t> ReadWholeFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) throw UsageError{"--resources: cannot read '" + path + "'"};
    // The extra parentheses around the first iterator keep this a variable definition rather than
    // a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Only bad() is tested, because reading to the end sets eof and fail as a matter of course.
    if (f.bad()) throw UsageError{"--resources: cannot read '" + path + "'"};
    // The block travels in a Memory Manager handle: 32-bit sizes.
    if (bytes.size() > size_t(1) << 30) throw UsageError{"--resources: '" + path + "' is larger than 1 GiB"};
    return bytes;
}

// Truncates any existing file, so an empty block leaves an empty file, which is how
// --resources-out reports that IN has no block.
void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // The explicit flush makes a late write error surface here instead of being lost when the
    // stream is destroyed.
    if (!f || !f.flush()) throw UsageError{"--resources-out: cannot write '" + path + "'"};
}

// The resource block the document carries (empty when none).
std::vector<uint8_t> ResourceBlock(const lghost::Document &doc)
{
    // Only the first block of that type is returned; a type that is present but holds no blocks
    // counts as none.
    auto it = doc.resources.find(lghost::kJpegResourceBlockType);
    return it == doc.resources.end() || it->second.empty() ? std::vector<uint8_t>() : it->second[0];
}

// Shared body of open and save, which differ only in the command name used in messages and in the
// help text.
int OpenOrSave(ArgReader &in, const char *name, const char *help)
{
    std::vector<std::string> positional;
    WriteChoice write;
    RunOptions run;
    std::string resourcesIn, resourcesOut;
    bool haveResourcesIn = false;
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            // The arguments must follow the help text's %d and its four %s in order: quality,
            // format, conversion, resources, then run options.
            std::printf(help, lghost::kDefaultJpegQuality, kFormatHelp, kWriteConversionHelp, kResourcesHelp,
                        kRunOptionsHelp);
            return 0;
        } else if (ParseRunOption(a, in, run) || ParseWriteOption(a, in, write)) {
        } else if (a == "--mode") {
            write.conversion.mode = ParseWriteMode(in.value(a));
        } else if (a == "--resources") {
            resourcesIn = in.value(a);
            haveResourcesIn = true;
        } else if (a == "--resources-out") {
            resourcesOut = in.value(a);
        } else if (a == "-v" || a == "--verbose") {
            write.verbose = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw UsageError{"unknown option '" + a + "' (see 'plughost " + name + " --help')"};
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) throw UsageError{"expected IN OUT (see 'plughost " + std::string(name) + " --help')"};
    const std::string &inPath = positional[0], &outPath = positional[1];
    ApplyRunOptions(run);
    InstallInterruptHandler();

    std::vector<uint8_t> block;
    // The resources file is read before any image work, so an unreadable file fails early.
    if (haveResourcesIn) block = ReadWholeFile(resourcesIn);

    std::string error;
    // The resource options and -v need the document; otherwise rows may
    // stream straight between the files.
    if (write.formatModule.empty() && !haveResourcesIn && resourcesOut.empty() && !write.verbose &&
        !write.conversion.mode) {
        // Between 8-bit netpbm and JPEG, rows stream from one file to the other.
        lghost::Transcode t = lghost::TranscodePnmToJpeg(inPath, outPath, write.jpegQuality, error);
        // PNM-to-JPEG is tried first, and the reverse only when that is not applicable; if neither
        // applies, control falls through to the document path.
        if (t == lghost::Transcode::notApplicable) t = lghost::TranscodeJpegToPnm(inPath, outPath, error);
        if (t == lghost::Transcode::done) return 0;
        if (t == lghost::Transcode::failed) throw UsageError{error};
    }
    // Every writer takes a packed document (or unpacks it itself).
    lghost::Document doc = ReadImageArgument(inPath, outPath, write.verbose, true);
    if (write.verbose) {
        const std::vector<uint8_t> held = ResourceBlock(doc);
        // Resolutions are 16.16 fixed point: 72 dpi is stored as 4718592, which is 72 × 65536.
        std::printf("'%s': %g x %g dpi, %s\n", inPath.c_str(), doc.horizontalRes / 65536.0, doc.verticalRes / 65536.0,
                    held.empty() ? "no resource block" : ("resource block of " + std::to_string(held.size()) + " bytes").c_str());
    }
    // The block is extracted before --resources replaces it, so --resources-out receives IN's
    // block even when both options are given.
    if (!resourcesOut.empty()) WriteWholeFile(resourcesOut, ResourceBlock(doc));
    if (haveResourcesIn) {
        // An empty FILE removes the block; otherwise FILE's bytes become the single block of that
        // type, replacing any earlier ones.
        if (block.empty()) doc.resources.erase(lghost::kJpegResourceBlockType);
        else doc.resources[lghost::kJpegResourceBlockType] = {std::move(block)};
    }
    WriteImageArgument(doc, outPath, write);
    CheckScriptOutcome(name);
    return 0;
}

}  // namespace

// open and save share the same code path and differ only in the name and help text passed.
int CmdOpen(ArgReader &in) { return OpenOrSave(in, "open", kOpenHelp); }

int CmdSave(ArgReader &in) { return OpenOrSave(in, "save", kSaveHelp); }

}  // namespace plughost
