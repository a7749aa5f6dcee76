// Mezzotint's arithmetic: the pattern types, the decision table, the noise
// table and the small kernels that shape the noise into dots, lines and
// strokes.
#pragma once

#include <cstdint>

namespace mezzotint {

constexpr int32_t kTile = 64;
constexpr int32_t kNoiseBytesExtra = 32 + 32768;  // noise bytes beyond the target width
constexpr int32_t kBumpExtraRows = 8;
constexpr int32_t kBumpExtraCols = 32;

// Smoothing and blur kind of a pattern type (the separators and unknown
// types give neither).
struct Pattern {
    int16_t smoothing;
    int16_t kind;
};
Pattern PatternFor(int32_t type);

// Where (noise, value) lies in the 64 KB table: the pair taken as a signed
// 16-bit number, plus 32768.
inline int32_t ApplyIndex(uint8_t noise, uint8_t value)
{
    return int32_t(int16_t(uint16_t((noise << 8) | value))) + 32768;
}
// The decision for one pair: 0 or 255.
uint8_t Decide(int32_t noise, int32_t value);
void BuildApplyTable(uint8_t *table);

// The noise table: row offsets (each Random() AND 32767), then the bytes
// (low bytes of Random()), smoothed in order when s > 0.
void GenerateNoise(uint8_t *bytes, int32_t byteCount, uint16_t *rowOffsets, int32_t rowCount, int32_t smoothing);
void SmoothNoise(uint8_t *bytes, int32_t count, int32_t smoothing);

// Applies blur kind k in place to rows x cols bytes (rows `stride` apart),
// each result at the upper-left of its window; the valid area shrinks.
void ApplyKernel(int32_t kind, uint8_t *buffer, int32_t stride, int32_t &rows, int32_t &cols);

}  // namespace mezzotint
