// Gradients: hand-written drawings with their setup's gradient definitions
// and the calls their blends must give, by exact trace for the small cases
// and by properties (fills, matrices, colours sent) for the long ones.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "ParserTestSupport.h"

namespace {

// A version 5 drawing: the setup's gradient lines, then the body.
parsertest::Drawn Draw(const std::string &setup, const std::string &body)
{
    // The setup is placed between the gradient begin and end markers. The 100 x 100 box matches
    // kSquare and kBand.
    return parsertest::RunFile("%!PS-Zelto-5\n%VF5_FileFormat\n%%BoundingBox: 0 0 100 100\n%%EndComments\n%%BeginSetup\n"
                               "%VF5_BeginGradient: (G)\n" +
                               setup + "%VF5_EndGradient\n%%EndSetup\n" + body);
}

// Counts trace lines that equal line, or that start with line and a space, so lines with operands
// (such as "concatTransform 100 0 ...") are counted. A longer name that merely begins with the
// same letters is not.
int Count(const std::string &trace, const std::string &line)
{
    std::istringstream in(trace);
    int n = 0;
    for (std::string l; std::getline(in, l);)
        if (l == line || l.rfind(line + " ", 0) == 0) ++n;
    return n;
}

// Every colour the parser sends lies in 0 ... 1 (0 ... 0x10000 as Fixed).
void ExpectColoursInRange(const std::string &trace)
{
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);) {
        // Only setGray and setCMYKColor lines carry colour operands; other calls, such as
        // setOverprint, are skipped.
        if (l.rfind("setGray ", 0) != 0 && l.rfind("setCMYKColor ", 0) != 0) continue;
        // The operand words start after the first space, and each must lie in 0 ... 1 once read as
        // a double.
        std::istringstream words(l.substr(l.find(' ')));
        for (std::string w; words >> w;) {
            double v = std::stod(w);
            EXPECT_TRUE(v >= 0 && v <= 1) << l;
        }
    }
}

// Ramp definitions: grey stops "g 0 midpoint position Bs".
std::string Linear(const std::string &name, const std::string &stops, int declared = 2)
{
    // Kind 0 in Bd is linear, and its stops follow a "[" line. declared is written as given, so a
    // case can make it disagree with the number of Bs lines.
    return "(" + name + ") 0 " + std::to_string(declared) + " Bd\n[\n" + stops + "BD\n";
}
std::string Radial(const std::string &name, const std::string &stops, int declared = 2)
{
    // Kind 1 in Bd is radial, with no "[" line before the stops.
    return "(" + name + ") 1 " + std::to_string(declared) + " Bd\n" + stops + "BD\n";
}
const std::string kWhiteToBlack = "0 0 50 100 Bs\n1 0 50 0 Bs\n";  // file order: black at 100 %, white at 0 %
const std::string kSquare = "0 0 m 100 0 l 100 100 l 0 100 l h\n";
// Bg takes twelve operands here: the leading 2, the name, then ten numbers. The "Bg with eleven
// operands" case drops the 2 and must fail. The stroke value goes before BB, and the case that
// passes 2 ends with a stroke.
std::string Blend(const std::string &name, const std::string &matrices, int stroke = 0)
{
    return kSquare + "Bb\n2 (" + name + ") 0 0 0 0 1 0 0 0 0 0 Bg\n" + matrices + std::to_string(stroke) + " BB\n";
}
// A single band matrix that maps the unit square to the 100 x 100 square. It appears in traces as
// "concatTransform 100 0 0 100 0 0 0".
const std::string kBand = "100 0 0 100 0 0 Bm\n";
// The trace expected for one strip drawn in unit space.
const std::string kUnitSquare = "newPath\nmoveTo 0 0\nlineTo 1 0\nlineTo 1 1\nlineTo 0 1\nclosePath\nfill\n";
// kPath is the trace that kSquare produces. kEnd is the trace that follows when a blend closes.
const std::string kPath = "moveTo 0 0\nlineTo 100 0\nlineTo 100 100\nlineTo 0 100\nclosePath\n";
const std::string kEnd = "closePath\nannotate 8BIM path 4\nnewPath\n";

// Each row names a drawing and its expected result. The optional checks are an exact trace, the
// counts of fill and concatTransform lines, and a substring of the trace.
struct Case {
    const char *name;
    std::string setup, body;
    // Always compared with report.result, whether the case expects success or an error.
    int16_t result;
    std::optional<std::string> trace = {};  // compared when given
    int fills = -1;               // compared when not -1
    int concats = -1;
    const char *contains = nullptr;
};

// Fill counts are strips plus the two outer fills. White to black gives 100 + 2 = 102. 50 % to 52
// % gives 2 + 2 = 4. For a custom colour with tint .5, cyan 1 becomes 0.5, which gives 50 strips
// and so 52 fills. Cases with result -30601 check only the result, the colour range and nothing
// else.
const Case kCases[] = {
    // Strips per band: one per percent of the colour change.
    {"white to black: 100 strips between the two outer fills", Linear("R", kWhiteToBlack), Blend("R", kBand), 0,
     {}, 102, 1, "setGray 0.5050506591796875"},
    {"50 % to 52 % grey: two strips", Linear("R", ".52 0 50 100 Bs\n.5 0 50 0 Bs\n"), Blend("R", kBand), 0, {}, 4},
    {"equal colours: the unit square once per band",
     Linear("R", ".5 0 50 100 Bs\n.5 0 50 0 Bs\n"), Blend("R", kBand), 0,
     {}, 3, 1},
    {"50 % to 51 %: one step at t = 0, no undefined colour", Linear("R", ".51 0 50 100 Bs\n.5 0 50 0 Bs\n"),
     kSquare + "Bb\n2 (R) 0 0 0 0 1 0 0 0 0 0 Bg\n" + kBand + "0 BB\n", 0,
     {}, 3, 1, "setGray 0.5\nconcatTransform 100 0 0 100 0 0 0\nsetGray 0.5\nnewPath"},
    {"CMYK stops ramp in CMYK", Linear("R", "0 0 0 1 1 50 100 Bs\n1 0 0 0 1 50 0 Bs\n"), Blend("R", kBand), 0, {},
     102, 1, "setCMYKColor 1 0 0 0"},
    {"custom colour stops are scaled by 1 - tint", Linear("R", "0 0 0 1 (Spot) .5 3 50 100 Bs\n1 0 0 0 (Spot) .5 3 50 0 Bs\n"),
     Blend("R", kBand), 0, {}, 52, 1, "setCMYKColor 0.5 0 0 0"},
    // Midpoints.
    {"midpoints of 0 and 100 % give finite colours", Linear("R", "0 100 100 100 Bs\n1 0 0 Bs\n1 0 100 0 Bs\n", 3),
     Blend("R", kBand), 0, {}, -1},
    {"midpoints outside the ramp stay inside it", Linear("R", "0 0 250 100 Bs\n1 0 -30 0 Bs\n"), Blend("R", kBand), 0},
    // Hostile stop colours.
    {"a grey of 400 is full white: at most 100 strips", Linear("R", "0 0 50 100 Bs\n400 0 50 0 Bs\n"),
     Blend("R", kBand), 0, {}, 102},
    {"bad colour operands leave the colour 0", Linear("R", "(x) 0 50 100 Bs\n1 0 50 0 Bs\n"), Blend("R", kBand), 0,
     {}, 102},
    // Matrices.
    {"fewer band matrices than bands: the last one given",
     Linear("R", ".2 0 50 100 Bs\n.1 0 50 50 Bs\n0 0 50 0 Bs\n", 3), Blend("R", kBand), 0, {}, -1, 2},
    {"a single Bc: before the ramp only", Linear("R", kWhiteToBlack), Blend("R", "2 0 0 2 0 0 Bc\n"), 0, {}, 102,
     1},
    {"two Bc: before and after", Linear("R", kWhiteToBlack), Blend("R", "2 0 0 2 0 0 Bc\n3 0 0 3 0 0 Bc\n"), 0,
     {}, 102, 2, "concatTransform 3 0 0 3 0 0 0\nnewPath"},
    {"Bc and Bm before Bg are ignored", Linear("R", kWhiteToBlack),
     kSquare + "Bb\n" + kBand + "1 0 0 1 0 0 Bc\n0 BB\n", 0, ("moveTo 0 0\nlineTo 100 0\nlineTo 100 100\nlineTo 0 100\n"
                                                             "closePath\ngsave\nclip\ngrestore\n" + kEnd)},
    {"Bm past 31 are ignored", Linear("R", kWhiteToBlack), Blend("R", [] {
         // Forty Bm lines with a = 1 ... 40, more than the 31 that are kept. The drawing has one
         // band, so only the first matrix, with a = 1, is concatenated.
         std::string s;
         for (int i = 0; i < 40; ++i) s += std::to_string(i + 1) + " 0 0 1 0 0 Bm\n";
         return s;
     }()),
     0, {}, 102, 1, "concatTransform 1 0 0 1 0 0 0"},
    // Blend state.
    {"a blend without matrices draws nothing, restores and strokes", Linear("R", kWhiteToBlack),
     "0 G\n" + kSquare + "Bb\n2 (R) 0 0 0 0 1 0 0 0 0 0 Bg\n2 BB\n", 0,
     ("moveTo 0 0\nlineTo 100 0\nlineTo 100 100\nlineTo 0 100\nclosePath\ngsave\nclip\ngrestore\nclosePath\n"
      "annotate 8BIM path 4\nsetOverprint 0\nsetGray 0\nstroke\n")},
    {"inside a text path of a type-1 object: a second save at Bb, a further restore at BB", Linear("R", kWhiteToBlack),
     "1 To 1 0 0 1 0 0 0 Tp TP\n" + kSquare + "Bb\n0 BB\nTO\n", 0,
     "gsave\n" + kPath + "gsave\ngsave\nclip\ngrestore\n" + kEnd + "grestore\ngrestore\nnewPath\n"},
    {"f and F inside a blend do nothing", Linear("R", kWhiteToBlack), kSquare + "Bb\nf F\n0 BB\n", 0,
     {}, 0},
    {"a gradient name not defined", Linear("R", kWhiteToBlack), Blend("S", kBand), -30601},
    {"Bg with eleven operands", Linear("R", kWhiteToBlack), "Bb\n(R) 0 0 0 0 1 0 0 0 0 0 Bg\n", -30601},
    {"Bd with two operands", "(R) 0 Bd\n", "", -30601},
    {"Bs before any Bd", "0 0 50 100 Bs\n", "", -30601},
    {"Bm with five numbers", Linear("R", kWhiteToBlack), "Bb\n1 0 0 1 0 Bm\n", -30601},
    {"BB with a string", Linear("R", kWhiteToBlack), "Bb\n(1) BB\n", -30601},
    {"body operators in the setup and setup operators in the body do nothing", "Bb 0 BB\n",
     "(R) 0 2 Bd 0 0 50 100 Bs BD\n", 0, ""},
    {"names are cut at 99 characters where defined and where looked up",
     Linear(std::string(120, 'n'), kWhiteToBlack), Blend(std::string(99, 'n') + "xyz", kBand), 0, {}, 102},
    // Stops.
    {"a gradient without stops draws nothing", Linear("R", ""), Blend("R", kBand), 0,
     (kPath + "gsave\nclip\nsetOverprint 0\ngrestore\n" + kEnd)},
    {"one linear stop fills the unit square in its colour", Linear("R", ".25 0 50 0 Bs\n"), Blend("R", kBand), 0,
     (kPath + "gsave\nclip\nsetOverprint 0\ngsave\nsetGray 0.25\n" + kUnitSquare + "grestore\ngrestore\n" + kEnd)},
    {"bands follow the stops given, not the count declared", Linear("R", kWhiteToBlack, 7), Blend("R", kBand), 0,
     {}, 102},
    // Radial gradients.
    {"radial of equal colours: the last stop's colour, then one circle",
     Radial("C", ".5 0 50 0 Bs\n.5 0 50 100 Bs\n"), Blend("C", ""), 0, {}, -1, -1, nullptr},
    {"radial, black centre to white rim: the clip filled, 100 circles", Radial("C", "0 0 50 0 Bs\n1 0 50 100 Bs\n"),
     Blend("C", kBand), 0, {}, 101, 100, "setGray 1\nfill\ngsave\nsetGray 1\ngsave\nconcatTransform 100 0 0 100 0 0 0\n"
                                             "newPath\nmoveTo 1 0\ncurveTo 1 0.55230712890625"},
    {"radial highlight moves the circles", Radial("C", "0 0 50 0 Bs\n1 0 50 100 Bs\n"),
     kSquare + "Bb\n2 (C) 0 0 0 0 1 0 0 0 0 0 Bg\n" + kBand + ".5 .25 0 0 Bh\n0 BB\n", 0, {}, 101, 100,
     "translate 0 0\n"},
    {"radial with one stop fills the clip only", Radial("C", ".3 0 50 0 Bs\n"), Blend("C", kBand), 0,
     (kPath + "gsave\nclip\nsetOverprint 0\nsetGray 0.3000030517578125\nfill\ngsave\ngrestore\ngrestore\n" + kEnd)},
    {"many radial stops", Radial("C", [] {
         // Sixty-one stops alternate grey 0 and 1 at positions i * 100 / 60 with integer division
         // (i = 1 gives 1, i = 59 gives 98, i = 60 gives 100). Each of the 60 intervals is a full
         // swing of 100 circles, plus one fill of the clip: 1 + 60 * 100 fills.
         std::string s;
         for (int i = 0; i <= 60; ++i) s += std::to_string(i % 2) + " 0 50 " + std::to_string(i * 100 / 60) + " Bs\n";
         return s;
     }(), 61),
     Blend("C", kBand), 0, {}, 1 + 60 * 100},
};

// Every case runs through Draw. Each optional check is made only when its field is set.
TEST(Gradients, Table)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        parsertest::Drawn run = Draw(c.setup, c.body);
        EXPECT_EQ(run.report.result, c.result);
        if (c.trace) {
            EXPECT_EQ(run.trace, *c.trace);
        }
        if (c.fills >= 0) {
            EXPECT_EQ(Count(run.trace, "fill"), c.fills);
        }
        if (c.concats >= 0) {
            EXPECT_EQ(Count(run.trace, "concatTransform"), c.concats);
        }
        if (c.contains) {
            EXPECT_NE(run.trace.find(c.contains), std::string::npos) << run.trace.substr(0, 2000);
        }
        // The colour range is checked on every case, including those expected to fail.
        ExpectColoursInRange(run.trace);
        // The balance of saves is required only when the parse returns 0.
        if (c.result == 0) {
            EXPECT_EQ(Count(run.trace, "gsave"), Count(run.trace, "grestore")) << "unbalanced saves";
        }
    }
}

}  // namespace
