// The host's drawing procedures that the vector-file parser replays a file
// through. Every procedure takes the host's drawing context first; points
// are two Fixed numbers {x, y}; colour values are Fixed fractions (0 to
// 0x10000). Slots the parser never calls keep a generic type and must
// still be present.
#pragma once

#include <cstdint>

#include "protocol/Types.h"

struct ZGMPoint {
    Fixed x, y;
};

typedef void (*ZGMVoidProc)(void *ctx);
typedef void (*ZGMPointProc)(void *ctx, const ZGMPoint *p);
typedef void (*ZGMCurveProc)(void *ctx, const ZGMPoint *p1, const ZGMPoint *p2, const ZGMPoint *p3);
typedef void (*ZGMCurve2Proc)(void *ctx, const ZGMPoint *p2, const ZGMPoint *p3);
typedef void (*ZGMFixed2Proc)(void *ctx, Fixed a, Fixed b);
typedef void (*ZGMFixedProc)(void *ctx, Fixed v);
typedef void (*ZGMMatrixProc)(void *ctx, const Fixed *matrix, int32_t flags);
typedef void (*ZGMDashProc)(void *ctx, Fixed offset, int32_t count, const Fixed *lengths);
typedef void (*ZGMIntProc)(void *ctx, int32_t v);
typedef void (*ZGMCMYKProc)(void *ctx, Fixed c, Fixed m, Fixed y, Fixed k);
typedef void (*ZGMImageProc)(void *ctx, int32_t a, int32_t b, int32_t c, int32_t d);
typedef void (*ZGMTextProc)(void *ctx, const void *textRecord, int32_t flags);
typedef void (*ZGMAnnotateProc)(void *ctx, OSType selector, const void *data, int32_t length);

// A run of text for showText (the leading part of the parser's text
// object). Records of a chain (one per character, or the runs of a clip)
// are linked through `next`; a single run has next == null.
struct ZGMTextRecord {
    ZGMTextRecord *next;     // 0
    int32_t reserved;        // 4   0
    const char *fontName;    // 8   PostScript name, NUL-terminated
    const char *secondName;  // 12  NUL-terminated; empty or null
    const uint8_t *text;     // 16  bytes in the host character set (or the script's double-byte encoding)
    int32_t length;          // 20  bytes
    Fixed matrix[4];         // 24  a b c d: the font matrix (text matrix, scales, size)
    ZGMPoint start;          // 40  start point (valid with kZGMTextStartValid)
    const ZGMPoint *extra;   // 48  extra advance {dx, dy}, or null
    int32_t extraFollows;    // 52  1 after every character, 2 after every space
    int32_t flags;           // 56  kZGMText... bits
    int32_t script;          // 60  0 Roman, 1 Japanese, 2 traditional Chinese, 3 Korean
};

constexpr int32_t kZGMTextStartValid = 1;
constexpr int32_t kZGMTextCharSpacing = 4;
constexpr int32_t kZGMTextWordSpacing = 8;
constexpr int32_t kZGMTextDoubleByte = 16;  // one double-byte character (character by character)

// showText's render flags.
constexpr int32_t kZGMRenderFill = 1;
constexpr int32_t kZGMRenderStroke = 2;
constexpr int32_t kZGMRenderClip = 4;  // intersect the clip with the outlines of every run of the chain

constexpr int32_t kZGMProcsVersion = 1;
constexpr int32_t kZGMProcCount = 42;

struct ZGMProcs {
    int32_t version;                 // 0
    int32_t count;                   // 4
    ZGMVoidProc newPath;             // 8   slot 0
    ZGMPointProc moveTo;             // 12  slot 1
    ZGMVoidProc unused2;             // 16
    ZGMPointProc lineTo;             // 20  slot 3
    ZGMCurveProc curveTo;            // 24  slot 4
    ZGMCurve2Proc curveToFromCurrent;// 28  slot 5
    ZGMVoidProc closePath;           // 32  slot 6
    ZGMVoidProc clip;                // 36  slot 7
    ZGMVoidProc unused8;             // 40
    ZGMVoidProc unused9;             // 44
    ZGMVoidProc gsave;               // 48  slot 10
    ZGMVoidProc grestore;            // 52  slot 11
    ZGMFixed2Proc translate;         // 56  slot 12
    ZGMVoidProc unused13;            // 60
    ZGMMatrixProc concatTransform;   // 64  slot 14
    ZGMVoidProc unused15;            // 68
    ZGMFixedProc setLineWidth;       // 72  slot 16
    ZGMDashProc setDash;             // 76  slot 17
    ZGMIntProc setLineCap;           // 80  slot 18
    ZGMIntProc setLineJoin;          // 84  slot 19
    ZGMFixedProc setMiterLimit;      // 88  slot 20
    ZGMVoidProc unused21;            // 92
    ZGMFixedProc setGray;            // 96  slot 22
    ZGMVoidProc unused23;            // 100
    ZGMVoidProc unused24;            // 104
    ZGMVoidProc unused25;            // 108
    ZGMVoidProc unused26;            // 112
    ZGMCMYKProc setCMYKColor;        // 116 slot 27
    ZGMVoidProc unused28;            // 120
    ZGMVoidProc unused29;            // 124
    ZGMVoidProc unused30;            // 128
    ZGMVoidProc unused31;            // 132
    ZGMVoidProc unused32;            // 136
    ZGMIntProc setOverprint;         // 140 slot 33
    ZGMVoidProc unused34;            // 144
    ZGMVoidProc unused35;            // 148
    ZGMVoidProc fill;                // 152 slot 36
    ZGMVoidProc slot37;              // 156 (replaced in non-printing layers)
    ZGMVoidProc stroke;              // 160 slot 38
    ZGMImageProc image;              // 164 slot 39
    ZGMTextProc showText;            // 168 slot 40
    ZGMAnnotateProc annotate;        // 172 slot 41
};

static_assert(sizeof(ZGMProcs) == 8 + kZGMProcCount * sizeof(void *));

// The procedure slots in order, as untyped pointers (for checks and copies).
inline void *const *ZGMSlots(const ZGMProcs *p) { return reinterpret_cast<void *const *>(&p->newPath); }
inline void **ZGMSlots(ZGMProcs *p) { return reinterpret_cast<void **>(&p->newPath); }
