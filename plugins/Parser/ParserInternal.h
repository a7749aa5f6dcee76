// The vector-file parser's inner parts: strings that point into the line
// buffer, the line stream over the host's byte stream, the tokenizer and
// operand stack, the header and setup, and the parse state the operators
// work on.
#pragma once

#include <cstdint>

#include "protocol/ParserRecord.h"
#include "protocol/Results.h"
#include "protocol/ZGMProcs.h"

namespace vfp {

// ---------------------------------------------------------------- BigString
// A view of characters it does not own: a pointer and a signed length.
struct BigString {
    const char *p = nullptr;
    int32_t len = 0;
};

inline bool IsWhite(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
void SkipWhiteSpace(BigString &s);
void TrimFirst(BigString &s);
void TrimToEnd(BigString &s);
// Splits off the first word (after white space); s keeps the rest.
BigString SplitFirstWord(BigString &s);
// An exact prefix at the very start; rest (may be null) is what follows.
bool TestPrefix(BigString s, const char *prefix, BigString *rest = nullptr);
// A prefix compared with spaces and tabs skipped in both the text and the prefix.
bool PartialTestPrefix(BigString s, const char *prefix, BigString *rest = nullptr);
bool IsAllWhiteSpace(BigString s);
// Optional sign, decimal digits only; saturates beyond 32 bits.
bool BigStringAsInteger(BigString s, int32_t *value);
// Optional sign, digits, optional "." and digits (one digit at least). The
// integer part saturates from 32768 up; fraction digits are taken while the
// mantissa stays below 0x0CCCCCCB. The value mantissa / 10^digits is rounded
// to the nearest Fixed, halves away from zero.
bool BigStringAsFixed(BigString s, Fixed *value);

// Saturating helpers: no file value may overflow 32 bits.
inline int32_t SatInt(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
inline Fixed IntToFixed(int32_t v) { return SatInt(int64_t(v) * 65536); }
inline Fixed FixedAdd(Fixed a, Fixed b) { return SatInt(int64_t(a) + b); }
inline Fixed FixedSub(Fixed a, Fixed b) { return SatInt(int64_t(a) - b); }

// -------------------------------------------------------------- Line stream
constexpr int32_t kLineBufferSize = 500;

struct LineStream {
    ParserStream *stream = nullptr;
    int32_t limit = 0;        // bytes of text in the stream
    int32_t bytesRead = 0;
    ProgressProc progress = nullptr;
    void (*flush)(void *refcon) = nullptr;  // called before the buffer moves
    void *flushRefcon = nullptr;
    int32_t restStart = 0, restEnd = 0;     // unread bytes in buf
    BigString line;                         // what is left of the current line
    const char *lineStart = nullptr;
    OSErr streamError = 0;
    char buf[kLineBufferSize];
};

OSErr SetUpLineStream(LineStream &ls, ParserStream *stream, int32_t sourceLength, ProgressProc progress);
// Makes the next line current (RefillLineStreamText when the buffer holds no
// complete line). At the end of the text the line is "%%EOF\n".
OSErr NextLine(LineStream &ls);
inline bool IsTextAtLineStart(const LineStream &ls) { return ls.line.p == ls.lineStart; }
inline bool PointsIntoBuffer(const LineStream &ls, const char *p)
{
    return p >= ls.buf && p < ls.buf + kLineBufferSize;
}

// ------------------------------------------------------------------ Tokens
enum TokenKind : int16_t {
    tokSyntaxError = 1,
    tokOverflow = 2,
    tokEndOfLine = 3,
    tokComment = 4,
    tokInteger = 5,
    tokReal = 6,
    tokString = 7,
    tokLiteral = 8,
    tokImmediate = 9,
    tokOperator = 10,
    tokArray = 11,
    tokArrayOpen = 13,
    tokArrayClose = 14,
    tokProcOpen = 15,
    tokProcClose = 16,
    tokHexOpen = 17,
    tokHexRun = 18,
    tokHexClose = 19,
};

struct StringBuffer {
    char *base = nullptr;
    int32_t used = 0, capacity = 0;
    bool overflow = false;
    char *allocate(int32_t n)
    {
        if (n < 0 || n > capacity - used) {
            overflow = true;
            return nullptr;
        }
        char *p = base + used;
        used += n;
        return p;
    }
};

struct Token {
    int16_t kind = 0;
    int32_t value = 0;  // integer or Fixed
    const char *text = nullptr;
    int32_t len = 0;
};

// hexState persists across lines (0 outside a hex string, 1 inside, 2 + d
// inside with a high digit d waiting for its pair); specialComments makes
// "%_" lines operators.
int16_t LexOneToken(BigString &line, int16_t &hexState, Token &token, StringBuffer &sb, bool specialComments);

// ---------------------------------------------------------- Operand stack
struct Object {
    Object *next = nullptr;
    int16_t kind = 0;
    int32_t value = 0;
    const char *text = nullptr;  // strings and names
    Object *list = nullptr;      // arrays: elements in order
    int32_t len = 0;             // text length or element count
};

constexpr int32_t kObjectPoolSize = 500;
constexpr int32_t kStringBufferSize = 8192;

struct OperandStack {
    Object *pool = nullptr;
    int32_t poolUsed = 0;
    Object *top = nullptr;
    int32_t depth = 0;
    Object *push(int16_t kind);  // null when the pool is exhausted
    Object *pop();
    void clear()
    {
        top = nullptr;
        depth = 0;
        poolUsed = 0;
    }
};

// Operands: numbers as Fixed (integers converted, saturating), integers.
inline bool FixedOf(const Object *o, Fixed &v)
{
    if (!o) return false;
    if (o->kind == tokReal) v = o->value;
    else if (o->kind == tokInteger) v = IntToFixed(o->value);
    else return false;
    return true;
}
inline bool PopFixed(OperandStack &st, Fixed &v) { return FixedOf(st.pop(), v); }
inline bool PopInteger(OperandStack &st, int32_t &v)
{
    Object *o = st.pop();
    if (!o || o->kind != tokInteger) return false;
    v = o->value;
    return true;
}
// Pops n numbers; the first operand comes first.
inline bool PopFixeds(OperandStack &st, int n, Fixed *out)
{
    for (int i = n - 1; i >= 0; --i)
        if (!PopFixed(st, out[i])) return false;
    return true;
}

// -------------------------------------------------------------- Parse state
enum class Hook : uint8_t { none, grayFill, colorFill, pattern, graySt, colorSt, normalFill, normalStroke };
enum class Pending : uint8_t { none, fill, stroke, fillAndStroke, nullPath };

struct TextState;
struct FontTable;

struct LayerRecord {
    bool setUp = false;
    bool printing = true;
    void *saved[5] = {};  // slots 36 to 40
};

struct ParseState {
    ParserRecord *record = nullptr;
    void *ctx = nullptr;
    ZGMProcs *procs = nullptr;
    LineStream *ls = nullptr;
    int16_t version = 2;
    OperandStack stack;
    StringBuffer sb;
    int16_t hexState = 0;
    bool inSetup = true;
    bool inEncoding = false;
    bool inGradient = false;
    int16_t encodingBracketCount = 0;

    // States set by the text and gradient parts.
    bool textObjectOpen = false;
    int16_t textObjectType = 0;
    bool textPathOpen = false;
    bool blendOpen = false;
    bool gradientDefinitionOpen = false;

    // Paint state.
    int16_t compoundDepth = 0;
    int16_t clipPending = 0;
    int32_t fillOverprint = 0;
    Fixed fillGray = 0;
    Fixed fillCMYK[4] = {};
    int32_t strokeOverprint = 0;
    Fixed strokeGray = 0;
    Fixed strokeCMYK[4] = {};
    int16_t colorMarker = 0;
    Pending pendingPaint = Pending::none;
    Hook paintFillHook = Hook::none;
    Hook fillColorHook = Hook::none;
    Hook paintStrokeHook = Hook::none;
    Hook strokeColorHook = Hook::none;
    bool reported[6] = {};
    bool stopRequested = false;
    LayerRecord layers;
    TextState *text = nullptr;   // the body's text state
    FontTable *fonts = nullptr;  // the body's font table
};

// The module's setup state, created by the setup phase.
// The setup object (two pointers: 8 bytes on a 32-bit build).
struct SetupState {
    void *gradientTable = nullptr;  // a BlendTable
    void *fontObject = nullptr;     // a FontObject
};

struct ZGMMatrix {
    Fixed a, b, c, d, tx, ty;
};

// ---------------------------------------------------------------- Gradients
constexpr int kGradientNameSize = 100;  // names are cut at 99 characters
constexpr int kBandMatrixCount = 31;

struct GradientStop {
    GradientStop *next = nullptr;
    GradientStop *prev = nullptr;
    Fixed position = 0;  // percent of the ramp
    Fixed midpoint = 0;  // percent
    int16_t style = 0;   // 0 grey, 1 CMYK, 3 custom colour
    Fixed gray = 0;      // colours and tint held to 0 ... 1
    Fixed cmyk[4] = {};
    Fixed tint = 0;
    char customName[kGradientNameSize] = {};
};

struct Gradient {
    Gradient *next = nullptr;
    char name[kGradientNameSize] = {};
    int16_t nameLength = 0;
    int16_t type = 0;           // 0 linear, 1 radial
    int32_t declaredStops = 0;  // as Bd said; drawing follows the stops given
    GradientStop *firstStop = nullptr, *lastStop = nullptr;
};

// The gradient list and the state of the blend being drawn (the setup
// state's gradient table).
struct BlendTable {
    int32_t gradientCount = 0;
    bool definitionClosed = true;
    bool blendClosed = true;
    int16_t activeType = 0;
    Gradient *activeGradient = nullptr;
    int32_t bgFlag = 0;
    Fixed bgNumbers[10] = {};
    int16_t blendState = 0;   // 1 after a Bg that found its gradient, 2 after Bb and BB
    int32_t blendSaves = 0;   // Bb saves not yet undone by a BB
    bool outsideMatrixFlag = false;
    int16_t outsideMatrixCount = 0;  // Bc matrices since Bg (the second replaced by later ones)
    ZGMMatrix outsideMatrices[2] = {};
    int16_t bandMatrixCount = 0;
    ZGMMatrix bandMatrices[kBandMatrixCount] = {};
    Fixed highlight[4] = {};
    Gradient *firstGradient = nullptr, *lastGradient = nullptr;
};

BlendTable *GetBlendTable(ParseState &ps);
void ReleaseGradients(ParserRecord *record, BlendTable *bt);
// Strokes the current path with the stroke colour (the B operators' stroke).
void ParserStrokePath(ParseState &ps);

// --------------------------------------------------------------------- Text
constexpr int kFontNameSize = 256;

// One font of the host (516 bytes on the 32-bit layout).
struct FontEntry {
    char family[kFontNameSize];
    int16_t number;
    int16_t zero;
    char postScriptName[kFontNameSize];
};

struct FontTable {
    FontEntry *entries = nullptr;
    int32_t count = 0;
    char encodingSuffixes[4][kFontNameSize] = {};
    int16_t encodingCount = 0;
    char orientationSuffixes[2][kFontNameSize] = {};
    int16_t orientationCount = 0;
    int16_t systemScript = 0;
    int32_t defaultFont = -1;  // of the system script; index into entries
    // The last names resolved (emptied by every new font encoding).
    struct Resolved {
        bool valid = false;
        char raw[kFontNameSize];
        char requested[kFontNameSize];
        char found[kFontNameSize];
        int16_t number, script;
    } resolved[8];
    int16_t nextResolved = 0;
};

// A font-encoding declaration (TZ).
struct FontEncodingEntry {
    FontEncodingEntry *next = nullptr;
    char key[kFontNameSize] = {};       // the font literal as Tf presents it
    char fontName[kFontNameSize] = {};
    int32_t values[3] = {};             // the second is the script
};

// The setup state's font and encoding object.
struct FontObject {
    FontEncodingEntry *entries = nullptr;
};

// A run kept for the clip at TO, with its own text and font name.
struct ClipRun {
    ClipRun *next = nullptr;
    ZGMTextRecord record{};
    uint8_t *text = nullptr;
    char fontName[kFontNameSize] = {};
    ZGMPoint extra{};
};

struct TextState {
    int16_t objectType = -1;
    bool fontSet = false;
    bool startValid = false;
    ZGMMatrix matrix{kFixed1, 0, 0, kFixed1, 0, 0};      // as given (c and d are negated for the host)
    ZGMMatrix lineMatrix{kFixed1, 0, 0, kFixed1, 0, 0};
    ZGMMatrix secondMatrix{};
    char fontName[kFontNameSize] = {};       // the PostScript name found
    char requestedName[kFontNameSize] = {};  // after encodings and substitution
    int16_t fontNumber = -1;
    int16_t script = 0;
    Fixed size = 0, ascent = 0, descent = 0;
    Fixed leading[2] = {};
    Fixed lineLeading = 0;
    Fixed tracking = 0;
    bool kerningActive = false;
    Fixed kerningAmount = 0;
    Fixed charSpacing = 0, wordSpacing = 0, rise = 0;
    Fixed hScale = kFixed1, vScale = kFixed1;
    int16_t renderMode = 1;  // bits: 1 fill, 2 stroke, 4 clip
    bool paintFlag = true;
    int16_t alignment = 0;
    bool vertical = false, scalesSwapped = false, tvFlag = false;
    bool flagTM = false, flagTe = false;
    Fixed storedTA = 0;
    int32_t lineCounter = 0;
    ClipRun *clipFirst = nullptr, *clipLast = nullptr;
};

OSErr SetUpFonts(ParseState &ps);
void ReleaseFonts(ParseState &ps);
void ReleaseClipList(ParseState &ps);
void ReleaseFontEncodings(ParserRecord *record, void *fontObject);
// Runs the fill colour hook (the colour of text reaches the host).
void SendFillColor(ParseState &ps);

// ------------------------------------------------------------------ Phases
struct HeaderInfo {
    int16_t version = 2;
    Fixed box[4] = {};
    bool blackAndWhite = false;
    bool pushedBack = false;  // the line that ended the header is still current
};

OSErr ParseHeader(LineStream &ls, HeaderInfo &h);
OSErr ParseSetUp(ParserRecord *record, LineStream &ls, HeaderInfo &h, SetupState *&setup);
void ReleaseSetUp(ParserRecord *record, SetupState *&setup);
OSErr DoParsing(ParserRecord *record, LineStream &ls, const HeaderInfo &h);

bool CheckZGMProcs(const ZGMProcs *procs);
void *Allocate(ParserRecord *record, int32_t size);
void Release(ParserRecord *record, void *p);

int16_t ParseLine(ParseState &ps, BigString line);
void ReportParsingError(ParseState &ps, int n);
void SetProcsToPrintable(ParseState &ps);

// Parts filled in with the text and gradient support.
int16_t ParseText(char second, ParseState &ps);
int16_t Parse_88_and_1_1_Text(char letter, ParseState &ps);
int16_t ParseGradientData(char second, ParseState &ps);

// ---------------------------------------------------------- Matrix helpers
void ConcatZGMMats(const ZGMMatrix &m, const ZGMMatrix &n, ZGMMatrix &out);
void TransformZGMPoint(const ZGMMatrix &m, const ZGMPoint &p, ZGMPoint &out);
void DTransformZGMPoint(const ZGMMatrix &m, const ZGMPoint &p, ZGMPoint &out);
void TranslateZGMMatrix(ZGMMatrix &m, Fixed x, Fixed y);
void ScaleZGMMatrix(ZGMMatrix &m, Fixed sx, Fixed sy);
Fixed FixedMul(Fixed a, Fixed b);
Fixed FixedDiv(Fixed a, Fixed b);
double Fixed2Double(Fixed f);
Fixed Double2Fixed(double d);
Fract FractMul(Fract a, Fract b);

}  // namespace vfp
