// Changing a document's colour mode before a module sees it, as a user of
// the editor changes the mode from its menu. Only the colour planes
// change: transparency, layer mask, extra channels and the selection stay
// as they are; an indexed document's transparent index (with no
// transparency plane already) becomes a transparency plane, 0 where the
// index is the transparent one and 255 elsewhere.
//
// - indexed to RGB through the palette, bitmap to grey (0 and 255): exact;
// - to RGB from any mode the image writers render (grey, duotone and
//   multichannel by their first plane, CMYK and Lab as ImageIO.h says);
// - to grey: the first plane of bitmap, duotone and multichannel images;
//   from any other mode through RGB, Y = (299 R + 587 G + 114 B + 500) / 1000;
// - to CMYK through RGB: K = max(R, G, B), each ink (R·255 + K/2) / K (255,
//   no ink, when K is 0), the exact inverse of the CMYK-to-RGB rendering;
// - to Lab through RGB: sRGB to linear light, to XYZ relative to D50 (the
//   inverse of the Lab-to-sRGB matrix), to L*a*b*, stored as
//   L = L*·255/100, a = a* + 128, b = b* + 128, rounded and clamped.
// HSL and HSB documents are neither converted nor made.
#pragma once

#include <string>

#include "harness/Document.h"

namespace lghost {

// Converts `doc` to `mode` (grey, RGB, CMYK or Lab). False with a message,
// the document unchanged, when either mode is one it does not convert.
bool ConvertMode(Document &doc, int16_t mode, std::string &error);

// The mode a filter takes a document in unless asked otherwise: RGB for an
// indexed document, grey for a bitmap, the document's own mode otherwise.
int16_t FilterMode(int16_t mode);

}  // namespace lghost
