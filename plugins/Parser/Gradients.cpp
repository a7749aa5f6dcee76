// Gradients: the definitions of the setup (Bd, Bs, BD), the blend of the
// body (Bb, Bg, Bc, Bm, Bh, BB) and the drawing of a gradient fill as
// flat-coloured strips or circles inside the object's clipping path.
#include <cmath>
#include <cstring>
#include <new>

#include "ParserInternal.h"

namespace vfp {

namespace {

constexpr int16_t kMalformed = resultParserMalformed;
// The most strips or circles drawn for one pair of stops.
constexpr int kMaxSteps = 100;

// --------------------------------------------------------------- operands
bool PopFixed(ParseState &ps, Fixed &v) { return PopFixed(ps.stack, v); }
bool PopInteger(ParseState &ps, int32_t &v) { return PopInteger(ps.stack, v); }
bool PopFixeds(ParseState &ps, int n, Fixed *out) { return PopFixeds(ps.stack, n, out); }

// A string or literal name, cut to what a name field holds.
bool PopName(ParseState &ps, char out[kGradientNameSize], int16_t &len)
{
    // Pops one object even when it has the wrong kind. A negative length reads as 0, and longer
    // names are cut to kGradientNameSize - 1 bytes plus a terminating zero, with len giving the
    // cut length.
    Object *o = ps.stack.pop();
    if (!o || (o->kind != tokString && o->kind != tokLiteral)) return false;
    int32_t n = o->len < 0 ? 0 : o->len;
    if (n > kGradientNameSize - 1) n = kGradientNameSize - 1;
    if (n) std::memcpy(out, o->text, size_t(n));
    out[n] = 0;
    len = int16_t(n);
    return true;
}

// Stop colours and tints are fractions of full ink.
Fixed Unit(Fixed v) { return v < 0 ? 0 : v > kFixed1 ? kFixed1 : v; }

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Clamps to [0, 1] first, so ramp arithmetic that overshoots still gives a valid ink fraction.
Fixed Channel(double v) { return Double2Fixed(Clamp01(v)); }

// --------------------------------------------------------------- the ramp
struct Ramp {
    // start and diff hold one value per channel: t = 0 gives start and t = 1 gives start + diff. k
    // and reversed choose Bias's curve.
    double start[4] = {};  // CMYK, or the grey level in [0]
    double diff[4] = {};
    bool gray = false;
    double k = 1;  // bias exponent
    bool reversed = false;
    int steps = 1;
};

// A stop's colour as CMYK; true when it counts as grey.
bool StopCMYK(const GradientStop &s, double cmyk[4])
{
    // Style 0 holds a grey level, where 1 means white, so K = 1 - gray. Style 3 scales the CMYK by
    // 1 - tint, so a tint of 0.25 keeps 75 %. Any other style reads as a 50 % K grey.
    switch (s.style) {
    case 0:
        cmyk[0] = cmyk[1] = cmyk[2] = 0;
        cmyk[3] = 1 - Fixed2Double(s.gray);
        return true;
    case 1:
    case 3: {
        double factor = s.style == 3 ? 1 - Fixed2Double(s.tint) : 1;
        for (int i = 0; i < 4; ++i) cmyk[i] = Fixed2Double(s.cmyk[i]) * factor;
        return false;
    }
    default:
        cmyk[0] = cmyk[1] = cmyk[2] = 0;
        cmyk[3] = 0.5;
        return true;
    }
}

void CalcTwoColorRamp(const GradientStop &s1, const GradientStop &s2, Ramp &r)
{
    r = Ramp{};
    // Midpoints of 0 and 100 % would make the exponent infinite, and those
    // outside the ramp would make it negative: they are held just inside.
    double m = Fixed2Double(s1.midpoint);
    m = (m < 0.1 ? 0.1 : m > 99.9 ? 99.9 : m) / 100;
    r.reversed = m > 0.5;
    if (!r.reversed) m = 1 - m;
    // m now lies in [0.5, 0.999]. A midpoint of 25 gives m = 0.75 and k = ln 0.5 / ln 0.75 ≈ 2.41,
    // so Bias(0.25) = 1 - 0.75^2.41 ≈ 0.5: the colour is halfway at the midpoint. A midpoint of 50
    // gives k = 1, a straight ramp.
    r.k = std::log(0.5) / std::log(m);
    double a[4], b[4];
    bool grayA = StopCMYK(s1, a), grayB = StopCMYK(s2, b);
    double largest;
    // Two grey stops ramp a single channel, the grey level 1 - K, held in start[0] and diff[0].
    if (grayA && grayB) {
        r.gray = true;
        r.start[0] = 1 - a[3];
        r.diff[0] = (1 - b[3]) - r.start[0];
        largest = std::fabs(r.diff[0]);
    } else {
        largest = 0;
        for (int i = 0; i < 4; ++i) {
            r.start[i] = a[i];
            r.diff[i] = b[i] - a[i];
            largest = std::fmax(largest, std::fabs(r.diff[i]));
        }
    }
    // One step per percent of the largest channel change: a change of 0.37 gives 37 steps. Fewer
    // than 2 gives 1, and more than kMaxSteps gives kMaxSteps.
    int steps = int(std::lround(100 * largest));
    r.steps = steps < 2 ? 1 : steps > kMaxSteps ? kMaxSteps : steps;
}

bool ColorsDiffer(const Ramp &r)
{
    for (int i = 0; i < (r.gray ? 1 : 4); ++i)
        if (r.diff[i] != 0) return true;
    return false;
}

double Bias(const Ramp &r, double t)
{
    if (r.k == 1) return t;
    return r.reversed ? std::pow(t, r.k) : 1 - std::pow(1 - t, r.k);
}

void SetRampColor(ParseState &ps, const Ramp &r, double t)
{
    // t is clamped before the bias, so a t outside [0, 1] gives an end colour.
    double f = Bias(r, Clamp01(t));
    if (r.gray) {
        ps.procs->setGray(ps.ctx, Channel(r.start[0] + f * r.diff[0]));
    } else {
        Fixed c[4];
        for (int i = 0; i < 4; ++i) c[i] = Channel(r.start[i] + f * r.diff[i]);
        ps.procs->setCMYKColor(ps.ctx, c[0], c[1], c[2], c[3]);
    }
}

// Step j of n: t = j / (n - 1), and 0 for a single step.
double StepT(int j, int n) { return n > 1 ? double(j) / (n - 1) : 0; }

void SetStopColor(ParseState &ps, const GradientStop &s)
{
    double c[4];
    if (StopCMYK(s, c)) ps.procs->setGray(ps.ctx, Channel(1 - c[3]));
    else ps.procs->setCMYKColor(ps.ctx, Channel(c[0]), Channel(c[1]), Channel(c[2]), Channel(c[3]));
}

// ---------------------------------------------------------------- drawing
void Concat(ParseState &ps, const ZGMMatrix &m)
{
    Fixed v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    ps.procs->concatTransform(ps.ctx, v, 0);
}

// Fills an axis-aligned rectangle in current coordinates; newPath first drops whatever path was
// current.
void RectFill(ParseState &ps, double x0, double y0, double x1, double y1)
{
    ZGMPoint p[4] = {{Double2Fixed(x0), Double2Fixed(y0)},
                     {Double2Fixed(x1), Double2Fixed(y0)},
                     {Double2Fixed(x1), Double2Fixed(y1)},
                     {Double2Fixed(x0), Double2Fixed(y1)}};
    ps.procs->newPath(ps.ctx);
    ps.procs->moveTo(ps.ctx, &p[0]);
    for (int i = 1; i < 4; ++i) ps.procs->lineTo(ps.ctx, &p[i]);
    ps.procs->closePath(ps.ctx);
    ps.procs->fill(ps.ctx);
}

// Draws a circle of the given radius about the origin in current coordinates. The last curve ends
// at the start point, so no closePath is issued.
void RadialFill(ParseState &ps, Fixed radius)
{
    // Four quarter arcs, control points at 4/3 (sqrt 2 - 1) of the radius.
    const Fixed r = radius, c = FixedMul(radius, 0x8D64);  // 0.5523 in Fixed
    const Fixed nr = -r, nc = -c;
    ZGMPoint start{r, 0};
    const ZGMPoint arcs[4][3] = {{{r, c}, {c, r}, {0, r}},
                                 {{nc, r}, {nr, c}, {nr, 0}},
                                 {{nr, nc}, {nc, nr}, {0, nr}},
                                 {{c, nr}, {r, nc}, {r, 0}}};
    ps.procs->newPath(ps.ctx);
    ps.procs->moveTo(ps.ctx, &start);
    for (const auto &a : arcs) ps.procs->curveTo(ps.ctx, &a[0], &a[1], &a[2]);
    ps.procs->fill(ps.ctx);
}

// The band matrix of band i: its own, else the last one given.
const ZGMMatrix *BandMatrix(const BlendTable &bt, int i)
{
    // Bands past the last matrix reuse it; with no matrices, the band is drawn untransformed.
    if (bt.bandMatrixCount == 0) return nullptr;
    return &bt.bandMatrices[i < bt.bandMatrixCount ? i : bt.bandMatrixCount - 1];
}

// First fills the unit square with the first pair's start colour under outside matrix 0. Then it
// draws each pair's strips across x in [0, 1] under that pair's band matrix. Last, it fills the
// end colour, under outside matrix 1 if one was given. Each part has its own gsave, so no matrix
// carries into the next. Stops run through next from firstStop, which for a linear gradient is the
// last stop given.
void DrawLinear(ParseState &ps, BlendTable &bt, const Gradient &g)
{
    const GradientStop *first = g.firstStop;
    if (!first) return;
    if (!first->next) {  // one stop: its colour over the unit square
        ps.procs->gsave(ps.ctx);
        if (bt.outsideMatrixFlag) Concat(ps, bt.outsideMatrices[0]);
        SetStopColor(ps, *first);
        RectFill(ps, 0, 0, 1, 1);
        ps.procs->grestore(ps.ctx);
        return;
    }
    Ramp r;
    ps.procs->gsave(ps.ctx);
    CalcTwoColorRamp(*first, *first->next, r);
    if (bt.outsideMatrixFlag) Concat(ps, bt.outsideMatrices[0]);
    SetRampColor(ps, r, 0);
    RectFill(ps, 0, 0, 1, 1);
    ps.procs->grestore(ps.ctx);

    int band = 0;
    for (const GradientStop *s = first; s->next; s = s->next, ++band) {
        ps.procs->gsave(ps.ctx);
        CalcTwoColorRamp(*s, *s->next, r);
        // This start colour serves the single flat fill used when the pair's colours match.
        SetRampColor(ps, r, 0);
        if (const ZGMMatrix *m = BandMatrix(bt, band)) Concat(ps, *m);
        if (ColorsDiffer(r)) {
            // Strip j spans j/n to (j+1)/n in the colour at t = j/(n-1). With 4 steps, t is 0,
            // 1/3, 2/3 and 1, so the first and last strips carry the exact stop colours.
            for (int j = 0; j < r.steps; ++j) {
                SetRampColor(ps, r, StepT(j, r.steps));
                RectFill(ps, double(j) / r.steps, 0, double(j + 1) / r.steps, 1);
            }
        } else {
            RectFill(ps, 0, 0, 1, 1);
        }
        ps.procs->grestore(ps.ctx);
    }
    ps.procs->gsave(ps.ctx);
    SetRampColor(ps, r, 1);  // the last pair's end colour
    // Without a second outside matrix, the end fill is drawn in the untransformed unit square.
    if (bt.outsideMatrixCount > 1) Concat(ps, bt.outsideMatrices[1]);
    RectFill(ps, 0, 0, 1, 1);
    ps.procs->grestore(ps.ctx);
}

void DrawRadial(ParseState &ps, BlendTable &bt, const Gradient &g)
{
    // Paints the current path in the outermost stop's colour. It then draws circles from the
    // outermost pair inwards and, within each pair, from the largest step down, so each smaller
    // circle covers the middle of the one before.
    const GradientStop *lastStop = g.lastStop;
    if (!lastStop) return;
    SetStopColor(ps, *lastStop);
    ps.procs->fill(ps.ctx);
    ps.procs->gsave(ps.ctx);
    const double hx = Fixed2Double(bt.highlight[0]), hy = Fixed2Double(bt.highlight[1]);
    const ZGMMatrix *m = BandMatrix(bt, 0);
    Ramp r;
    // Pairs from the outermost inwards.
    for (const GradientStop *outer = lastStop; outer->prev; outer = outer->prev) {
        const GradientStop &inner = *outer->prev;
        CalcTwoColorRamp(inner, *outer, r);
        // Positions are percents of the unit radius. With stops at 0 and 100 and 4 steps, circles
        // of radius 1, 0.75, 0.5 and 0.25 take the colours at t = 1, 2/3, 1/3 and 0.
        double r0 = Fixed2Double(inner.position) / 100, r1 = Fixed2Double(outer->position) / 100;
        double span = r1 - r0;
        for (int j = r.steps - 1; j >= 0; --j) {
            double t = StepT(j, r.steps);
            SetRampColor(ps, r, t);
            bool moved = hx != 0 || hy != 0;
            if (moved) {
                ps.procs->gsave(ps.ctx);
                // The offset runs from the highlight times 1 - r0 at t = 0 to the highlight times
                // 1 - r1 at t = 1, and it applies before the band matrix.
                ps.procs->translate(ps.ctx, Double2Fixed(hx * (1 - r0) - hx * span * t),
                                    Double2Fixed(hy * (1 - r0) - hy * span * t));
            }
            if (m) {
                ps.procs->gsave(ps.ctx);
                Concat(ps, *m);
            }
            RadialFill(ps, Double2Fixed(r0 + span * Clamp01(double(j + 1) / r.steps)));
            if (m) ps.procs->grestore(ps.ctx);
            if (moved) ps.procs->grestore(ps.ctx);
        }
    }
    ps.procs->grestore(ps.ctx);
}

int16_t AutoBlendPreview(ParseState &ps, BlendTable &bt)
{
    // Overprint is set before the check, so it takes effect even with no active gradient. Types
    // other than 0 and 1 draw nothing and still succeed.
    ps.procs->setOverprint(ps.ctx, ps.fillOverprint);
    if (!bt.activeGradient) return kMalformed;
    if (bt.activeType == 1) DrawRadial(ps, bt, *bt.activeGradient);
    else if (bt.activeType == 0) DrawLinear(ps, bt, *bt.activeGradient);
    return 0;
}

// ---------------------------------------------------------------- setup
int16_t DefineGradient(ParseState &ps, BlendTable &bt)
{
    // Takes exactly three operands, popped from the top as stop count, type, then name. The new
    // gradient goes to the list's tail and opens a definition; the stop count is only recorded.
    if (ps.stack.depth != 3) return kMalformed;
    int32_t type, count;
    char name[kGradientNameSize];
    int16_t len;
    if (!PopInteger(ps, count) || !PopInteger(ps, type) || !PopName(ps, name, len)) return kMalformed;
    auto *g = static_cast<Gradient *>(Allocate(ps.record, int32_t(sizeof(Gradient))));
    if (!g) return kMalformed;  // allocation failures read as a malformed drawing
    new (g) Gradient{};
    std::memcpy(g->name, name, sizeof name);
    g->nameLength = len;
    g->type = int16_t(type < INT16_MIN ? INT16_MIN : type > INT16_MAX ? INT16_MAX : type);
    g->declaredStops = count;
    if (bt.lastGradient) bt.lastGradient->next = g;
    else bt.firstGradient = g;
    bt.lastGradient = g;
    ++bt.gradientCount;
    bt.definitionClosed = false;
    ps.gradientDefinitionOpen = true;
    return 0;
}

int16_t AddStop(ParseState &ps, BlendTable &bt)
{
    Gradient *g = bt.lastGradient;
    if (!g) return kMalformed;  // no gradient to join
    Fixed position, midpoint;
    int32_t style;
    // The top of the stack holds position, then midpoint, then style, with the colour operands
    // below them. For style 3 those are popped as tint, then name, then four CMYK values.
    if (!PopFixed(ps, position) || !PopFixed(ps, midpoint) || !PopInteger(ps, style)) return kMalformed;
    auto *s = static_cast<GradientStop *>(Allocate(ps.record, int32_t(sizeof(GradientStop))));
    if (!s) return kMalformed;
    new (s) GradientStop{};
    s->position = position;
    s->midpoint = midpoint;
    s->style = int16_t(style < INT16_MIN ? INT16_MIN : style > INT16_MAX ? INT16_MAX : style);
    // The colour operands: errors leave the colour at 0.
    Fixed v[4];
    if (style == 0) {
        if (PopFixed(ps, v[0])) s->gray = Unit(v[0]);
    } else if (style == 1) {
        if (PopFixeds(ps, 4, v))
            for (int i = 0; i < 4; ++i) s->cmyk[i] = Unit(v[i]);
    } else if (style == 3) {
        int16_t len;
        if (PopFixed(ps, v[0])) {
            s->tint = Unit(v[0]);
            if (PopName(ps, s->customName, len) && PopFixeds(ps, 4, v))
                for (int i = 0; i < 4; ++i) s->cmyk[i] = Unit(v[i]);
        }
    }
    // Radial gradients keep file order; linear ones the reverse.
    if (g->type == 1) {
        // Both orders keep next and prev linked, so either end of the list reaches every stop.
        s->prev = g->lastStop;
        if (g->lastStop) g->lastStop->next = s;
        else g->firstStop = s;
        g->lastStop = s;
    } else {
        s->next = g->firstStop;
        if (g->firstStop) g->firstStop->prev = s;
        g->firstStop = s;
        if (!g->lastStop) g->lastStop = s;
    }
    return 0;
}

// ---------------------------------------------------------------- body
bool TextPathOfTypeOne(const ParseState &ps) { return ps.textPathOpen && ps.textObjectType == 1; }

int16_t BeginBlend(ParseState &ps, BlendTable &bt)
{
    // The extra save for a type-1 text path is undone at the end of EndBlend under the same test.
    if (TextPathOfTypeOne(ps)) ps.procs->gsave(ps.ctx);
    ps.procs->gsave(ps.ctx);
    ps.procs->clip(ps.ctx);
    ps.blendOpen = true;
    bt.blendClosed = false;
    ++bt.blendSaves;
    // State 2 means no gradient is chosen; Bg sets 1, and only state 1 takes matrices and draws.
    bt.blendState = 2;
    return 0;
}

int16_t ChooseGradient(ParseState &ps, BlendTable &bt)
{
    // Needs exactly twelve operands: ten numbers on top, then the name, then the flag at the
    // bottom. The first gradient with the same name length and bytes is taken, and matrices from
    // an earlier blend are cleared.
    if (ps.stack.depth != 12) return kMalformed;
    Fixed numbers[10];
    int32_t flag;
    char name[kGradientNameSize];
    int16_t len;
    if (!PopFixeds(ps, 10, numbers) || !PopName(ps, name, len) || !PopInteger(ps, flag)) return kMalformed;
    Gradient *g = bt.firstGradient;
    while (g && !(g->nameLength == len && std::memcmp(g->name, name, size_t(len)) == 0)) g = g->next;
    if (!g) return kMalformed;
    bt.activeGradient = g;
    bt.activeType = g->type;
    bt.bgFlag = flag;
    std::memcpy(bt.bgNumbers, numbers, sizeof numbers);
    bt.bandMatrixCount = 0;
    bt.outsideMatrixFlag = false;
    bt.outsideMatrixCount = 0;
    bt.blendState = 1;
    return 0;
}

int16_t SixNumbers(ParseState &ps, ZGMMatrix &m)
{
    if (ps.stack.depth != 6) return kMalformed;
    Fixed v[6];
    if (!PopFixeds(ps, 6, v)) return kMalformed;
    m = ZGMMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    return 0;
}

int16_t EndBlend(ParseState &ps, BlendTable &bt)
{
    int32_t strokeFlag;
    if (ps.stack.depth != 1 || !PopInteger(ps, strokeFlag)) return kMalformed;
    int16_t e = 0;
    // The preview is drawn only after Bg chose a gradient and at least one Bc or Bm matrix
    // arrived; colorMarker is reset even on failure.
    if (bt.blendState == 1 && (bt.outsideMatrixFlag || bt.bandMatrixCount > 0)) e = AutoBlendPreview(ps, bt);
    ps.colorMarker = 0;
    if (e) return e;
    // Bb's save and clip are undone whether or not a gradient was chosen.
    if (bt.blendSaves > 0) {
        ps.procs->grestore(ps.ctx);
        --bt.blendSaves;
    }
    ps.procs->closePath(ps.ctx);
    ps.procs->annotate(ps.ctx, FourCC("8BIM"), "path", 4);
    ps.blendOpen = false;
    // Flag 0 discards the path, 1 and 2 stroke it, and any other value leaves it current.
    if (strokeFlag == 0) ps.procs->newPath(ps.ctx);
    else if (strokeFlag == 1 || strokeFlag == 2) ParserStrokePath(ps);
    bt.blendClosed = true;
    bt.blendState = 2;
    if (TextPathOfTypeOne(ps)) ps.procs->grestore(ps.ctx);
    return 0;
}

}  // namespace

BlendTable *GetBlendTable(ParseState &ps)
{
    // Null when the record carries no setup object; ParseGradientData then reports the operator as
    // malformed.
    auto *setup = static_cast<SetupState *>(ps.record->setupObject);
    return setup ? static_cast<BlendTable *>(setup->gradientTable) : nullptr;
}

void ReleaseGradients(ParserRecord *record, BlendTable *bt)
{
    if (!bt) return;
    // Stops are freed through next, which both linear and radial gradients keep complete.
    for (Gradient *g = bt->firstGradient; g;) {
        for (GradientStop *s = g->firstStop; s;) {
            GradientStop *next = s->next;
            Release(record, s);
            s = next;
        }
        Gradient *next = g->next;
        Release(record, g);
        g = next;
    }
    bt->firstGradient = bt->lastGradient = nullptr;
    bt->activeGradient = nullptr;
}

int16_t ParseGradientData(char second, ParseState &ps)
{
    BlendTable *btp = GetBlendTable(ps);
    if (!btp) return kMalformed;
    BlendTable &bt = *btp;
    const bool setupOp = second == 'd' || second == 's' || second == 'D';
    // Definition operators outside setup, and body operators inside it, are ignored with success.
    // So an unknown letter is ignored during setup and reported malformed in the body.
    if (setupOp != ps.inSetup) return 0;  // the other phase: nothing
    ZGMMatrix m;
    Fixed h[4];
    switch (second) {
    case 'd': return DefineGradient(ps, bt);
    case 's': return AddStop(ps, bt);
    case 'D':
        bt.definitionClosed = true;
        ps.gradientDefinitionOpen = false;
        return 0;
    case 'b': return BeginBlend(ps, bt);
    case 'g': return ChooseGradient(ps, bt);
    case 'c':
        if (int16_t e = SixNumbers(ps, m)) return e;
        // The operands are consumed even when no gradient is chosen. The first Bc fills slot 0,
        // and every later one overwrites slot 1.
        if (bt.blendState != 1) return 0;
        if (!bt.outsideMatrixFlag) {
            bt.outsideMatrixFlag = true;
            bt.outsideMatrices[0] = m;
            bt.outsideMatrixCount = 1;
        } else {
            bt.outsideMatrices[1] = m;
            bt.outsideMatrixCount = 2;
        }
        return 0;
    case 'm':
        if (int16_t e = SixNumbers(ps, m)) return e;
        // Band matrices beyond kBandMatrixCount are dropped after their operands are popped.
        if (bt.blendState != 1 || bt.bandMatrixCount >= kBandMatrixCount) return 0;
        bt.bandMatrices[bt.bandMatrixCount++] = m;
        return 0;
    case 'h':
        if (ps.stack.depth != 4 || !PopFixeds(ps, 4, h)) return kMalformed;
        std::memcpy(bt.highlight, h, sizeof h);
        return 0;
    case 'B': return EndBlend(ps, bt);
    default: return kMalformed;
    }
}

}  // namespace vfp
