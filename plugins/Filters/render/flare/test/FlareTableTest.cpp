// The four lens programs against a second transcription of their step
// tables, kept here as text (profile, radius, colour, mode, width and what
// is drawn, as the lens documentation writes them) and evaluated by a
// small expression reader; and their streaks at hand-computed points.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FlareTestSupport.h"

using namespace flare;
using namespace flaretest;

namespace {

// Expressions of W (an integer), b and the step's radius: + - * /, 'div'
// (integer division), '^' (a power), int(...) (truncation), parentheses,
// and a number written before a name or a parenthesis multiplies it
// ("80b^2" is 80 * b * b).
class Expr {
public:
    // Parses by recursive descent. value calls sum, sum calls product, product calls power, and
    // power calls atom, so '^' binds tightest and '+' and '-' loosest. The operators at each level
    // group from the left.
    Expr(const std::string &text, int W, double b, double radius) : s_(text), W_(W), b_(b), r_(radius) {}
    // The whole text must be used. Leftover text throws, so a mistyped table cell fails loudly
    // instead of being silently cut short.
    double value()
    {
        const double v = sum();
        skip();
        if (at_ != s_.size()) throw std::runtime_error("trailing text in '" + s_ + "'");
        return v;
    }

private:
    // Only spaces count as blanks.
    void skip()
    {
        while (at_ < s_.size() && s_[at_] == ' ') ++at_;
    }
    // Matches a literal after skipping spaces, with no check for a word boundary. Because of this,
    // atom must try "int(" before reading a number, and product must refuse "div" as a juxtaposed
    // name.
    bool eat(const char *t)
    {
        skip();
        if (s_.compare(at_, std::strlen(t), t) != 0) return false;
        at_ += std::strlen(t);
        return true;
    }
    double sum()
    {
        double v = product();
        for (;;) {
            if (eat("+")) v += product();
            else if (eat("-")) v -= product();
            else return v;
        }
    }
    // 'div' truncates both sides to int64 before dividing. For W = 999, "W*9 div 100" is 8991 div
    // 100 = 89. '/' divides in double, so "radius/8" at radius 36 is 4.5.
    double product()
    {
        double v = power();
        for (;;) {
            if (eat("*")) v *= power();
            else if (eat("div")) v = double(int64_t(v) / int64_t(power()));
            else if (eat("/")) v /= power();
            else {
                skip();
                // A number followed at once by a name or '(' multiplies.
                if (at_ < s_.size() && (std::isalpha(uint8_t(s_[at_])) || s_[at_] == '(') && s_.compare(at_, 3, "div") != 0 &&
                    juxtaposed_) {
                    juxtaposed_ = false;
                    v *= power();
                } else {
                    return v;
                }
            }
        }
    }
    // The exponent is truncated to an int and applied by repeated multiplication. The tables use
    // only 2, 3 and 4.
    double power()
    {
        const double base = atom();
        if (eat("^")) {
            const int n = int(atom());
            double v = base;
            for (int i = 1; i < n; ++i) v *= base;
            return v;
        }
        return base;
    }
    // juxtaposed_ is cleared on entry and set again only when a number literal is read. It
    // therefore ends up describing the last atom read, which may be an exponent.
    double atom()
    {
        juxtaposed_ = false;
        skip();
        if (eat("(")) {
            const double v = sum();
            if (!eat(")")) throw std::runtime_error("no ')' in '" + s_ + "'");
            return v;
        }
        if (eat("int(")) {
            const double v = std::trunc(sum());
            if (!eat(")")) throw std::runtime_error("no ')' in '" + s_ + "'");
            return v;
        }
        // Unary minus recurses, so "-(...)" and "--2" both parse.
        if (eat("-")) return -atom();
        if (eat("radius")) return r_;
        if (eat("W")) return W_;
        if (eat("b")) return b_;
        size_t used = 0;
        // stod reads the longest number at the cursor. If there is no number, it throws
        // std::invalid_argument, which fails the test.
        const double v = std::stod(s_.substr(at_), &used);
        at_ += used;
        juxtaposed_ = true;
        return v;
    }
    std::string s_;
    size_t at_ = 0;
    int W_;
    // r_ is the step's own radius, which only width expressions such as "radius/8" or "radius*1.8"
    // refer to.
    double b_, r_;
    bool juxtaposed_ = false;
};

// The radius defaults to 0 for expressions that never name it.
double Eval(const std::string &text, int W, double b, double radius = 0)
{
    return Expr(text, W, b, radius).value();
}

struct Row {
    // Row n describes step n + 1 of the lens. An empty width means the fill is expected to carry
    // width 0. An empty draws means the step draws no circle.
    const char *profile, *radius, *red, *green, *blue, *mode, *width, *draws;
};

// Typed from the lens documentation; '*' for its multiplication dot, '^'
// for its powers. Draws: "k=..." circles on the axis, "F" at the flare
// centre, "dither F", "(radius ...)" another radius for that circle.
const Row kZoom[] = {
    {"eased", "0.08*W*(b+0.05)", "280", "280", "280", "replace", "", ""},
    {"eased", "0.04*W", "250b", "250b", "250b", "screen", "", ""},
    {"ring", "W*9 div 100", "80b^2", "15b^2", "4b^2", "screen", "W div 42", ""},
    {"eased", "0.14*W*(b+0.35)", "100b+100", "15b+15", "17b+17", "screen", "", ""},
    {"eased", "0.5*W*b", "70b^3", "60b^3", "65b^3", "screen", "", "F"},
    {"soft", "W*15 div 100", "5b", "3b", "0", "replace", "radius/8", ""},
    {"soft", "W*35 div 100", "10b", "5b", "0", "screen", "radius/8", "k=-1.5"},
    {"disc", "W*2 div 100", "42b", "20b", "2b", "replace", "", ""},
    {"ring", "W*21 div 1000", "7b", "3b", "2b", "screen", "W div 42", "k=-0.2"},
    {"hollow", "W*7 div 100", "25b", "15b", "0", "replace", "", ""},
    {"disc", "W*7 div 100", "12b", "6b", "0", "screen", "", "k=+0.45"},
    {"disc", "W*4 div 100", "25b", "15b", "0", "replace", "", "k=+0.41"},
    {"disc", "W*2 div 100", "25b", "15b", "0", "replace", "", "k=+0.47"},
    {"disc", "W*3 div 100", "10b", "30b", "20b", "replace", "", "k=+0.65"},
    {"eased", "W*3 div 100", "0", "15b", "120b", "replace", "", "k=+0.67"},
    {"hollow", "W*4 div 100", "10b", "25b", "14b", "replace", "", ""},
    {"ring", "W*41 div 1000", "22b", "5b", "0", "screen", "W div 42", "k=-1.3"},
    {"eased", "W div 200", "100b", "230b", "150b", "replace", "", ""},
    {"eased", "W div 70", "50b", "120b", "100b", "screen", "", "k=+0.27"},
    {"eased", "W div 200", "100b", "250b", "190b", "replace", "", "k=-0.01"},
    {"disc", "W*6 div 100", "0", "5b", "11b", "replace", "", "k=-0.45"},
    {"disc", "W*3 div 100", "0", "10b", "18b", "replace", "", "k=-0.41"},
    {"disc", "W*2 div 100", "6b", "6b", "15b", "replace", "", "k=-0.51"},
    {"ring", "W*190 div 1000", "11b", "0", "20b", "replace", "W div 42", ""},
    {"ring", "W*195 div 1000", "10b", "18b", "10b", "screen", "W div 42", ""},
    {"ring", "W*200 div 1000", "20b", "10b", "0", "screen", "W div 42", "k=+1.31"},
    {"hollow", "W*10 div 100", "10b", "22b", "0", "replace", "", ""},
    {"ring", "W*103 div 1000", "22b", "5b", "0", "screen", "W div 42", "k=+1"},
};

// Lens 1, five steps. The last fill is drawn as four soft circles along the axis.
const Row kPana[] = {
    {"eased", "0.05*W*(b+0.05)", "280", "280", "280", "replace", "", ""},
    {"eased", "0.08*W", "250b", "200b", "150b", "screen", "", ""},
    {"eased", "0.12*W*(b+0.35)", "100b+100", "15b+15", "17b+17", "screen", "", ""},
    {"eased", "0.3*W*b", "70b^2", "60b^2", "65b^2", "screen", "", "F"},
    {"soft", "W*3 div 100", "0", "10b", "12b", "replace", "W*5 div 100", "k=-0.25; k=-0.3; k=-0.35; k=-0.2"},
};

// Lens 2, eighteen steps. Its last two rows draw two and four circles.
const Row kNikon[] = {
    {"eased", "0.08*W*(b+0.05)", "280", "280", "280", "replace", "", ""},
    {"eased", "0.04*W", "250b", "550b", "250b", "screen", "", ""},
    {"ring", "W*9 div 100", "80b^2", "15b^2", "4b^2", "screen", "W div 42", ""},
    {"eased", "0.14*W*(b+0.35)", "100b+100", "15b+15", "17b+17", "screen", "", ""},
    {"eased", "0.5*W*b", "70b^3", "60b^3", "65b^3", "screen", "", "F"},
    {"eased", "W div 200", "100b", "230b", "150b", "replace", "", ""},
    {"eased", "W div 70", "50b", "120b", "100b", "screen", "", "k=+0.57"},
    {"eased", "W div 50", "75b", "45b", "50b", "replace", "", "k=+0.7"},
    {"ring", "W*16 div 100", "12b", "3b", "2b", "replace", "W div 25", ""},
    {"eased", "W*14 div 100", "20b", "10b", "0", "screen", "", ""},
    {"soft", "W*20 div 100", "9b", "27b", "20b", "screen", "64", "k=+0.9"},
    {"eased", "W*10 div 100", "10b", "5b", "0", "replace", "", "k=+0.98"},
    {"eased", "W*7 div 100", "10b", "5b", "0", "replace", "", "k=+1.05"},
    {"eased", "W*7 div 100", "15b", "7b", "0", "replace", "", "k=+1.1"},
    {"soft", "W*5 div 100", "5b", "5b", "20b", "replace", "W*5 div 100", "k=-0.3"},
    {"disc", "W*3 div 100", "5b", "5b", "20b", "replace", "", "k=-0.34"},
    {"soft", "W*2 div 100", "0", "35b", "40b", "replace", "W*5 div 100", "k=-1.74; k=-1.8"},
    {"soft", "W*4 div 100", "0", "10b", "12b", "replace", "W*5 div 100", "k=-2.05; k=-2.1; k=-2.15; k=-2"},
};

// Lens 3. A "(radius ...)" after a draw replaces the step's radius for that circle only, as in
// step 8 at F with W div 6.
const Row kNikon105[] = {
    {"eased", "0.04*W", "290b", "320b", "250b", "replace", "", ""},
    {"eased", "0.08*W", "290b", "320b", "250b", "screen", "", ""},
    {"eased", "0.1*W*(b+0.35)", "60b+20", "80b+10", "60b+10", "screen", "", ""},
    {"eased", "0.07*W*(b+0.35)", "60b+20", "80b+10", "60b+10", "screen", "", ""},
    {"eased", "0.05*W*(b+0.35)", "60b+20", "80b+10", "60b+10", "screen", "", ""},
    {"eased", "0.0075*W", "280", "280", "280", "screen", "", ""},
    {"eased", "W div 40", "25b+25", "b", "b", "screen", "", ""},
    {"ring", "W div 10", "25b", "3b", "b", "screen", "W div 100", "F (radius W div 6)"},
    {"eased", "0.2*W*(b+0.35)*b^2", "2b+2", "6b+6", "10b+10", "replace", "", ""},
    {"eased", "0.25*W*(b+0.35)*b^2", "2b+2", "6b+6", "10b+10", "screen", "", ""},
    {"eased", "0.3*W*(b+0.35)*b^2", "2b+2", "6b+6", "10b+10", "screen", "", ""},
    {"soft", "0.09*W*(b+0.35)", "10b", "15b", "35b", "screen", "radius*1.8", ""},
    {"soft", "0.11*W*(b+0.35)", "10b", "15b", "35b", "screen", "radius*1.8", ""},
    {"eased", "0.45*W*b", "50b", "35b", "25b", "screen", "", ""},
    {"eased", "0.65*W*b", "80b^3", "82b^3", "int(85b^3)+5b^4", "screen", "", "dither F"},
    {"disc", "0.027*W", "2b", "10b", "6b", "replace", "", ""},
    {"ring", "0.029*W", "b", "6b", "4b", "screen", "W div 42", "k=-0.718"},
    {"disc", "0.032*W", "2b", "8b", "4b", "replace", "", ""},
    {"ring", "0.039*W", "b", "6b", "4b", "screen", "W div 42", "k=-0.218"},
    {"soft", "0.015*W", "b", "8b", "2b", "replace", "W div 4", ""},
    {"disc", "0.022*W", "b", "8b", "2b", "screen", "", ""},
    {"ring", "0.022*W", "b", "2b", "5b", "screen", "W div 50", "k=+0.48"},
    {"disc", "0.022*W", "2b", "2b", "0", "screen", "", "k=+0.58"},
    {"eased", "0.03*W", "30b", "25b", "6b", "replace", "", "k=+0.51"},
    {"disc", "0.04*W", "8b", "8b", "5b", "replace", "", "k=+1.18"},
    {"disc", "0.083*W", "8b", "13b", "5b", "replace", "", "k=+1.88"},
    {"hollow", "0.04*W", "5b", "13b", "13b", "replace", "", "k=+2"},
    {"disc", "0.06*W", "20b", "13b", "13b", "replace", "", "k=+1.9"},
    {"disc", "0.08*W", "0", "10b", "10b", "replace", "", "k=-1.5"},
    {"disc", "0.013*W", "120b", "100b", "50b", "replace", "", "k=+1.15"},
    {"disc", "0.01*W", "20b", "45b", "30b", "replace", "", "k=+1.35; k=+1.41; k=+1.38"},
    {"soft", "0.018*W", "0", "0", "90b", "replace", "32", "k=+1.38"},
    {"eased", "0.005*W", "140b", "140b", "140b", "replace", "", "k=+1.38"},
    {"eased", "0.01*W", "240b", "240b", "240b", "replace", "", "k=+1.18"},
    {"eased", "0.007*W", "30b", "25b", "5b", "replace", "", ""},
    {"eased", "0.006*W", "30b", "25b", "5b", "screen", "", ""},
    {"eased", "0.003*W", "30b", "25b", "5b", "screen", "", ""},
    {"eased", "0.01*W", "30b", "25b", "5b", "screen", "", ""},
    {"eased", "0.015*W", "30b", "25b", "5b", "screen", "", "k=-0.35"},
    {"eased", "0.0025*W", "150b", "120b", "40b", "screen", "", "k=+0.55 (radius 0.015*W); k=-2.5 (radius 0.015*W)"},
    {"disc", "0.008*W", "4b", "45b", "25b", "replace", "", "k=-2.46; k=-2.475"},
    {"eased", "0.004*W", "10b", "90b", "100b", "replace", "", "k=-0.06; k=-2.525"},
    {"disc", "0.007*W", "4b", "24b", "30b", "replace", "", "k=-0.075"},
    {"soft", "W*39 div 100", "7b", "5b", "0", "replace", "radius/64", "k=-1.8"},
    {"soft", "W*10 div 100", "7b", "5b", "0", "replace", "radius/64", ""},
    {"soft", "W*20 div 100", "7b", "5b", "0", "screen", "radius/64", "k=+0.5"},
};

// Hook appends every event in the order drawn. Of keeps that order, filtered by kind and step.
struct Recorder {
    std::vector<DrawEvent> events;
    static void Hook(void *context, const DrawEvent &e) { static_cast<Recorder *>(context)->events.push_back(e); }
    std::vector<DrawEvent> Of(DrawEvent::Kind kind, int16_t step) const
    {
        std::vector<DrawEvent> out;
        for (const DrawEvent &e : events)
            if (e.kind == kind && e.step == step) out.push_back(e);
        return out;
    }
};

// Renders on a black image with the hook installed and the final table size for W and b, so every
// draw the lens makes is recorded.
Recorder Record(int16_t lens, int32_t W, int32_t H, float b, float fx, float fy)
{
    Recorder rec;
    Globals t;
    t.g.hook = &Recorder::Hook;
    t.g.hookContext = &rec;
    Image img(W, H, 3);
    FlareRender f = img.Render(lens, b, fx, fy);
    EXPECT_EQ(RenderLens(t.g, f, FinalTableSize(W, b)), 0);
    return rec;
}

// Any name other than the four listed, including a misspelt one, maps to kHollow.
Profile ProfileNamed(const std::string &name)
{
    if (name == "eased") return kEased;
    if (name == "disc") return kDisc;
    if (name == "soft") return kSoftDisc;
    if (name == "ring") return kRing;
    return kHollow;
}

// atF places the circle at the flare centre; otherwise k places it on the axis. dither expects a
// ditherCircle event instead of a circle.
struct Circle {
    bool atF, dither;
    double k;
    std::string radius;  // empty: the step's
};

// Splits on ';' and strips leading spaces from each part. For "k=+0.55 (radius 0.015*W)", stod
// stops at the space, giving k = 0.55, and the override is "0.015*W". "F (radius W div 6)" gives a
// circle at F with radius W div 6. Empty text gives no circles, because the loop never runs.
std::vector<Circle> Draws(const std::string &text)
{
    std::vector<Circle> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        at = end + 1;
        while (!part.empty() && part[0] == ' ') part.erase(0, 1);
        Circle c{false, false, 0, ""};
        const size_t open = part.find("(radius ");
        if (open != std::string::npos) c.radius = part.substr(open + 8, part.find(')', open) - open - 8);
        if (part.compare(0, 2, "k=") == 0) c.k = std::stod(part.substr(2));
        else if (part.compare(0, 6, "dither") == 0) c.atF = c.dither = true;
        else c.atF = true;
        out.push_back(c);
    }
    return out;
}

// The fill count must equal the row count, and each step must have exactly one fill matching its
// row. Its circles and dithered circles are then compared, in drawing order, with the parsed
// draws.
template <size_t N>
void CheckLens(int16_t lens, const Row (&rows)[N], int32_t W, int32_t H, float bright, float fx, float fy)
{
    SCOPED_TRACE("lens " + std::to_string(lens) + ", W " + std::to_string(W) + ", b " + std::to_string(bright));
    const Recorder r = Record(lens, W, H, bright, fx, fy);
    const double b = bright;
    // The axis runs from the flare centre F through the image centre O,
    // whole pixels except for lens 1.
    const double Fx = double(fx * float(W)), Fy = double(fy * float(H));
    // Only lens 1 keeps the half pixel. At W = 999, O.x is 499 for lenses 0, 2 and 3, and 499.5
    // for lens 1.
    const double Ox = lens == 1 ? W / 2.0 : double(W / 2), Oy = lens == 1 ? H / 2.0 : double(H / 2);
    int fills = 0;
    for (const DrawEvent &e : r.events) fills += e.kind == DrawEvent::fill;
    EXPECT_EQ(fills, int(N));
    for (size_t n = 0; n < N; ++n) {
        const Row &row = rows[n];
        const int16_t step = int16_t(n + 1);
        SCOPED_TRACE("step " + std::to_string(step));
        const std::vector<DrawEvent> fill = r.Of(DrawEvent::fill, step);
        ASSERT_EQ(fill.size(), 1u);
        const DrawEvent &e = fill[0];
        // b here is the float brightness widened to double, so 1.37f is not exactly 1.37.
        const float radius = float(Eval(row.radius, W, b));
        EXPECT_EQ(e.profile, ProfileNamed(row.profile));
        EXPECT_EQ(e.mode, std::string(row.mode) == "screen" ? kScreen : kReplace);
        // The radius is compared relative to its size, with an absolute floor of 1e-5 below radius
        // 1.
        EXPECT_NEAR(e.radius, radius, 1e-5 * std::max(1.0f, radius));
        // The expected colours are truncated, as the render does. For example, "100b+100" at b =
        // 1.37 gives 237.
        EXPECT_EQ(e.red, int(std::trunc(Eval(row.red, W, b)))) << row.red;
        EXPECT_EQ(e.green, int(std::trunc(Eval(row.green, W, b)))) << row.green;
        EXPECT_EQ(e.blue, int(std::trunc(Eval(row.blue, W, b)))) << row.blue;
        // The width expression sees the step's radius. At W = 1000 and b = 1, step 6 has radius
        // 1000*15 div 100 = 150, so "radius/8" is 18.75 and the width is 18.
        EXPECT_EQ(e.width, *row.width ? int(std::trunc(Eval(row.width, W, b, radius))) : 0) << row.width;
        std::vector<DrawEvent> drawn;
        for (const DrawEvent &c : r.events)
            if ((c.kind == DrawEvent::circle || c.kind == DrawEvent::ditherCircle) && c.step == step) drawn.push_back(c);
        const std::vector<Circle> want = Draws(row.draws);
        ASSERT_EQ(drawn.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const Circle &c = want[i];
            const DrawEvent &d = drawn[i];
            EXPECT_EQ(d.kind, c.dither ? DrawEvent::ditherCircle : DrawEvent::circle);
            // Axis points lie at O + k (O - F). At W = 1000 with fx = 0.4, F.x = 400 and O.x =
            // 500, so k = -1.5 puts the circle at 500 - 150 = 350.
            const double x = c.atF ? Fx : Ox + c.k * (Ox - Fx), y = c.atF ? Fy : Oy + c.k * (Oy - Fy);
            EXPECT_NEAR(d.x, x, 2e-3) << "circle " << i;
            EXPECT_NEAR(d.y, y, 2e-3) << "circle " << i;
            // An override radius is evaluated with radius 0, so it may name only W and b.
            const float rr = c.radius.empty() ? radius : float(Eval(c.radius, W, b));
            EXPECT_NEAR(d.radius, rr, 1e-5 * std::max(1.0f, rr)) << "circle " << i;
        }
    }
}

// The three cases run every lens's table through CheckLens. Height only moves F and O, so it is
// kept small.
TEST(FlareTables, EveryStepOfEveryLens)
{
    struct Case {
        int32_t W, H;
        float b, fx, fy;
    };
    // Widths whose divisions truncate differently, brightness below, at
    // and above 1, the flare centre on either side of the middle.
    const Case cases[] = {{1000, 8, 1.0f, 0.4f, 0.4f}, {999, 7, 1.37f, 0.7f, 0.2f}, {643, 9, 0.55f, 0.25f, 0.8f}};
    for (const Case &c : cases) {
        CheckLens(0, kZoom, c.W, c.H, c.b, c.fx, c.fy);
        CheckLens(1, kPana, c.W, c.H, c.b, c.fx, c.fy);
        CheckLens(2, kNikon, c.W, c.H, c.b, c.fx, c.fy);
        CheckLens(3, kNikon105, c.W, c.H, c.b, c.fx, c.fy);
    }
}

TEST(FlareTables, ExpressionReader)
{
    // 80 * 1.5^2 = 180. 999 * 9 = 8991, and 8991 div 100 = 89. At b = 2, int(85 * 8) + 5 * 16 =
    // 680 + 80 = 760.
    EXPECT_DOUBLE_EQ(Eval("80b^2", 0, 1.5), 180.0);
    EXPECT_DOUBLE_EQ(Eval("W*9 div 100", 999, 1), 89.0);
    EXPECT_DOUBLE_EQ(Eval("100b+100", 0, 1.37), 100 * 1.37 + 100);
    EXPECT_DOUBLE_EQ(Eval("int(85b^3)+5b^4", 0, 2), 680.0 + 80.0);
    EXPECT_DOUBLE_EQ(Eval("0.08*W*(b+0.05)", 1000, 1), 84.0);
    EXPECT_DOUBLE_EQ(Eval("radius/8", 0, 0, 36), 4.5);
}

// Streaks at points worked out by hand: W = 1000, H = 800, b = 1, the flare
// centre F = (400, 320). frand(54) = -0.8230556 and frand(0) = -0.2817910,
// so the zoom and 35 mm lenses' first streak (angle 0) has length
// trunc(-0.8230556 * 2 * 200 + 200) = trunc(-129.2) = -129 and ends at
// (400, 320 - 129).
struct Streak {
    int16_t lens;
    size_t index;        // among the lens's streaks, in drawing order
    float x0, y0, x1, y1;
    // The expected per-channel intensities of the line event, compared within 1e-6.
    float red, green, blue;
    int16_t mode;
    float tolerance;     // of the end (angles that are not multiples of pi/2)
};

TEST(FlareTables, StreaksAtHandComputedPoints)
{
    // The intensities are |-0.2817910 / 25 + 0.01| = 0.00127164 for the zoom and 105 mm lenses,
    // and |-0.2817910 / 15 + 0.01| = 0.0087861 for the 35 mm lens.
    const float zoomI = std::fabs(-0.2817910f / 25 + 0.01f), nikonI = std::fabs(-0.2817910f / 15 + 0.01f);
    const Streak streaks[] = {
        // Zoom: 190 streaks, the first at angle 0.
        {0, 0, 400, 320, 400, 191, zoomI, zoomI, zoomI, 1, 0},
        // Panorama: the first of 192 streaks at 8447/65536 rad (sin 0.128534,
        // cos 0.991705), length trunc(70 + 70) = 140, intensity 1/52.
        {1, 0, 400, 320, 400 - 140 * 0.128534f, 320 + 140 * 0.991705f, 1 / 52.0f, 1 / 52.0f, 1 / 52.0f, 1, 1},
        // ... then the bars, faded from their middles: the first drawn has
        // v = (2 - 1) / 8 and runs from F one row up (320 + 2 - 3) to 1.5 W,
        // O lying right of F.
        {1, 192, 400, 319, 1500, 319, 0.3f / 8, 0.6f / 8, 1 / 8.0f, 2, 0},
        // 35 mm: as the zoom's first, intensity |frand(0)/15 + 0.01|; then
        // streak 30 at 8447/65536 rad, length 140, intensity 1/32.
        {2, 0, 400, 320, 400, 191, nikonI, nikonI, nikonI, 1, 0},
        {2, 30, 400, 320, 400 - 140 * 0.128534f, 320 + 140 * 0.991705f, 1 / 32.0f, 1 / 32.0f, 1 / 32.0f, 1, 1},
        // 105 mm: the pair at angle 0, length -(-129) = 129: down, then up.
        {3, 0, 400, 320, 400, 449, zoomI, zoomI, zoomI, 1, 0},
        {3, 1, 400, 320, 400, 191, zoomI, zoomI, zoomI, 1, 0},
        // The first long streak: 16.16 length 140 << 17 (280 pixels) at
        // 6655/65536 rad (sin 0.101373, cos 0.994849), intensity 1/25.
        {3, 60, 400, 320, 400 - 280 * 0.101373f, 320 + 280 * 0.994849f, 1 / 25.0f, 1 / 25.0f, 1 / 25.0f, 2, 1},
        // The fan: g = trunc(140 + 35) = 175; j = 10 at 98303/65536 rad
        // (sin 0.997494, cos 0.070752): h = 1/355, red h + 1/355.
        {3, 80, 400, 320, 400 + 175 * 0.997494f, 320 + 175 * 0.070752f, 2 / 355.0f, 1 / 355.0f, 1 / 355.0f, 2, 1},
        // The spike: u = 175 >> 1 = 87.
        {3, 90, 400, 320, 400, 407, 1 / 9.0f, 1 / 8.0f, 1 / 15.0f, 2, 0},
        {3, 91, 400, 320, 400, 233, 1 / 9.0f, 1 / 8.0f, 1 / 15.0f, 2, 0},
        {3, 92, 400, 146, 400, 233, 1 / 8.0f, 1 / 8.0f, 0, 2, 0},
        {3, 93, 400, 189.5f, 400, 254.75f, 0, 1 / 8.0f, 1 / 8.0f, 2, 0},
    };
    // The line counts per lens: 190 for lens 0, 192 streaks plus 21 bars for lens 1, 150 for lens
    // 2 and 94 for lens 3.
    const size_t counts[] = {190, 192 + 21, 150, 94};
    for (int16_t lens = 0; lens < 4; ++lens) {
        // Every lens uses the hand-worked setting, so each table entry's numbers apply.
        const Recorder r = Record(lens, 1000, 800, 1.0f, 0.4f, 0.4f);
        std::vector<DrawEvent> lines;
        // Only line events are kept, in drawing order, which is the order Streak::index counts in.
        for (const DrawEvent &e : r.events)
            if (e.kind == DrawEvent::line) lines.push_back(e);
        EXPECT_EQ(lines.size(), counts[lens]) << "lens " << lens;
        for (const Streak &s : streaks) {
            if (s.lens != lens) continue;
            SCOPED_TRACE("lens " + std::to_string(lens) + ", streak " + std::to_string(s.index));
            // Guards the index before lines is read, so a short count fails here instead of
            // reading past the vector.
            ASSERT_LT(s.index, lines.size());
            const DrawEvent &e = lines[s.index];
            // Starts must match exactly. Ends are allowed the row's tolerance, which is 0 where
            // the angle puts the end on a whole pixel.
            EXPECT_FLOAT_EQ(e.x, s.x0);
            EXPECT_FLOAT_EQ(e.y, s.y0);
            EXPECT_NEAR(e.x1, s.x1, s.tolerance);
            EXPECT_NEAR(e.y1, s.y1, s.tolerance);
            EXPECT_NEAR(e.lineRed, s.red, 1e-6);
            EXPECT_NEAR(e.lineGreen, s.green, 1e-6);
            EXPECT_NEAR(e.lineBlue, s.blue, 1e-6);
            EXPECT_EQ(e.lineMode, s.mode);
        }
    }
}

}  // namespace
