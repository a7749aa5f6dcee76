// Moving pixels between the document's separate planes and the interleaved
// buffers of files and modules. Three planes (RGB, Lab) are the common case
// and have a vector form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lghost {

// out[3i], out[3i+1], out[3i+2] = a[i], b[i], c[i] for i < count.
void Interleave3(const uint8_t *a, const uint8_t *b, const uint8_t *c, uint8_t *out, size_t count);
// a[i], b[i], c[i] = in[3i], in[3i+1], in[3i+2] for i < count.
void Deinterleave3(const uint8_t *in, uint8_t *a, uint8_t *b, uint8_t *c, size_t count);
// out[i] = in[3i] for i < count: one plane of three (`in` points at the
// plane's first byte). Reads no byte past in[3 (count - 1)].
void ExtractOfThree(const uint8_t *in, uint8_t *out, size_t count);

}  // namespace lghost
