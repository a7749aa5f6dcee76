// plughost open and save: read an image file into a document and write it
// out again. JPEG files are read and written through the jpeg codec
// library, as the editor does for its own JPEG output.
#include <cstdio>

#include "Commands.h"
#include "Terminal.h"
#include "harness/JpegDocument.h"

namespace plughost {

namespace {

const char *kOpenHelp =
    "usage: plughost open IN OUT [options]\n"
    "\n"
    "Opens the image IN and writes it to OUT. IN may be JPEG (baseline; progressive\n"
    "and arithmetic-coded files are refused), PNG or netpbm (PBM, PGM, PPM, PAM), or\n"
    "any file a format module reads (PCX, Pixar ...): the module is chosen by the\n"
    "file's content, its name deciding only between modules that both read it. The\n"
    "format of OUT comes from its extension (.png, .pbm, .pgm, .ppm, .pnm, .pam,\n"
    ".jpg, .jpeg, or one a format module writes), or from --format.\n"
    "\n"
    "options:\n"
    "  --jpeg-quality Q      quality of a JPEG OUT, 0 (smallest) to 6 (best);\n"
    "                        default %d\n"
    "%s%s";

const char *kSaveHelp =
    "usage: plughost save IN OUT [options]\n"
    "\n"
    "Saves the image IN (JPEG, PNG, netpbm, or any file a format module reads) as\n"
    "OUT, in the format its extension names; .jpg and .jpeg are written by the\n"
    "editor's JPEG encoder. Qualities 0 to 2 subsample the colour 2 x 2; 3 to 6 keep\n"
    "it at full resolution. With --format the format module MODULE writes OUT: its\n"
    "options, size estimate and write steps run as in the editor.\n"
    "\n"
    "options:\n"
    "  --jpeg-quality Q      0 (smallest file) to 6 (best); default %d\n"
    "%s%s";

const char *kFormatHelp =
    "  --format MODULE       write OUT through the format module MODULE\n"
    "  -v, --verbose         tell which module read IN, and the size estimate of a\n"
    "                        module that writes OUT\n";

int OpenOrSave(ArgReader &in, const char *name, const char *help)
{
    std::vector<std::string> positional;
    WriteChoice write;
    RunOptions run;
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::printf(help, lghost::kDefaultJpegQuality, kFormatHelp, kRunOptionsHelp);
            return 0;
        } else if (ParseRunOption(a, in, run) || ParseWriteOption(a, in, write)) {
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

    std::string error;
    if (write.formatModule.empty()) {
        // Between 8-bit netpbm and JPEG, rows stream from one file to the other.
        lghost::Transcode t = lghost::TranscodePnmToJpeg(inPath, outPath, write.jpegQuality, error);
        if (t == lghost::Transcode::notApplicable) t = lghost::TranscodeJpegToPnm(inPath, outPath, error);
        if (t == lghost::Transcode::done) return 0;
        if (t == lghost::Transcode::failed) throw UsageError{error};
    }
    lghost::Document doc = ReadImageArgument(inPath, outPath, write.verbose);
    WriteImageArgument(doc, outPath, write);
    CheckScriptOutcome(name);
    return 0;
}

}  // namespace

int CmdOpen(ArgReader &in) { return OpenOrSave(in, "open", kOpenHelp); }

int CmdSave(ArgReader &in) { return OpenOrSave(in, "save", kSaveHelp); }

}  // namespace plughost
