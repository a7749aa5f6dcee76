// Documents on disk for plughost: PNG and netpbm files, the lossless PAM
// form, JPEG files through the jpeg codec library, and TIFF files. Saving writes a
// temporary file beside the target and renames it into place, so a failed
// save never leaves a partial file.
#pragma once

#include <string>

#include "harness/Document.h"

namespace lghost {

// With `keepPacked` the document may come back packed (Document::packed).
bool LoadDocument(const std::string &path, Document &doc, std::string &error, bool keepPacked = false);
bool SaveDocument(const Document &doc, const std::string &path, std::string &error);
// The same, with the quality (0 to 6) of a .jpg or .jpeg file and the
// compression (a libtiff code, TiffFiles.h) of a .tif or .tiff file.
bool SaveDocument(const Document &doc, const std::string &path, std::string &error, int jpegQuality,
                  int tiffCompression = 5);
// Rewrites only the companion of a PAM file (its resources, palette and
// names) through a temporary file renamed into place; the pixels are not
// touched. False with a message for a path that is not a .pam file.
bool SaveDocumentCompanion(const Document &doc, const std::string &path, std::string &error);

}  // namespace lghost
