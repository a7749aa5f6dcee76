// JPEG files for the host's documents, read and written through the jpeg
// codec library, as the editor does for its own JPEG output.
//
// Writing: greyscale, duotone and multichannel documents (their first plane)
// and bitmaps become one-component files; CMYK becomes a four-component
// file with the YCCK transform (planes as the document holds them: 255 for
// no ink), which this library reads back as CMYK (other readers assume
// another ink convention for such files and show other colours); RGB, Lab
// and indexed
// documents are rendered to RGB. HSL and HSB documents are refused.
// Transparency, masks and extra channels are not written. The horizontal
// resolution goes into the JFIF segment in dots per inch.
//
// Reading: one component gives a greyscale document, three RGB, four CMYK;
// the JFIF density, when it has units, gives the resolution.
//
// Both go through the library's stream classes (jpeg/JPEGStreams.h) on the
// host's file and memory streams. The host's resource block travels in the
// file's APP13 segments and in the document as one resource of type
// kJpegResourceBlockType (an opaque block, kept by a PAM's companion).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness/Document.h"

class TStream;

namespace lghost {

// The document resource that holds the resource block of a JPEG file.
constexpr OSType kJpegResourceBlockType = FourCC("phRB");

// The quality used when none is given: the best of the subsampled levels.
constexpr int kDefaultJpegQuality = 2;

// True for names ending in .jpg or .jpeg (any case).
bool IsJpegName(const std::string &path);
// True when the bytes begin with a JPEG start-of-image marker.
bool LooksLikeJpeg(const uint8_t *data, size_t size);

bool ReadJpegFile(const std::string &path, Document &doc, std::string &error);
bool ReadJpegFromMemory(const uint8_t *data, size_t size, Document &doc, std::string &error);
// Writes straight to `path`; quality 0 (smallest) to 6 (best).
bool WriteJpegFile(const Document &doc, const std::string &path, int quality, std::string &error);
// Encodes the document into `target` as WriteJpegFile does; with ascii85 as
// the ASCII85 text of the JPEG stream ending in "~>", for PostScript. Every
// byte has reached `target` when it returns true.
bool EncodeJpegDocument(const Document &doc, TStream &target, bool ascii85, int quality, std::string &error);
// The JFIF density of a resolution: whole dots per inch, 1 to 32767.
int16_t JpegDensity(Fixed resolution);

// Row-by-row conversions between 8-bit netpbm and JPEG files, which never
// hold the whole image: the same files as loading a document and saving it,
// with less memory and time. Output goes to a temporary file renamed into
// place, and a stale companion of the output is removed, as SaveDocument
// does. `notApplicable` when the files are not a pair these handle (other
// formats or depths, a companion beside the input, a JPEG whose components
// do not fit the netpbm kind named).
enum class Transcode { done, failed, notApplicable };
Transcode TranscodePnmToJpeg(const std::string &in, const std::string &out, int quality, std::string &error);
Transcode TranscodeJpegToPnm(const std::string &in, const std::string &out, std::string &error);

}  // namespace lghost
