// The host's font services for modules that lay out text themselves (the
// vector-file parser): the machine's scalable fonts as a numbered list,
// each with its family, PostScript name and script, the 35 standard
// PostScript names listed again for the URW faces that stand in for them,
// and unhinted advance widths in the host character set.
#pragma once

#include <cstdint>

#include "protocol/Types.h"

extern "C" {

// Script codes: 0 Roman, 1 Japanese, 2 traditional Chinese, 3 Korean.

// Number of fonts in the list (the same for the life of the process).
int32_t UNIXNumFonts(void);

// Entry `index` (0 ... UNIXNumFonts() - 1) of the list: its family name and
// PostScript name as NUL-terminated strings (cut to fit `familySize` and
// `postScriptSize` bytes; null buffers are skipped), its host font number
// (the number the other calls take) and its script. Returns 0, or -1 when
// the index is out of range (nothing written).
int32_t UNIXGetIndexedFontName(int32_t index, char *family, int32_t familySize, int16_t *fontNumber,
                               char *postScriptName, int32_t postScriptSize, int16_t *script);

// The family a PostScript name belongs to and its style suffix: for
// "Times-BoldItalic" the family "Times" and the suffix "BoldItalic"; a name
// without a hyphen is its own family with an empty suffix. Returns the host
// font number when the list holds the name, else -1 (the split is made
// either way). Null buffers are skipped.
int32_t UNIXGetFamilyParentAndSuffix(const char *postScriptName, char *parent, int32_t parentSize, char *suffix,
                                     int32_t suffixSize);

// The advance of character `code` of font `fontNumber` as Fixed per unit
// size (the advance at size 1), unhinted. Codes are in the host character
// set for Roman fonts (Mac Roman; 0xDB is the currency sign); for the
// double-byte scripts a single byte is read in that script's encoding and a
// lead byte answers the width of a full-width character. A code the font
// has no glyph for, or an unknown font, gives 0. Widths are cached per
// font: after the first call for a font every call is a look-up.
Fixed UNIXGetCharWidth(int16_t fontNumber, int16_t code);

// The face file behind a font number and the face's index in it (for
// drawing with the same faces that gave the widths). Returns 0, or -1 for
// an unknown font (nothing written).
int32_t UNIXGetFontFile(int16_t fontNumber, char *path, int32_t pathSize, int32_t *faceIndex);

// The script of the system (chooses the default fonts): Roman unless set
// (by a test, or the LUMOGRAPH_SYSTEM_SCRIPT environment variable at the
// first call).
int16_t UNIXGetSystemScript(void);
void UNIXSetSystemScript(int16_t script);

}  // extern "C"
