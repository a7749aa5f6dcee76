// SGI image files in the image library: the format's table entry, and the
// pieces its tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ImageLib.h"

namespace imagelib {

ilFormatEntry SgiFormat();

// Reads exactly n bytes at `offset` (pread, again after an interruption);
// false on an error or a short file. The file readers share it.
bool ReadAt(int fd, void *buffer, size_t n, uint64_t offset);

// Rows of a page of an image `width` pixels wide with `channels` channels:
// max(1, min(height, 262144 / (width x channels))).
int SgiPageRows(int width, int height, int channels);

// One run-length encoded row of `width` samples of `bytesPerSample` (1 or
// 2) bytes from `n` stored bytes, as 8-bit samples (2-byte samples scaled
// as (v x 255 + 32767) / 65535). False when the runs end before the row is
// full, pass its end, or need more bytes than stored; bytes after a full
// row are ignored.
bool DecodeSgiRow(const uint8_t *in, size_t n, int bytesPerSample, uint8_t *out, int width);

}  // namespace imagelib
