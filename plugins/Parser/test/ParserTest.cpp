// The parser module driven through the host's driver and recorder: hand
// written drawings and the calls (or results) they must give. Every run
// also checks, in the driver, that the host's table comes back unchanged
// and that no block of memoryProcs is left allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "ParserInternal.h"
#include "ParserTestSupport.h"
#include "harness/ModuleLoader.h"
#include "harness/ParserDriver.h"
#include "harness/ZGMBackends.h"
#include "ridedu/memory/MemoryControl.h"
#include "testsupport/TempDir.h"

namespace {

// A version 3 header with a 100 x 100 box. It is put before every body in the operator table and
// in the other tests that use kHeader.
const char *kHeader =
    "%!PS-Zelto-3.0\n"
    "%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n"
    "%%BoundingBox: 0 0 100 100\n"
    "%%EndComments\n"
    "%%EndSetup\n";

struct Outcome {
    lghost::ParserRunReport report;
    std::string trace;
};

using parsertest::Entry;

// Writes bytes to a fresh temporary file and parses it into a recorder that appends each call to
// out.trace. When failAlloc is set, allocation failure is armed with n before the run. Every run,
// hostile or not, must leave no live blocks and no host error.
Outcome RunDrawing(const std::string &bytes, lghost::ParserRunOptions opts = {}, bool failAlloc = false, int64_t n = 0)
{
    testsupport::TempDir dir("vfp");
    std::string path = dir.file("d.vf");
    std::ofstream(path, std::ios::binary) << bytes;
    Outcome out;
    lghost::ZGMRecorder recorder(&out.trace);
    // A caller that supplies no report callback gets a silent one, so problem reports do not
    // print.
    if (!opts.report) opts.report = [](const std::string &, const std::string &) {};
    if (failAlloc) ridedu::memory::FailAllocationAfter(n);
    out.report = lghost::RunParserFile(Entry(), path, lghost::SinkProcs(), &recorder, opts);
    // Called with 0 after every run, so a count armed for one run is not left armed for the next.
    ridedu::memory::FailAllocationAfter(0);
    EXPECT_EQ(out.report.liveBlocks, 0);
    EXPECT_TRUE(out.report.hostError.empty()) << out.report.hostError;
    return out;
}

// trace null means the trace is not compared. problems is the expected count of problem reports
// and defaults to 0.
struct Case {
    const char *name;
    std::string body;
    int16_t result;
    const char *trace;  // null: not compared
    int problems = 0;
};

// A comment of one '%' and 1199 'x' with no line end, so the file ends inside it.
const std::string k1200 = "%" + std::string(1199, 'x');

// Colour and overprint are sent only when they change, and they are resent when fill and stroke
// alternate. y repeats its last point: "7 8 9 10 y" gives curveTo 7 8 9 10 9 10. For X with tint
// -32768, 1 * (1 - (-32768)) = 32769 exceeds Fixed and clamps to 32767.9999847412109375; x with
// tint 1 gives 1 * (1 - 1) = 0. Badly typed or counted operands give -30601.
const Case kCases[] = {
    {"no colour yet: path built, annotated, nothing painted", "0 0 m 10 10 l f\n", 0,
     "moveTo 0 0\nlineTo 10 10\nclosePath\nannotate 8BIM path 4\n"},
    {"one grey sent once for two fills", ".5 g\n0 0 m F\n1 1 m F\n", 0,
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 0\nsetGray 0.5\nfill\n"
     "moveTo 1 1\nannotate 8BIM path 4\nfill\n"},
    {"alternating fill and stroke colours are resent", "0 g 1 G 1 O\n0 0 m F\n0 0 m S\n0 0 m F\n", 0,
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 1\nsetGray 0\nfill\n"
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 0\nsetGray 1\nstroke\n"
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 1\nsetGray 0\nfill\n"},
    {"every path operator", "1 2 m 3 4 L 5 6 l 1 2 3 4 5 6 c 1 2 3 4 5 6 C 1 2 3 4 v 1 2 3 4 V 7 8 9 10 y 7 8 9 10 Y h\n", 0,
     "moveTo 1 2\nlineTo 3 4\nlineTo 5 6\ncurveTo 1 2 3 4 5 6\ncurveTo 1 2 3 4 5 6\ncurveToFromCurrent 1 2 3 4\n"
     "curveToFromCurrent 1 2 3 4\ncurveTo 7 8 9 10 9 10\ncurveTo 7 8 9 10 9 10\nclosePath\n"},
    {"graphics state operators", "2.5 w 1 j 2 J 4 M q Q Mb MB [1 2.5] 3 d *\n", 0,
     "setLineWidth 2.5\nsetLineJoin 1\nsetLineCap 2\nsetMiterLimit 4\ngsave\ngrestore\ngsave\ngrestore\n"
     "setDash 3 2 1 2.5\nnewPath\n"},
    {"w with two operands is ignored", "2 3 w\n", 0, ""},
    {"j with two operands", "1 2 j\n", -30601, ""},
    {"j with a real", "1.0 j\n", -30601, ""},
    {"m with three operands", "1 2 3 m\n", -30601, ""},
    {"m with a string", "1 (a) m\n", -30601, ""},
    {"compound path paints once, at *U", "0 g 0 G\n*u\n0 0 m f\n1 1 m s\n*U\n", 0,
     "moveTo 0 0\nclosePath\nmoveTo 1 1\nclosePath\nannotate 8BIM path 4\nsetOverprint 0\nsetGray 0\nstroke\n"},
    {"q, Q and * inside a compound path do nothing", "*u q Q * *U\n", 0, "annotate 8BIM path 4\n"},
    {"unbalanced *U paints nothing until depth 0", "0 g\n*U\n0 0 m F\n*u\n", 0, "moveTo 0 0\n"},
    {"W then n clips and starts a new path", "0 0 m 5 5 l W n\n", 0,
     "moveTo 0 0\nlineTo 5 5\nannotate 8BIM path 4\nclip\nnewPath\n"},
    {"W then f fills, clips and resends the colour", "0 g\n0 0 m W f\n", 0,
     "moveTo 0 0\nclosePath\nannotate 8BIM path 4\ngsave\nsetOverprint 0\nsetGray 0\nfill\ngrestore\nclip\n"
     "newPath\nsetOverprint 0\nsetGray 0\n"},
    {"B fills and strokes", "0 g 1 G\n0 0 m B\n", 0,
     "moveTo 0 0\nannotate 8BIM path 4\ngsave\nsetOverprint 0\nsetGray 0\nfill\ngrestore\n"
     "setOverprint 0\nsetGray 1\nstroke\n"},
    {"CMYK fill and stroke", "0.1 0.2 0.3 0.4 k 1 0 0 0 K\n0 0 m F S\n", 0,
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 0\nsetCMYKColor 0.100006103515625 0.1999969482421875 "
     "0.3000030517578125 0.399993896484375\nfill\nannotate 8BIM path 4\nsetOverprint 0\nsetCMYKColor 1 0 0 0\nstroke\n"},
    {"x with a tint of 1 stores no ink", "1 1 1 1 (Spot) 1 x\n0 0 m F\n", 0,
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 0\nsetCMYKColor 0 0 0 0\nfill\n"},
    {"X with a tint of -32768 saturates", "1 1 1 1 (a) -32768 X\n0 0 m S\n", 0,
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 0\nsetCMYKColor 32767.9999847412109375 32767.9999847412109375 "
     "32767.9999847412109375 32767.9999847412109375\nstroke\n"},
    {"pattern fill is 50% grey, reported once", "p\n0 0 m F\n0 0 m F\n", 0,
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 0\nsetGray 0.5\nfill\n"
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 0\nsetGray 0.5\nfill\n",
     1},
    {"dash of 257 elements", "[" + std::string(257 * 2, ' ').replace(0, 0, "") + [] {
         // 257 elements of "1 ". The 514 spaces before them are unchanged by the empty replace and
         // only pad the array.
         std::string s;
         for (int i = 0; i < 257; ++i) s += "1 ";
         return s;
     }() + "] 0 d\n",
     -30601, ""},
    {"empty dash", "[] 0 d\n", 0, "setDash 0 0\n"},
    {"dash with a non-number", "[1 (a)] 0 d\n", -30601, ""},
    {"non-printing layer builds nothing", "0 g\n0 0 0 0 0 0 0 Lb\n0 0 m F\n1 0 0 0 0 0 0 Lb\n0 0 m F\n", 0,
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 0\nsetGray 0\nnewPath\nmoveTo 0 0\nannotate 8BIM path 4\nfill\n"},
    {"layer left non-printing is restored after the body", "0 g LB\n0 0 m F\n", 0,
     "moveTo 0 0\nannotate 8BIM path 4\nsetOverprint 0\nsetGray 0\nnewPath\n"},
    {"Lb with too few operands", "0 0 0 0 0 0 Lb\n", -30601, ""},
    {"three-letter operator ignored silently", "ZZZ 12a\n", 0, "", 0},
    {"unknown two-letter operator reported once", "Q9 Q9\nQ9\n", 0, "", 1},
    {"ignored operators take any operands", "1 2 3 Ap Xb _E E 1 A 1 D 1 i H u U *w *W\n", 0, ""},
    {"grave accent and tilde save and restore, reported once", "` ~ `\n", 0, "gsave\ngrestore\ngsave\n", 1},
    {"integer moves saturate instead of wrapping", "0 40000 m -40000 0 l\n", 0,
     "moveTo 0 32767.9999847412109375\nlineTo -32768 0\n"},
    {"reals: saturation, halves", "32768.0 1.5 m -0.00001 0.00001 l\n", 0,
     "moveTo 32767.9999847412109375 1.5\nlineTo -0.0000152587890625 0.0000152587890625\n"},
    {"string with nested parentheses is one token", "1 1 1 1 (a(b)c) 0 x\n", 0, ""},
    {"string escapes", "1 1 1 1 (\\(\\)\\n\\101\\\\) 0 x\n", 0, ""},
    {"string not closed on its line", "1 1 1 1 (a(b 0 x\n", -30601, ""},
    {"unbalanced closing parenthesis", "1 ) m\n", -30601, ""},
    {"hex string over two lines", "1 1 1 1 <41 4\n2> 0 x\n", 0, ""},
    {"odd hex digits", "1 1 1 1 <414> 0 x\n", -30601, ""},
    {"hex pair split by a space", "1 1 1 1 <4 1> 0 x\n", 0, ""},
    {"stray character in hex", "1 1 1 1 <4g> 0 x\n", -30601, ""},
    {"array without its mark", "] 0 d\n", -30601, ""},
    {"operands do not carry over an operator", "1 2 ZZZ 3 4 m\n", 0, "moveTo 3 4\n"},
    {"operands carry over lines", "1\n2 m\n", 0, "moveTo 1 2\n"},
    {"text shown before any text object", "(abc) Tx\n", -30601, ""},
    {"a version 2 body is still the setup: blend operators do nothing", "Bb 0 BB\n", 0, ""},
    {"%_ takes two characters before the end of the setup", "%_Mb and the rest\n", 0, "gsave\n"},
    {"%_ at the end of a line is the line end alone", "%_\n", 0, "", 1},
    {"%_ at the end of a full buffer", std::string(497, ' ') + "%_" + std::string(1, 'q') + "\n", 0, "gsave\n", 1},
    {"line of 1200 characters without line end", k1200, 0, ""},
    {"body ends at %%PageTrailer", "%%PageTrailer\n0 0 m\n", 0, ""},
    {"binary section skipped and reported", "%%BeginBinary: 5\n0 0 m\n%%EndBinary\n1 1 m\n", 0, "moveTo 1 1\n", 1},
    {"crops and placed sections skipped", "%VF3_BeginCrops\n0 0 m\n%VF3_EndCrops\n%VF5_BeginPlace\n2 2 m\n%VF5_EndPlace\n",
     0, ""},
    {"comments and procedure braces are ignored", "{ 1 2 } % 3 4 m\nm\n", 0, "moveTo 1 2\n"},
};

// Result and problem count are compared for every row, the trace only where given.
TEST(Parser, OperatorTable)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Outcome o = RunDrawing(std::string(kHeader) + c.body);
        EXPECT_EQ(o.report.result, c.result) << o.report.message();
        if (c.trace) {
            EXPECT_EQ(o.trace, c.trace);
        }
        EXPECT_EQ(o.report.problemsReported, c.problems);
    }
}

// With stopOnProblem, the unknown Q9 is reported before "1 2 m" runs, so the parse returns 1, is
// marked stopped and draws nothing.
TEST(Parser, ProblemReportsCanStopTheParse)
{
    lghost::ParserRunOptions opts;
    opts.stopOnProblem = true;
    Outcome o = RunDrawing(std::string(kHeader) + "Q9 1 2 m\n3 4 m\n", opts);
    EXPECT_EQ(o.report.result, 1);
    EXPECT_TRUE(o.report.stopped);
    EXPECT_EQ(o.trace, "");
    // stopOnProblem stays set, but with reporting off, Q9 raises no report, so nothing stops the
    // parse and the move is drawn.
    opts.reportProblems = false;
    o = RunDrawing(std::string(kHeader) + "Q9 1 2 m\n", opts);
    EXPECT_EQ(o.report.result, 0);
    EXPECT_EQ(o.report.problemsReported, 0);
    EXPECT_EQ(o.trace, "moveTo 1 2\n");
}

struct HeaderCase {
    const char *name;
    std::string text;
    int16_t result;
    // The box is in 16.16 Fixed: 99.5 * 65536 = 6520832 = 0x638000.
    Fixed box[4];
    bool bw;
};

// Builds a binary-headed file: four leading bytes, then offset and length, each as four bytes with
// the lowest first.
std::string Binary(const std::string &text, uint32_t offset, uint32_t length)
{
    std::string s = "\xC5\xD0\xD3\xC6";
    for (uint32_t v : {offset, length})
        for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
    // Those first 12 bytes are already written, so offset 32 adds 20 NULs and the text starts at
    // byte 32. An offset outside 13 ... 63 gets no padding, as in the past-the-end case.
    s += std::string(offset > 12 && offset < 64 ? offset - 12 : 0, '\0');
    return s + text;
}

TEST(Parser, Headers)
{
    const std::string rec = "%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n";
    // The NUL case passes length 48 to the string constructor so the embedded NUL survives: 15 + 8
    // + 14 + 11 = 48 bytes. Cropmarks 1 1 9 9 replace the bounding box 0 0 10 10.
    const HeaderCase cases[] = {
        {"hi-res box wins over an earlier box",
         rec + "%%BoundingBox: 0 0 100 100\n%%HiResBoundingBox: 0 0 99.5 99.5\n%%EndComments\n%%EndSetup\n", 0,
         {0, 0, 0x638000, 0x638000}, false},
        {"no recognising comment", "%!PS-Zelto-3.0\n%%BoundingBox: 0 0 10 10\n%%EndSetup\n", -30601, {}, false},
        {"no box", rec + "%%EndComments\n%%EndSetup\n", -30601, {}, false},
        {"not the first line", "%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n", -30601, {}, false},
        {"box with extra words", rec + "%%BoundingBox: 0 0 10 10 x\n%%EndSetup\n", -30601, {}, false},
        {"box with NUL bytes", rec + std::string("%%BoundingBox:\0" "1 2 3 4\n%%EndComments\n%%EndSetup\n", 48), 0,
         {0x10000, 0x20000, 0x30000, 0x40000}, false},
        {"cropmarks win and colour usage", "%!PS-Zelto-3.0\n%%+ procset Zelto_Vectorforge_VF3 1 0\n"
                                           "%VF3_Cropmarks: 1 1 9 9\n%%BoundingBox: 0 0 10 10\n"
                                           "%%ColorUsage: Black&White\n%%EndComments\n%%BeginSetup\n%%EndSetup\n",
         0, {0x10000, 0x10000, 0x90000, 0x90000}, true},
        {"version 5 comment with spaces", "%!PS-Zelto-5\n% VF5_File Format\n%%BoundingBox: 0 0 5 5\n%%EndComments\n%%BeginSetup\n", 0,
         {0, 0, 0x50000, 0x50000}, false},
        {"binary-headed file reads its text", Binary(rec + "%%BoundingBox: 0 0 7 7\n%%EndComments\n%%EndSetup\n", 32, 1000), 0,
         {0, 0, 0x70000, 0x70000}, false},
        {"binary header offset past the end", Binary(rec, 0xFFFFFFF0u, 10), -30601, {}, false},
    };
    // Box and colour usage are compared only for headers expected to parse.
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = RunDrawing(c.text);
        EXPECT_EQ(o.report.result, c.result) << o.report.message();
        if (c.result == 0) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(o.report.artBounds[i], c.box[i]) << i;
            EXPECT_EQ(o.report.blackAndWhite, c.bw);
        }
    }
}

TEST(Parser, SetupAndEndOfFile)
{
    const std::string v3 = "%!PS-Zelto-3\n%%+ procset Zelto_Vectorforge_VF3 1 0\n%%BoundingBox: 0 0 5 5\n%%EndComments\n";
    // Version 3: lines between the setup's start and end are not drawn.
    Outcome o = RunDrawing(v3 + "%%BeginSetup\n1 1 m\n%%EndSetup\n2 2 m\n");
    // The move inside the setup draws nothing. Only the one after %%EndSetup reaches the trace.
    EXPECT_EQ(o.report.result, 0);
    EXPECT_EQ(o.trace, "moveTo 2 2\n");
    // A setup that never starts.
    EXPECT_EQ(RunDrawing(v3 + "1 1 m\n").report.result, -30601);
    // A version 2 file whose setup never ends.
    EXPECT_EQ(RunDrawing("%!PS-Zelto-2\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n%%BoundingBox: 0 0 5 5\n1 1 m\n")
                  .report.result,
              -30601);
    // Everything after %%EOF is ignored.
    o = RunDrawing(std::string(kHeader) + "1 1 m\n%%EOF  \n2 2 m\n");
    EXPECT_EQ(o.trace, "moveTo 1 1\n");
}

TEST(Parser, EachAllocationFailureGivesOutOfMemory)
{
    // Small enough that a single parse makes only a handful of allocations.
    const std::string file = std::string(kHeader) + "0 g 0 0 m F\n";
    Outcome ok = RunDrawing(file);  // also opens the module's resources
    ASSERT_EQ(ok.report.result, 0);
    int64_t n = 1;
    // Arms a failure at allocation n = 1, 2, ... until a run succeeds. Every failing run must
    // return -108 and still pass RunDrawing's leak and table checks. The bound of 20 stops the
    // search if no run succeeds.
    for (; n < 20; ++n) {
        SCOPED_TRACE(n);
        Outcome o = RunDrawing(file, {}, true, n);
        if (o.report.result == 0) break;
        EXPECT_EQ(o.report.result, -108);
    }
    // Gradient table, setup object, font object, parse state, string buffer,
    // object pool, font table, its entries, text state.
    EXPECT_EQ(n, 10);
}

// Every prefix of drawings that use most operators and gradients, and every byte of them
// flipped: any result, but the table restored and nothing left allocated
// (checked by RunDrawing).
TEST(Parser, TruncatedAndFlippedFiles)
{
    // Each corpus file must first parse with result 0, so its truncations and flips start from a
    // valid drawing.
    for (const char *name : {"/ops.vf", "/gradients.vf", "/text.vf"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(LG_PARSER_CORPUS) + name, std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(file.size(), 100u);
        EXPECT_EQ(RunDrawing(file).report.result, 0);
        // Every third prefix length, from the empty file up. The results are ignored; only
        // RunDrawing's own checks apply.
        for (size_t n = 0; n < file.size(); n += 3) RunDrawing(file.substr(0, n));
        for (size_t i = 0; i < file.size(); i += 5) {
            std::string f = file;
            // XOR with 0x5A flips four bits, so the byte always changes; every fifth byte is
            // tried.
            f[i] = char(f[i] ^ 0x5A);
            RunDrawing(f);
        }
    }
}

TEST(Parser, SelectorsAndChecks)
{
    lghost::ParserEntry &e = Entry();
    // Zero-initialised, so zgmProcs starts null for the second call.
    ParserRecord rec{};
    int16_t result = 0;
    EXPECT_EQ(e.module->call(e.proc, e.symbol, 9, &rec), -30600);
    EXPECT_EQ(e.module->call(e.proc, e.symbol, 2, &rec), -30900);  // null table
    ZGMProcs procs = lghost::NullProcs();
    rec.zgmProcs = &procs;
    EXPECT_EQ(e.module->call(e.proc, e.symbol, 2, &rec), 0);
    // Only this one entry differs from a full NullProcs table.
    procs.unused23 = nullptr;
    EXPECT_EQ(e.module->call(e.proc, e.symbol, 3, &rec), -30900);
    // The table is reset first, so count is the only field changed for the last two calls.
    procs = lghost::NullProcs();
    procs.count = 41;
    EXPECT_EQ(e.module->call(e.proc, e.symbol, 1, &rec), -30900);
    // Selector 6 still returns 0 with the count of 41 that selector 1 rejected.
    EXPECT_EQ(e.module->call(e.proc, e.symbol, 6, &rec), 0);
    (void)result;
}

// Fixed conversion against exact fractions in Python, over random decimals.
// The rounding is to nearest, halves away from zero.
TEST(Parser, FixedConversionAgainstFractions)
{
    testsupport::TempDir dir("vfpfix");
    std::mt19937 rng(12345);
    std::string table;
    // The integer part is below 40000 for two of every three strings, reaching the saturation at
    // 32768, and below 300 for the third. Three in four strings get 1 to 12 fraction digits.
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        if (rng() % 2) s += '-';
        s += std::to_string(rng() % (i % 3 ? 40000 : 300));
        if (rng() % 4) {
            s += '.';
            int digits = int(rng() % 12) + 1;
            for (int d = 0; d < digits; ++d) s += char('0' + rng() % 10);
        }
        Fixed f = 0;
        // Every generated string must convert. Each "string Fixed" pair goes to the table for the
        // script.
        ASSERT_TRUE(vfp::BigStringAsFixed(vfp::BigString{s.data(), int32_t(s.size())}, &f)) << s;
        table += s + " " + std::to_string(f) + "\n";
    }
    std::ofstream(dir.file("t.txt")) << table;
    // The script saturates integer parts of 32768 or more. Otherwise it takes fraction digits only
    // while the next mantissa stays below its limit and drops the rest. It then rounds the
    // magnitude, halves up, before applying the sign and clamping. For example, 1.5 gives 1.5 *
    // 65536 = 98304 = 0x18000.
    std::ofstream(dir.file("check.py")) << R"PY(
import sys
from fractions import Fraction
bad = 0
for line in open(sys.argv[1]):
    s, got = line.split()
    neg = s.startswith('-')
    body = s.lstrip('+-')
    ip, _, fp = body.partition('.')
    if int(ip or '0') >= 32768:
        want = -0x80000000 if neg else 0x7FFFFFFF
    else:
        mant, taken = int(ip or '0'), ''
        for ch in fp:
            nxt = mant * 10 + int(ch)
            if nxt >= 0x0CCCCCCB:
                break
            mant, taken = nxt, taken + ch
        v = Fraction(int(ip or '0')) + (Fraction(int(taken), 10 ** len(taken)) if taken else 0)
        q = v * 65536
        r = int(q) + (1 if q - int(q) >= Fraction(1, 2) else 0)
        want = -r if neg else r
        want = max(-0x80000000, min(0x7FFFFFFF, want))
    if want != int(got):
        bad += 1
        if bad < 10:
            print(s, got, want)
sys.exit(1 if bad else 0)
)PY";
    // Needs python3 at /usr/bin. system returns 0 only when the script exits 0, meaning no line
    // disagreed.
    std::string cmd = "/usr/bin/python3 " + dir.file("check.py") + " " + dir.file("t.txt");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Integers clamp to the int32 range, and reals become Fixed (.5 gives 0x8000; 32768.0 clamps to
// 0x7FFFFFFF). Malformed numbers such as "12a", "-" and "1.2.3" lex as operators, whose value is
// not checked.
TEST(Parser, IntegersAndNames)
{
    struct {
        const char *text;
        int16_t kind;
        int32_t value;
    } cases[] = {
        {"12", vfp::tokInteger, 12},        {"-7", vfp::tokInteger, -7},
        {"99999999999", vfp::tokInteger, INT32_MAX}, {"-99999999999", vfp::tokInteger, INT32_MIN},
        {"1.5", vfp::tokReal, 0x18000},     {"32768.0", vfp::tokReal, 0x7FFFFFFF},
        {".5", vfp::tokReal, 0x8000},       {"12a", vfp::tokOperator, 0},
        {"-", vfp::tokOperator, 0},         {"1.2.3", vfp::tokOperator, 0},
    };
    char sbuf[64];
    for (auto &c : cases) {
        vfp::StringBuffer sb{sbuf, 0, int32_t(sizeof sbuf), false};
        vfp::BigString line{c.text, int32_t(std::strlen(c.text))};
        vfp::Token t;
        int16_t hex = 0;
        EXPECT_EQ(vfp::LexOneToken(line, hex, t, sb, false), c.kind) << c.text;
        if (c.kind != vfp::tokOperator) {
            EXPECT_EQ(t.value, c.value) << c.text;
        }
    }
}

TEST(Parser, MatrixHelpersSaturate)
{
    // Every entry is the largest Fixed, so each product and sum in these helpers overflows unless
    // it saturates.
    vfp::ZGMMatrix m{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, out;
    vfp::ConcatZGMMats(m, m, out);
    EXPECT_EQ(out.a, 0x7FFFFFFF);
    EXPECT_EQ(out.tx, 0x7FFFFFFF);
    ZGMPoint p{0x7FFFFFFF, 0x7FFFFFFF}, q;
    vfp::TransformZGMPoint(m, p, q);
    EXPECT_EQ(q.x, 0x7FFFFFFF);
    // A delta transform with both coordinates at INT32_MIN must clamp the result at INT32_MIN.
    vfp::DTransformZGMPoint(m, ZGMPoint{INT32_MIN, INT32_MIN}, q);
    EXPECT_EQ(q.y, INT32_MIN);
    vfp::TranslateZGMMatrix(m, 0x7FFFFFFF, 0x7FFFFFFF);
    EXPECT_EQ(m.ty, 0x7FFFFFFF);
    // Scale 1.0 with translation (2, 3) in 16.16, so point (1, 1) must map to (3, 4), that is
    // 0x30000 and 0x40000.
    vfp::ZGMMatrix id{0x10000, 0, 0, 0x10000, 0x20000, 0x30000};
    vfp::TransformZGMPoint(id, ZGMPoint{0x10000, 0x10000}, q);
    EXPECT_EQ(q.x, 0x30000);
    EXPECT_EQ(q.y, 0x40000);
}

}  // namespace

namespace {

// The renderer keeps cairo out of its sticky error state whatever it is sent.
TEST(ZGMCairo, HostileValuesLeaveThePageUsable)
{
    testsupport::TempDir dir("vfpcairo");
    // A 10 x 10 point box, since 10 << 16 is 10.0 in Fixed.
    const Fixed box[4] = {0, 0, 10 << 16, 10 << 16};
    lghost::ZGMCairo page(lghost::ZGMCairo::Kind::png, dir.file("p.png"), box, 72);
    ASSERT_TRUE(page.ok()) << page.error();
    const Fixed singular[6] = {0, 0, 0, 0, 0, 0};
    const Fixed negative[2] = {-0x10000, 0x10000};
    // Each call from here on is one that cairo could reject. The page must still finish and write
    // its PNG afterwards.
    page.grestore();  // without its gsave
    page.gsave();
    page.concatTransform(singular, 0);
    page.moveTo({0, 0});
    page.lineTo({10 << 16, 10 << 16});
    page.lineTo({0, 10 << 16});
    page.fill();  // hidden under the singular matrix
    page.grestore();
    page.setDash(0, 2, negative);
    page.setLineCap(9);
    page.setLineJoin(-1);
    page.setMiterLimit(-5 << 16);
    page.setLineWidth(-2 << 16);
    page.setCMYKColor(-1, 0x7FFFFFFF, 0, 0);
    page.curveToFromCurrent({1, 1}, {2, 2});  // no current point
    page.stroke();
    EXPECT_TRUE(page.finish()) << page.error();
    EXPECT_TRUE(std::filesystem::exists(dir.file("p.png")));

    // x runs from 0 to 0, so the box has no width. Building the page fails, and finish reports
    // failure as well.
    const Fixed empty[4] = {0, 0, 0, 10 << 16};
    lghost::ZGMCairo none(lghost::ZGMCairo::Kind::png, dir.file("e.png"), empty, 72);
    EXPECT_FALSE(none.ok());
    EXPECT_FALSE(none.finish());
}

TEST(ZGMRecorder, FixedIsWrittenExactly)
{
    // FormatFixed writes value / 65536 in full decimal: -1 gives -1 / 65536 = -0.0000152587890625,
    // with no rounding.
    EXPECT_EQ(lghost::FormatFixed(0), "0");
    EXPECT_EQ(lghost::FormatFixed(0x18000), "1.5");
    EXPECT_EQ(lghost::FormatFixed(-1), "-0.0000152587890625");
    EXPECT_EQ(lghost::FormatFixed(INT32_MIN), "-32768");
    EXPECT_EQ(lghost::FormatFixed(INT32_MAX), "32767.9999847412109375");
}

}  // namespace
