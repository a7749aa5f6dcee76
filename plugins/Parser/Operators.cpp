// The operators of a drawing's lines: operand handling, paths, painting
// with lazily sent colours, compound paths, clipping, dashes and layers.
#include <cstring>

#include "ParserInternal.h"

namespace vfp {

namespace {

constexpr int16_t kMalformed = resultParserMalformed;

// ------------------------------------------------------------------ pops
bool PopInteger(ParseState &ps, int32_t &v) { return PopInteger(ps.stack, v); }
bool PopFixed(ParseState &ps, Fixed &v) { return PopFixed(ps.stack, v); }
bool PopMultipleFixeds(ParseState &ps, int n, Fixed *out) { return PopFixeds(ps.stack, n, out); }

// Pops 2n Fixeds into a six-entry array and pairs them as x, y, so n ranges from 1 to 3: callers
// pass 1 for m and l, 2 for v and y, and 3 for c.
bool PopFixedPoints(ParseState &ps, int n, ZGMPoint *out)
{
    Fixed v[6];
    if (!PopMultipleFixeds(ps, 2 * n, v)) return false;
    for (int i = 0; i < n; ++i) out[i] = ZGMPoint{v[2 * i], v[2 * i + 1]};
    return true;
}

// Operand counts are exact because ParseLine clears the stack after every operator, so depth is
// the number of operands pushed since the last operator.
bool Exactly(const ParseState &ps, int n) { return ps.stack.depth == n; }

// ---------------------------------------------------------------- colours
void SendFill(ParseState &ps, bool gray)
{
    // colorMarker records which colour was last sent: 1 for fill, 2 for stroke, 0 for none or
    // stale. With "0.5 g f f", the first f sends setGray and the second sends nothing.
    if (ps.colorMarker == 1) return;
    ps.procs->setOverprint(ps.ctx, ps.fillOverprint);
    if (gray) ps.procs->setGray(ps.ctx, ps.fillGray);
    else ps.procs->setCMYKColor(ps.ctx, ps.fillCMYK[0], ps.fillCMYK[1], ps.fillCMYK[2], ps.fillCMYK[3]);
    ps.colorMarker = 1;
}

void SendStroke(ParseState &ps, bool gray)
{
    if (ps.colorMarker == 2) return;
    ps.procs->setOverprint(ps.ctx, ps.strokeOverprint);
    if (gray) ps.procs->setGray(ps.ctx, ps.strokeGray);
    else ps.procs->setCMYKColor(ps.ctx, ps.strokeCMYK[0], ps.strokeCMYK[1], ps.strokeCMYK[2], ps.strokeCMYK[3]);
    ps.colorMarker = 2;
}

void PatternFC(ParseState &ps)
{
    // Patterns are not drawn. Error 1 is reported and a grey is set with overprint off, and the
    // marker is cleared so the next real colour is sent again.
    ReportParsingError(ps, 1);
    ps.procs->setOverprint(ps.ctx, 0);
    ps.procs->setGray(ps.ctx, 0x8000);  // a 50 % grey in place of the pattern
    ps.colorMarker = 0;
}

void RunColorHook(ParseState &ps, Hook h)
{
    // Dispatches a stored colour hook; any other hook value, such as a paint hook, sends nothing.
    switch (h) {
    case Hook::grayFill: SendFill(ps, true); break;      // GrayFC
    case Hook::colorFill: SendFill(ps, false); break;    // ColorFC
    case Hook::graySt: SendStroke(ps, true); break;      // GraySC
    case Hook::colorSt: SendStroke(ps, false); break;    // ColorSC
    case Hook::pattern: PatternFC(ps); break;
    default: break;
    }
}

void RunPaintFill(ParseState &ps)  // paintFillHook: NormalPF or nothing
{
    // A fill happens only after SetColor or p has chosen a fill colour; until then paintFillHook
    // holds another value and the fill is skipped.
    if (ps.paintFillHook != Hook::normalFill) return;
    RunColorHook(ps, ps.fillColorHook);
    ps.procs->fill(ps.ctx);
}

void RunPaintStroke(ParseState &ps)  // paintStrokeHook: NormalPS or nothing
{
    if (ps.paintStrokeHook != Hook::normalStroke) return;
    RunColorHook(ps, ps.strokeColorHook);
    ps.procs->stroke(ps.ctx);
}

// ---------------------------------------------------------------- painting
void SendPathComment(ParseState &ps)
{
    // Inside a compound path the annotation is held back, and *U sends it once the depth returns
    // to zero.
    if (ps.compoundDepth != 0) return;
    ps.procs->annotate(ps.ctx, FourCC("8BIM"), "path", 4);
}

void ParserPaintPath(ParseState &ps, bool stroke)
{
    // Inside a compound path, painting is only remembered, and only the latest request survives;
    // RunPending replays it at the closing *U.
    if (ps.compoundDepth != 0) {
        ps.pendingPaint = stroke ? Pending::stroke : Pending::fill;
        return;
    }
    // With a clip pending, the paint runs between gsave and grestore so the path is still there to
    // clip with. The colour sent inside that save is undone by grestore, which is why the marker
    // is cleared and the hook runs again.
    if (ps.clipPending == 1) {
        ps.procs->gsave(ps.ctx);
        stroke ? RunPaintStroke(ps) : RunPaintFill(ps);
        ps.procs->grestore(ps.ctx);
        ps.procs->clip(ps.ctx);
        ps.procs->newPath(ps.ctx);
        ps.colorMarker = 0;
        RunColorHook(ps, stroke ? ps.strokeColorHook : ps.fillColorHook);  // the colour is sent again
        ps.clipPending = 0;
    } else {
        stroke ? RunPaintStroke(ps) : RunPaintFill(ps);
    }
}

void FillAndStrokePath(ParseState &ps)
{
    if (ps.compoundDepth != 0) {
        ps.pendingPaint = Pending::fillAndStroke;
        return;
    }
    bool clipWasPending = ps.clipPending == 1;
    // The fill runs under its own save so the path is still present for the stroke; the marker is
    // cleared because the fill colour set inside that save was undone.
    ps.procs->gsave(ps.ctx);
    ParserPaintPath(ps, false);
    ps.procs->grestore(ps.ctx);
    ps.colorMarker = 0;
    // A pending clip was already handled, and then undone, inside the fill's save, so clipPending
    // is 0 when the stroke runs. The clip is therefore applied here, after the stroke, from the
    // restored path.
    if (clipWasPending) {
        ps.procs->gsave(ps.ctx);
        ParserPaintPath(ps, true);
        ps.procs->grestore(ps.ctx);
        ps.procs->clip(ps.ctx);
        ps.procs->newPath(ps.ctx);
        ps.colorMarker = 0;
        RunColorHook(ps, ps.strokeColorHook);
        ps.clipPending = 0;
    } else {
        ParserPaintPath(ps, true);
    }
}

void NullPath(ParseState &ps)
{
    if (ps.compoundDepth != 0) {
        ps.pendingPaint = Pending::nullPath;
        return;
    }
    // In a text object of type 1 the path is neither cleared nor clipped, and clipPending stays
    // set.
    if (ps.textObjectOpen && ps.textObjectType == 1) return;  // the path is kept for the text
    if (ps.clipPending) {
        ps.procs->clip(ps.ctx);
        ps.clipPending = 0;
    }
    ps.procs->newPath(ps.ctx);
}

void RunPending(ParseState &ps)
{
    // Replays the paint remembered while compoundDepth was non-zero; pendingPaint itself is left
    // unchanged.
    switch (ps.pendingPaint) {
    case Pending::fill: ParserPaintPath(ps, false); break;
    case Pending::stroke: ParserPaintPath(ps, true); break;
    case Pending::fillAndStroke: FillAndStrokePath(ps); break;
    case Pending::nullPath: NullPath(ps); break;
    case Pending::none: break;
    }
}

// ---------------------------------------------------------------- layers
void NoImage(void *, int32_t, int32_t, int32_t, int32_t) {}
// No-op procs that take the place of image and text drawing while a layer is hidden.
void NoText(void *, const void *, int32_t) {}

// The first call copies the proc table entries from slot 36 onward into layer.saved. A printing
// layer copies that snapshot back. A non-printing layer points fill, slot37 and stroke at newPath
// and image and text at no-ops, so its marks are dropped without drawing.
void DoLayers(ParseState &ps, bool printing)
{
    void **slots = ZGMSlots(ps.procs);
    LayerRecord &layer = ps.layers;
    if (!layer.setUp) {
        std::memcpy(layer.saved, slots + 36, sizeof layer.saved);
        layer.setUp = true;
    }
    if (printing) {
        std::memcpy(slots + 36, layer.saved, sizeof layer.saved);
    } else {
        ps.procs->fill = ps.procs->newPath;
        ps.procs->slot37 = ps.procs->newPath;
        ps.procs->stroke = ps.procs->newPath;
        ps.procs->image = NoImage;
        ps.procs->showText = NoText;
    }
    layer.printing = printing;
}

// ---------------------------------------------------------------- operators
int16_t SetLineDash(ParseState &ps)
{
    // Expects exactly an array and an offset. The array holds at most 256 elements, which matches
    // the local buffer, and each element must convert to a Fixed.
    if (!Exactly(ps, 2)) return kMalformed;
    Fixed offset;
    if (!PopFixed(ps, offset)) return kMalformed;
    Object *array = ps.stack.pop();
    if (!array || array->kind != tokArray || array->len > 256) return kMalformed;
    Fixed lengths[256];
    int32_t n = 0;
    for (Object *e = array->list; e; e = e->next)
        if (!FixedOf(e, lengths[n++])) return kMalformed;
    ps.procs->setDash(ps.ctx, offset, n, lengths);
    return 0;
}

int16_t SetColor(ParseState &ps, bool stroke, int operands)
{
    // operands is 1 for grey (g, G), 4 for CMYK (k, K) or 6 for a named custom colour (x, X). The
    // values are only stored here; clearing the marker makes the next paint send them.
    if (!Exactly(ps, operands)) return kMalformed;
    Fixed v[4];
    if (operands == 1) {
        if (!PopFixed(ps, v[0])) return kMalformed;
        (stroke ? ps.strokeGray : ps.fillGray) = v[0];
    } else {
        Fixed factor = kFixed1;
        if (operands == 6) {  // c m y k (name) tint: a custom colour as a tint
            Fixed tint;
            if (!PopFixed(ps, tint)) return kMalformed;
            ps.stack.pop();  // the name is discarded
            // With a tint of 0.25 the factor is 0.75, so a cyan of 1 is stored as 0.75.
            factor = FixedSub(kFixed1, tint);
        }
        if (!PopMultipleFixeds(ps, 4, v)) return kMalformed;
        Fixed *cmyk = stroke ? ps.strokeCMYK : ps.fillCMYK;
        for (int i = 0; i < 4; ++i) cmyk[i] = operands == 6 ? FixedMul(v[i], factor) : v[i];
    }
    if (stroke) {
        ps.strokeColorHook = operands == 1 ? Hook::graySt : Hook::colorSt;
        ps.paintStrokeHook = Hook::normalStroke;
    } else {
        ps.fillColorHook = operands == 1 ? Hook::grayFill : Hook::colorFill;
        ps.paintFillHook = Hook::normalFill;
    }
    ps.colorMarker = 0;
    return 0;
}

int16_t OneIntegerSetting(ParseState &ps, int32_t &v)
{
    // Returns non-zero on failure so callers can test the result directly.
    if (!Exactly(ps, 1) || !PopInteger(ps, v)) return kMalformed;
    return 0;
}

int16_t OneLetter(ParseState &ps, char op)
{
    // Path construction goes straight to the procs, colour and overprint operators only store
    // state, and painting goes through ParserPaintPath or FillAndStrokePath. Text letters go to
    // Parse_88_and_1_1_Text; unknown letters report error 3 and are otherwise ignored.
    ZGMPoint pt[3];
    int32_t iv;
    Fixed fv;
    const bool text = ps.textObjectOpen;
    switch (op) {
    case 'm':
        if (!Exactly(ps, 2) || !PopFixedPoints(ps, 1, pt)) return kMalformed;
        ps.procs->moveTo(ps.ctx, &pt[0]);
        return 0;
    case 'l':
    case 'L':
        if (!Exactly(ps, 2) || !PopFixedPoints(ps, 1, pt)) return kMalformed;
        ps.procs->lineTo(ps.ctx, &pt[0]);
        return 0;
    case 'c':
    case 'C':
        if (!Exactly(ps, 6) || !PopFixedPoints(ps, 3, pt)) return kMalformed;
        ps.procs->curveTo(ps.ctx, &pt[0], &pt[1], &pt[2]);
        return 0;
    case 'v':
    case 'V':
        if (!Exactly(ps, 4) || !PopFixedPoints(ps, 2, pt)) return kMalformed;
        ps.procs->curveToFromCurrent(ps.ctx, &pt[0], &pt[1]);
        return 0;
    case 'y':
    case 'Y':
        if (!Exactly(ps, 4) || !PopFixedPoints(ps, 2, pt)) return kMalformed;
        // y passes its second point twice, so the last control point equals the end point.
        ps.procs->curveTo(ps.ctx, &pt[0], &pt[1], &pt[1]);
        return 0;
    case 'h':
        if (!Exactly(ps, 0)) return kMalformed;
        ps.procs->closePath(ps.ctx);
        return 0;
    case 'f':
    case 'F':
        // Inside a blend, fills are ignored without checking operands.
        if (ps.blendOpen) return 0;
        if (!Exactly(ps, 0)) return kMalformed;
        // Lower-case f, s and b close the path first. Inside a text object, f and s also run under
        // gsave and grestore so the path outlives the paint.
        if (op == 'f') ps.procs->closePath(ps.ctx);
        if (op == 'f' && text) ps.procs->gsave(ps.ctx);
        SendPathComment(ps);
        ParserPaintPath(ps, false);
        if (op == 'f' && text) ps.procs->grestore(ps.ctx);
        return 0;
    case 's':
    case 'S':
        if (!Exactly(ps, 0)) return kMalformed;
        if (op == 's') ps.procs->closePath(ps.ctx);
        if (op == 's' && text) ps.procs->gsave(ps.ctx);
        SendPathComment(ps);
        ParserPaintPath(ps, true);
        if (op == 's' && text) ps.procs->grestore(ps.ctx);
        return 0;
    case 'b':
    case 'B':
        if (!Exactly(ps, 0)) return kMalformed;
        if (op == 'b') ps.procs->closePath(ps.ctx);
        // In a blend or text path, the fill and stroke run under a save so the path survives, and
        // no path annotation is sent.
        if (ps.blendOpen || ps.textPathOpen) {
            ps.procs->gsave(ps.ctx);
            FillAndStrokePath(ps);
            ps.procs->grestore(ps.ctx);
        } else {
            SendPathComment(ps);
            FillAndStrokePath(ps);
        }
        return 0;
    case 'n':
    case 'N':
        if (!Exactly(ps, 0)) return kMalformed;
        SendPathComment(ps);
        NullPath(ps);
        return 0;
    case 'W':
        if (!Exactly(ps, 0)) return kMalformed;
        // W only marks the clip; the next paint or n applies it to the current path.
        ps.clipPending = 1;
        return 0;
    case '*':
        if (ps.compoundDepth == 0) ps.procs->newPath(ps.ctx);
        return 0;
    case 'g': return SetColor(ps, false, 1);
    case 'G': return SetColor(ps, true, 1);
    case 'k': return SetColor(ps, false, 4);
    case 'K': return SetColor(ps, true, 4);
    case 'x': return SetColor(ps, false, 6);
    case 'X': return SetColor(ps, true, 6);
    case 'p':
        ps.fillColorHook = Hook::pattern;
        ps.paintFillHook = Hook::normalFill;
        ps.colorMarker = 0;
        return 0;
    case 'P':
        ps.strokeColorHook = Hook::pattern;
        ps.paintStrokeHook = Hook::normalStroke;
        ps.colorMarker = 0;
        return 0;
    case 'O':
    case 'R':
        // O sets the fill overprint and R the stroke overprint; any non-zero integer turns it on.
        if (OneIntegerSetting(ps, iv)) return kMalformed;
        (op == 'O' ? ps.fillOverprint : ps.strokeOverprint) = iv != 0;
        ps.colorMarker = 0;
        return 0;
    case 'w':
        if (!Exactly(ps, 1)) return 0;  // any other count: ignored
        if (!PopFixed(ps, fv)) return kMalformed;
        ps.procs->setLineWidth(ps.ctx, fv);
        return 0;
    case 'j':
        if (OneIntegerSetting(ps, iv)) return kMalformed;
        ps.procs->setLineJoin(ps.ctx, iv);
        return 0;
    case 'J':
        if (OneIntegerSetting(ps, iv)) return kMalformed;
        ps.procs->setLineCap(ps.ctx, iv);
        return 0;
    case 'M':
        if (!Exactly(ps, 1) || !PopFixed(ps, fv)) return kMalformed;
        ps.procs->setMiterLimit(ps.ctx, fv);
        return 0;
    case 'd': return SetLineDash(ps);
    case 'q':
        if (!Exactly(ps, 0)) return kMalformed;
        // Saves and restores are suppressed inside compound paths. Q clears the marker because the
        // restored state may hold another colour.
        if (ps.compoundDepth == 0) ps.procs->gsave(ps.ctx);
        return 0;
    case 'Q':
        if (!Exactly(ps, 0)) return kMalformed;
        if (ps.compoundDepth == 0) {
            ps.procs->grestore(ps.ctx);
            ps.colorMarker = 0;
        }
        return 0;
    case '`':
        // ` and ~ report error 2 and still save or restore, even inside compound paths.
        ReportParsingError(ps, 2);
        ps.procs->gsave(ps.ctx);
        return 0;
    case '~':
        ReportParsingError(ps, 2);
        ps.procs->grestore(ps.ctx);
        ps.colorMarker = 0;
        return 0;
    case 'A':
    case 'D':
    // These operators only have their operand count checked and otherwise have no effect.
    case 'i': return Exactly(ps, 1) ? 0 : kMalformed;
    case 'H':
    case 'u':
    case 'U': return Exactly(ps, 0) ? 0 : kMalformed;
    case 'E': return 0;
    case 'T':
    case 'Z':
    case 'a':
    case 'e':
    case 'o':
    case 'r':
    case 't':
    case 'z': return Parse_88_and_1_1_Text(op, ps);
    default: ReportParsingError(ps, 3); return 0;
    }
}

// The NUL check matters because strchr also matches the terminating NUL, which would count a zero
// character as a member.
bool OneOf(const char *set, char c) { return c && std::strchr(set, c); }

int16_t TwoLetters(ParseState &ps, char a, char b)
{
    // Covers compound paths, layers, mask saves, gradients and text. Names in kIgnored are
    // accepted silently; any other name reports error 3, but parsing continues.
    if (a == '*') {
        if (OneOf("uUwW", b)) {
            if (!Exactly(ps, 0)) return kMalformed;
            // *u opens and *U closes a compound path. The annotation and the deferred paint run
            // only when *U brings the depth back to zero. *w and *W only have their count checked.
            if (b == 'u') ++ps.compoundDepth;
            if (b == 'U') {
                --ps.compoundDepth;
                SendPathComment(ps);
                if (ps.compoundDepth == 0) RunPending(ps);
            }
            return 0;
        }
    } else if (a == 'L' && b == 'b') {
        // Lb needs at least seven operands: six Fixeds that are discarded, and under them an
        // integer that is non-zero for a printing layer. Anything deeper is dropped when the stack
        // is cleared.
        if (ps.stack.depth < 7) return kMalformed;
        Fixed ignored[6];
        int32_t printing;
        if (!PopMultipleFixeds(ps, 6, ignored) || !PopInteger(ps, printing)) return kMalformed;
        DoLayers(ps, printing != 0);
        return 0;
    } else if (a == 'L' && b == 'B') {
        DoLayers(ps, false);
        return 0;
    } else if (a == 'M' && (b == 'b' || b == 'B')) {
        if (ps.compoundDepth == 0) (b == 'b' ? ps.procs->gsave : ps.procs->grestore)(ps.ctx);
        return 0;
    } else if (a == 'B' && OneOf("bcdghmsBD", b)) {
        // Gradient operators need the setup state and its table, both of which ParseSetUp creates.
        SetupState *setup = static_cast<SetupState *>(ps.record->setupObject);
        if (!setup || !setup->gradientTable) return kMalformed;
        return ParseGradientData(b, ps);
    } else if (a == 'T' && OneOf("*+-AEGMOPRSVWXYZacdefgijklmoprstvwxyz~", b)) {
        return ParseText(b, ps);
    }
    static const char *const kIgnored[] = {"Ap", "Ar", "Bn", "Br", "Ln", "Md", "Np", "PB", "Pb", "Pc",
                                           "Pn", "TC", "TK", "Th", "Tq", "XB", "Xb", "Xe", "_E"};
    for (const char *name : kIgnored)
        if (name[0] == a && name[1] == b) return 0;
    ReportParsingError(ps, 3);
    return 0;
}

int16_t MakeArray(ParseState &ps)
{
    // Pops back to the nearest array mark, prepending each element so the list ends up in file
    // order. For "[1 2 3]" it pops 3, 2, 1 and builds 1, 2, 3 with len 3. The mark is reused as
    // the array and relinked on top without taking a pool entry; if there is no mark, the result
    // is malformed.
    Object *list = nullptr;
    int32_t count = 0;
    for (;;) {
        Object *o = ps.stack.pop();
        if (!o) return kMalformed;
        if (o->kind == tokArrayOpen) {
            // The mark becomes the array, its elements in file order.
            o->kind = tokArray;
            o->list = list;
            o->len = count;
            o->next = ps.stack.top;
            ps.stack.top = o;
            ++ps.stack.depth;
            return 0;
        }
        o->next = list;
        list = o;
        ++count;
    }
}

int16_t MakeHexString(ParseState &ps)
{
    // Joins the hex runs above the nearest hex-open mark into one string.
    int32_t total = 0;
    Object *o = ps.stack.top;
    for (; o && o->kind == tokHexRun; o = o->next) total += o->len;
    if (!o || o->kind != tokHexOpen) return kMalformed;
    char *out = ps.sb.allocate(total);
    if (!out) return kMalformed;
    // Runs are newest first: fill from the end.
    int32_t at = total;
    while (ps.stack.top->kind == tokHexRun) {
        Object *run = ps.stack.pop();
        at -= run->len;
        if (run->len) std::memcpy(out + at, run->text, size_t(run->len));
    }
    Object *mark = ps.stack.top;
    mark->kind = tokString;
    mark->text = out;
    mark->len = total;
    return 0;
}

int16_t Operator(ParseState &ps, const Token &t)
{
    // Only one- and two-letter names are dispatched.
    if (t.len == 1) return OneLetter(ps, t.text[0]);
    if (t.len == 2) return TwoLetters(ps, t.text[0], t.text[1]);
    return 0;  // longer names are ignored without a report
}

}  // namespace

void ParserStrokePath(ParseState &ps) { ParserPaintPath(ps, true); }

// Sends the current fill colour through its hook; nothing is sent when the marker shows it was
// already sent.
void SendFillColor(ParseState &ps) { RunColorHook(ps, ps.fillColorHook); }

// Restores the proc entries that DoLayers saved, undoing a hidden layer's redirection; before any
// layer operator has run it does nothing.
void SetProcsToPrintable(ParseState &ps)
{
    if (ps.layers.setUp && ps.procs) std::memcpy(ZGMSlots(ps.procs) + 36, ps.layers.saved, sizeof ps.layers.saved);
}

int16_t ParseLine(ParseState &ps, BigString line)
{
    // Operands are pushed until an operator consumes them. After each operator the stack is
    // cleared and the string buffer emptied, so decoded strings live only until then. Returns 0 at
    // the end of the line, 1 when a stop was requested, or malformed on error.
    Token t;
    for (;;) {
        if (ps.stopRequested) return 1;
        if (ps.sb.overflow) return kMalformed;
        // The %_ special comments are only lexed while in setup.
        int16_t kind = LexOneToken(line, ps.hexState, t, ps.sb, ps.inSetup);
        switch (kind) {
        case tokSyntaxError:
        case tokOverflow: return kMalformed;
        case tokEndOfLine: return 0;
        case tokComment:
        case tokProcOpen:
        case tokProcClose: continue;
        case tokArrayOpen:
            // Array marks are not pushed inside a gradient definition.
            if (ps.gradientDefinitionOpen) continue;
            // Inside an encoding, the bracket that arrives while the count is 1 is dropped. The
            // first '[' pushes a mark and sets the count to 1, the second is skipped, and any ']'
            // resets the count.
            if (ps.inEncoding) {
                bool drop = ps.encodingBracketCount == 1;
                ++ps.encodingBracketCount;
                if (drop) continue;
            }
            break;
        case tokArrayClose:
            ps.encodingBracketCount = 0;
            if (int16_t e = MakeArray(ps)) return e;
            continue;
        case tokHexClose:
            if (int16_t e = MakeHexString(ps)) return e;
            continue;
        case tokOperator: {
            int16_t e = Operator(ps, t);
            ps.stack.clear();
            ps.sb.used = 0;
            if (e) return e;
            continue;
        }
        default: break;
        }
        // Numbers, strings, names and marks become stack objects; a full pool makes the line
        // malformed.
        Object *o = ps.stack.push(kind);
        if (!o) return kMalformed;
        o->value = t.value;
        o->text = t.text;
        o->len = t.len;
    }
}

}  // namespace vfp
