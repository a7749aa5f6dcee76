// plughost parse: replays a Vectorforge drawing through the parser module
// onto a PNG, SVG or PDF page, a trace of the drawing calls, or nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "Commands.h"
#include "Terminal.h"
#include "harness/ModuleLoader.h"
#include "harness/ParserDriver.h"
#include "harness/ZGMBackends.h"

namespace plughost {

using lghost::ZGMCairo;
using lghost::ZGMRecorder;
using lghost::ZGMSink;
using lghost::ZGMTee;

namespace {

const char *kParseHelp =
    "usage: plughost parse FILE [OUT.png|OUT.svg|OUT.pdf] [options]\n"
    "\n"
    "Reads a Vectorforge drawing through the Vectorforge Parser module and draws it\n"
    "on a page the size of its bounding box (white, y up), written as PNG, SVG or PDF.\n"
    "Grey g is drawn as RGB (g, g, g); CMYK as R = 1 - min(1, C + K),\n"
    "G = 1 - min(1, M + K), B = 1 - min(1, Y + K). Overprint and annotations appear\n"
    "only in the trace. An output file is required unless --trace, --null or --info\n"
    "is given.\n"
    "\n"
    "Text is drawn with the machine's scalable fonts (fontconfig), the 35 standard\n"
    "PostScript names standing for the URW faces; a font the machine lacks is\n"
    "replaced by Times-Roman and reported. With LUMOGRAPH_SYSTEM_SCRIPT=1 in the\n"
    "environment the system is Japanese and the replacement Noto Sans CJK JP.\n"
    "Gradients are drawn as strips (linear) or circles (radial), 100 at most for\n"
    "each pair of stops.\n"
    "\n"
    "options:\n"
    "  --dpi N               PNG resolution (default 72: one pixel a point)\n"
    "  --trace FILE|-        write one line per drawing call (- for standard output)\n"
    "  --null                replay through procedures that do nothing (for timing)\n"
    "  --info                print the bounding box and colour usage; draw nothing\n"
    "  --no-report           do not report problems (unknown operators, patterns ...)\n"
    "  --stop-on-problem     stop at the first problem reported (exit status 1)\n"
    "  --module NAME         the parser module (default: Vectorforge Parser)\n";

// Returns the lower-cased text after the last dot, or "" when there is no dot or the last dot
// belongs to a directory: "Page.PNG" gives "png", "out.d/page" gives "".
std::string Extension(const std::string &path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    std::string e = path.substr(dot + 1);
    // The cast to uint8_t keeps tolower from seeing negative char values.
    for (char &c : e) c = char(std::tolower(uint8_t(c)));
    return e;
}

// A temporary file beside the target, renamed into place on success.
struct TempOutput {
    std::string target, temp;
    explicit TempOutput(const std::string &path) : target(path)
    {
        std::string tmpl = path + ".tmp-XXXXXX";
        // mkstemp replaces the XXXXXX in place, so afterwards tmpl holds the real name of the
        // created file.
        int fd = mkstemp(tmpl.data());
        if (fd < 0) throw UsageError{"cannot write beside '" + path + "': " + std::strerror(errno)};
        // The umask can only be read by setting it, so it is set to 0 and restored at once;
        // mkstemp creates the file as 0600, and with umask 022 it is widened to 0644.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);  // as an ordinary new file
        // Only the name is kept; whatever writes the output opens the file again by that name.
        close(fd);
        temp = tmpl;
    }
    ~TempOutput()
    {
        if (!temp.empty()) unlink(temp.c_str());
    }
    void commit()
    {
        if (std::rename(temp.c_str(), target.c_str()) != 0)
            throw UsageError{"cannot write '" + target + "': " + std::strerror(errno)};
        // Clearing temp stops the destructor from unlinking the file that now has the target's
        // name.
        temp.clear();
    }
};

}  // namespace

int CmdParse(ArgReader &in)
{
    std::string input, output, tracePath, moduleName = "Vectorforge Parser";
    double dpi = 72;
    bool null = false, info = false, noReport = false, stopOnProblem = false;
    RunOptions run;
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::printf("%s%s", kParseHelp, kRunOptionsHelp);
            return 0;
        }
        // The resolution is a whole number from 1 to 7200.
        if (a == "--dpi") dpi = double(ParseInteger(in.value(a), "--dpi", 1, 7200));
        else if (a == "--trace") tracePath = in.value(a);
        else if (a == "--null") null = true;
        else if (a == "--info") info = true;
        else if (a == "--no-report") noReport = true;
        else if (a == "--stop-on-problem") stopOnProblem = true;
        else if (a == "--module") moduleName = in.value(a);
        else if (ParseRunOption(a, in, run)) continue;
        else if (!a.empty() && a[0] == '-' && a != "-") throw UsageError{"unknown option '" + a + "'"};
        else if (input.empty()) input = a;
        else if (output.empty()) output = a;
        else throw UsageError{"unexpected argument '" + a + "'"};
    }
    if (input.empty()) throw UsageError{"name a drawing file (see 'plughost parse --help')"};
    ZGMCairo::Kind kind = ZGMCairo::Kind::png;
    if (!output.empty()) {
        std::string ext = Extension(output);
        if (ext == "png") kind = ZGMCairo::Kind::png;
        else if (ext == "svg") kind = ZGMCairo::Kind::svg;
        else if (ext == "pdf") kind = ZGMCairo::Kind::pdf;
        else throw UsageError{"the output '" + output + "' must end in .png, .svg or .pdf"};
        // Giving an output file together with --info or --null is refused, because neither would
        // draw anything into it.
        if (info || null) throw UsageError{"--info and --null draw nothing: give no output file"};
    } else if (!info && !null && tracePath.empty()) {
        throw UsageError{"name an output file (.png, .svg, .pdf), or give --trace, --null or --info"};
    }
    ApplyRunOptions(run);

    auto dirs = lghost::PluginDirectories();
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo entryInfo;
    std::string error;
    if (!lghost::FindModuleEntry(moduleName, ModuleKind::parser, dirs, desc, entryInfo, error))
        throw UsageError{error.empty() ? "no parser module named '" + moduleName + "'" : error};
    lghost::LoadedModule *m = lghost::LoadedModule::Load(desc, error);
    if (!m) throw UsageError{error};
    lghost::ParserEntry entry;
    entry.symbol = entryInfo.symbol;
    entry.module = m;
    // The entry point is looked up, assigned and tested in one step; a null result means failure,
    // with error filled in.
    if (!(entry.proc = m->entry(entryInfo.symbol, error))) throw UsageError{error};

    lghost::ParserRunOptions opts;
    opts.reportProblems = !noReport;
    opts.stopOnProblem = stopOnProblem;
    opts.report = [&](const std::string &msg, const std::string &detail) {
        std::fprintf(stderr, "plughost parse: %s%s%s\n", msg.c_str(), detail.empty() ? "" : " ", detail.c_str());
    };

    // The box first: the page is made from it.
    opts.parse = false;
    lghost::ParserRunReport head = lghost::RunParserFile(entry, input, lghost::NullProcs(), &head, opts);
    if (!head.ok()) throw UsageError{"'" + input + "': " + head.message()};
    if (info) {
        std::printf("bounding box: %s %s %s %s\ncolour usage: %s\n", lghost::FormatFixed(head.artBounds[0]).c_str(),
                    lghost::FormatFixed(head.artBounds[1]).c_str(), lghost::FormatFixed(head.artBounds[2]).c_str(),
                    lghost::FormatFixed(head.artBounds[3]).c_str(),
                    head.blackAndWhite ? "black and white" : "colour");
        return 0;
    }
    // The box counts as empty unless the third bound exceeds the first and the fourth exceeds the
    // second.
    if (head.artBounds[2] <= head.artBounds[0] || head.artBounds[3] <= head.artBounds[1])
        throw UsageError{"'" + input + "': the drawing's bounding box is empty"};

    std::unique_ptr<TempOutput> out, trace;
    std::FILE *traceFile = nullptr;
    // The temporary files are created before the drawing pass, so an unwritable folder fails
    // before the long parse.
    if (!output.empty()) out = std::make_unique<TempOutput>(output);
    if (!tracePath.empty() && tracePath != "-") {
        trace = std::make_unique<TempOutput>(tracePath);
        // The trace is written to the temporary file and takes the target name only when it is
        // committed at the end.
        traceFile = std::fopen(trace->temp.c_str(), "w");
        if (!traceFile) throw UsageError{"cannot write '" + tracePath + "': " + std::strerror(errno)};
    } else if (tracePath == "-") {
        traceFile = stdout;
    }
    std::unique_ptr<ZGMCairo> page;
    if (out) {
        page = std::make_unique<ZGMCairo>(kind, out->temp, head.artBounds, dpi);
        if (!page->ok()) {
            // The trace file is closed before throwing; the TempOutput destructors then remove
            // both temporary files.
            if (traceFile && traceFile != stdout) std::fclose(traceFile);
            throw UsageError{"'" + input + "': " + page->error()};
        }
    }
    ZGMRecorder recorder(traceFile);
    ZGMSink base;
    ZGMSink *sink = &base;
    std::unique_ptr<ZGMTee> tee;
    // The sink is chosen as follows: with both a page and a trace, a tee sends each call to both;
    // otherwise the page alone or the recorder alone; with neither, as with --null only, the base
    // sink.
    if (page && traceFile) sink = (tee = std::make_unique<ZGMTee>(*page, recorder)).get();
    else if (page) sink = page.get();
    else if (traceFile) sink = &recorder;

    ProgressBar bar("Parsing " + input);
    opts.parse = true;
    opts.progress = [&](int32_t done, int32_t total) { bar.update(done, total); };
    // --null swaps in procedures that do nothing; the sink is still passed to the parser.
    ZGMProcs procs = null ? lghost::NullProcs() : lghost::SinkProcs();
    lghost::ParserRunReport report = lghost::RunParserFile(entry, input, procs, sink, opts);
    bar.finish();
    bool written = true;
    // The fclose result is checked because buffered trace writes may fail only when the file is
    // closed.
    if (traceFile && traceFile != stdout) written = std::fclose(traceFile) == 0;
    else if (traceFile) std::fflush(stdout);
    // Errors are thrown before either commit, so a failed parse, trace or page leaves the target
    // files as they were.
    if (!report.ok()) throw UsageError{"'" + input + "': " + report.message()};
    if (!written) throw UsageError{"cannot write '" + tracePath + "'"};
    if (page && !page->finish()) throw UsageError{"'" + output + "': " + page->error()};
    // The page is finished before the commit, so the renamed file is always complete.
    if (out) out->commit();
    if (trace) trace->commit();
    return 0;
}

}  // namespace plughost
