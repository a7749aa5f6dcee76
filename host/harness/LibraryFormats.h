// Image files the host reads and writes through Debian's libraries beside
// its own readers: TIFF (libtiff) and the JPEG files the suite's codec
// leaves out (libjpeg-turbo); the transparent index of GIF files, which the
// GIF format module does not read; and the kind of an unread file, by its
// first bytes, for the message that says nothing reads it.
#pragma once

#include <string>
#include <vector>

#include "harness/Document.h"
#include "harness/FormatFiles.h"

namespace lghost {

// "a TIFF image", "a WebP image", "a PDF document" ... by the first bytes
// of the file; "a file of an unknown kind" when they say nothing known.
std::string FileKindOf(const std::string &path);

// Opens `path` when it is a TIFF or JPEG file (by content), filling `res`
// (its notes tell what -v shows): true when it was such a file, whatever
// the outcome. A JPEG file within the codec's subset goes through
// LoadDocument. Also refuses --page for a file of one page.
bool OpenWithLibraries(const std::string &path, Document &doc, const FormatRunOptions &options, FormatOpenResult &res);

// After a format module has read `path`: when it is a GIF whose first image
// names a transparent index in its Graphic Control Extension, that index
// becomes the document's transparent index.
void TakeGifTransparency(const std::string &path, Document &doc);

// After a format module has written `path`: when it is a GIF and the
// document has a transparent index, the file is made GIF89a with that index
// in a Graphic Control Extension before its first image. False with a
// message when the file cannot be rewritten.
bool KeepGifTransparency(const Document &doc, const std::string &path, std::string &error);

// In-memory forms of the two GIF steps, for tests: the transparent index
// the first image's extension names (-1 for none), and the bytes with it
// set (false when they are no GIF).
int GifTransparentIndex(const std::vector<uint8_t> &gif);
bool SetGifTransparentIndex(std::vector<uint8_t> &gif, int index);

}  // namespace lghost
