// Basic value types shared by the host layer and every module: the classic
// Toolbox scalar types, rectangles and points, fixed-point numbers, length-
// prefixed strings and four-character codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

typedef uint8_t Boolean;
typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint32_t ResType;
typedef int32_t Fixed;   // 16.16 signed
typedef int32_t Fract;   // 2.30 signed
typedef int32_t Size;    // block sizes, as the classic Memory Manager counts them
typedef char *Ptr;
typedef Ptr *Handle;
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char Str15[16];
typedef unsigned char *StringPtr;
typedef const unsigned char *ConstStringPtr;
typedef const unsigned char *ConstStr255Param;
typedef void (*ProcPtr)();

constexpr OSErr noErr = 0;

// Rectangles: top, left, bottom, right; bottom and right exclusive.
struct Rect {
    int16_t top, left, bottom, right;
};
// Points: vertical first.
struct Point {
    int16_t v, h;
};
// The same with 32-bit coordinates.
struct VRect {
    int32_t top, left, bottom, right;
};
struct VPoint {
    int32_t v, h;
};
struct RGBColor {
    uint16_t red, green, blue;
};

static_assert(sizeof(Rect) == 8 && sizeof(Point) == 4 && sizeof(VRect) == 16);
static_assert(sizeof(RGBColor) == 6);

constexpr Fixed kFixed1 = 0x00010000;
constexpr Fract kFract1 = 0x40000000;

// Rectangle helpers. A rectangle is empty when bottom <= top or right <= left.
template <typename R> constexpr bool RectIsEmpty(const R &r) { return r.bottom <= r.top || r.right <= r.left; }
template <typename R> constexpr int32_t RectWidth(const R &r) { return int32_t(r.right) - int32_t(r.left); }
template <typename R> constexpr int32_t RectHeight(const R &r) { return int32_t(r.bottom) - int32_t(r.top); }
constexpr bool operator==(const Rect &a, const Rect &b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
constexpr bool operator==(const VRect &a, const VRect &b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
constexpr VRect ToVRect(const Rect &r) { return VRect{r.top, r.left, r.bottom, r.right}; }

// Four-character codes are big-endian 32-bit values: 'ABCD' reads as 0x41424344.
constexpr OSType FourCC(const char (&s)[5])
{
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}
inline std::string FourCCString(OSType t)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char((t >> (24 - 8 * i)) & 0xFF);
    return s;
}

// Length-prefixed strings: one length byte, then up to 255 characters.
inline void PStrFromView(unsigned char *dst, std::string_view src, size_t capacity = 255)
{
    size_t n = src.size() < capacity ? src.size() : capacity;
    dst[0] = uint8_t(n);
    std::memcpy(dst + 1, src.data(), n);
}
inline std::string_view PStrView(const unsigned char *p)
{
    return p ? std::string_view(reinterpret_cast<const char *>(p + 1), p[0]) : std::string_view();
}
inline std::string PStrToString(const unsigned char *p) { return std::string(PStrView(p)); }
inline void PStrCopy(unsigned char *dst, const unsigned char *src) { std::memmove(dst, src, size_t(src[0]) + 1); }
