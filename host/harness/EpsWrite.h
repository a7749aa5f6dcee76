// Encapsulated PostScript (level 2) of a greyscale or RGB document: one
// image whose data is the document's JPEG stream in ASCII85 text, decoded
// by the printer through /ASCII85Decode and /DCTDecode filters. The
// bounding box is the image's size at the document's resolution.
#pragma once

#include <string>

#include "harness/Document.h"

namespace lghost {

// True for names ending in .eps or .epsf (any case).
bool IsEpsName(const std::string &path);
// Writes straight to `path`; the JPEG data at quality 0 (smallest) to 6.
// Greyscale and bitmap documents give a grey image; RGB, indexed, Lab and
// the other modes rendered to RGB a colour one; CMYK, HSL and HSB are refused.
// `title` names the document in the header (default: the file's name).
bool WriteEpsFile(const Document &doc, const std::string &path, int quality, std::string &error,
                  const std::string &title = {});

}  // namespace lghost
