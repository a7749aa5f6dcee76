// PackBits rows, as native documents store their run-length channels: each
// row is a series of runs, a signed header byte n followed by
//   0 ... 127    n + 1 literal bytes,
//   -1 ... -127  one byte repeated 1 - n times,
//   -128         an error here (never written).
// A row decodes from exactly its own stored bytes to exactly its width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace packbits {

enum class RowStatus {
    ok,
    badHeader,   // a -128 header
    overrun,     // a run that would pass the end of the row's output
    shortInput,  // a run whose bytes pass the end of the row's stored bytes
    shortRow,    // the stored bytes end before the row is full
};

const char *RowStatusName(RowStatus status);

// Decodes one row from src[0, srcLen) into exactly dst[0, width). Never
// reads outside src[0, srcLen) nor writes outside dst[0, width); dst's
// contents are unspecified when the status is not ok. Bytes after the run
// that fills the row are ignored (a writer may pad its rows).
RowStatus DecodeRow(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t width);

// Appends the encoding of row[0, width) to out; returns the bytes added.
// Runs of three or more equal bytes are repeats, the rest literals.
size_t EncodeRow(const uint8_t *row, size_t width, std::vector<uint8_t> &out);

// The most bytes EncodeRow can write for a row of `width` bytes.
constexpr size_t MaxEncodedSize(size_t width) { return width + (width + 127) / 128; }

}  // namespace packbits
