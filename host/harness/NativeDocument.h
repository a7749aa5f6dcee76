// Documents in the host's native layout, as the editor keeps them and its
// modules read them (big-endian throughout):
//
//   '8BLG' document  the data fork holds a 26-byte header (signature
//                    "8BLG", version 1, 6 reserved bytes, channels,
//                    rows and columns as 32-bit values, depth 8, mode),
//                    the colour-mode data, resources and layers sections
//                    (each a 32-bit length and its bytes), a compression
//                    word (0 raw, 1 PackBits), with PackBits one 16-bit
//                    byte count per row of every channel, then the planes
//                    channel after channel, row after row. The companion
//                    gives type '8BLG'.
//   '8BIM' map       the data fork holds only the planes, raw; resource
//                    '8BIM' 1000 in the resource fork holds channels, rows,
//                    columns, depth 8 and mode (16-bit each); type '8BIM'.
#pragma once

#include <string>

#include "harness/Document.h"

namespace lghost {

struct NativeWriteOptions {
    bool packbits = false;  // '8BLG': the planes as PackBits rows with their byte counts
    bool map = false;       // an '8BIM' map instead of an '8BLG' document
};

// Writes every plane of `doc` (a bitmap's as grey bytes, mode 1) to `path`
// through a temporary file, then its companion. An indexed document's
// colour table is the '8BLG' colour-mode data (768 bytes). False with a
// message when the document cannot be written (more than 30000 rows or
// columns, an empty one) or a file cannot be.
bool WriteNativeDocument(const Document &doc, const std::string &path, const NativeWriteOptions &options,
                         std::string &error);

}  // namespace lghost
