# regionedit: the about box, the file dialogs, the selection dialog, the
# result alert, their strings, cursors, styles, pattern and icon, and the
# name of the preferences file.

resource 'DLOG' 16000 "About Region Edit"
  bounds 0 0 130 360
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 276 116 346 "OK"
  static 2 rect 12 16 30 346 "Region Edit" disabled
  static 3 rect 36 16 90 346 "Opens a rectangle of a TIFF, Scitex CT or native file too large to edit whole, and writes it back into the same file in place." disabled
end

# The open dialog: the standard items 1 to 9 of a get dialog.
resource 'DLOG' 16005 "Open a Region"
  bounds 0 0 236 360
  items 16005
  procid 5
  visible false
  title "Open a Region"
end
resource 'DITL' 16005
  button  1 rect 176 256 196 340 "Open"
  button  2 rect 204 256 224 340 "Cancel"
  control 3 rect 58 223 206 239 id -3998
  static  4 rect 34 20 50 340 "" disabled
  button  5 rect 58 256 78 340 "Up"
  button  6 rect 86 256 106 340 "Home"
  user    7 rect 58 20 206 224
  control 8 rect 8 20 28 240 id -4000
  user    9 rect 118 256 119 340 disabled
end

# The export's dialog when the source file cannot be used: where is it?
resource 'DLOG' 16002 "Find the Source File"
  bounds 0 0 260 360
  items 16002
  procid 5
  visible false
  title "Find the Source File"
end
resource 'DITL' 16002
  button  1 rect 200 256 220 340 "Open"
  button  2 rect 228 256 248 340 "Cancel"
  control 3 rect 58 223 206 239 id -3998
  static  4 rect 34 20 50 340 "" disabled
  button  5 rect 58 256 78 340 "Up"
  button  6 rect 86 256 106 340 "Home"
  user    7 rect 58 20 206 224
  control 8 rect 8 20 28 240 id -4000
  user    9 rect 118 256 119 340 disabled
  static 10 rect 214 20 250 240 "Point at the file this document was acquired from." disabled
end

resource 'DLOG' 16001 "Select a Region"
  bounds 0 0 430 620
  items 16001
  procid 5
  visible false
  title "Select a Region"
end
resource 'DITL' 16001
  button  1 rect 392 524 412 604 "OK"
  button  2 rect 392 428 412 508 "Cancel"
  user    3 rect 388 520 416 608 disabled
  user    4 rect 12 12 412 412
  user    5 rect 12 424 112 608 disabled
  static  6 rect 120 424 150 608 "Drag to select; hold the space bar to move the selection." disabled
  check   7 rect 180 424 196 520 "Grid"
  button  8 rect 204 424 220 444 "-"
  button  9 rect 204 488 220 508 "+"
  static 10 rect 204 450 220 484 "3" disabled
  button 11 rect 228 424 244 444 "-"
  button 12 rect 228 488 244 508 "+"
  static 13 rect 228 450 244 484 "3" disabled
  static 14 rect 204 516 220 604 "columns" disabled
  static 15 rect 228 516 244 604 "rows" disabled
end

resource 'ALRT' 16100
  bounds 0 0 130 380
  items 16100
  stages 0x5555
end
resource 'DITL' 16100
  button 1 rect 98 296 118 366 "OK"
  static 2 rect 12 64 72 366 "^0" disabled
  static 3 rect 76 64 92 366 "(code ^1)" disabled
end

# File information beside the preview.
resource 'STR#' 16000
  "^1"
  "Size: ^1"
  "^1 x ^2 pixels"
end
# Byte sizes: megabytes, then kilobytes.
resource 'STR#' 16001
  "^1M"
  "^1K"
end
resource 'STR#' 16002
  "Selection: ^1"
  "^1 x ^2 pixels"
end
resource 'STR#' 16003
  "^1"
end
# The document name (^1 file, ^2 left, ^3 top, ^4 right, ^5 bottom) and
# the ellipsis that shortens it.
resource 'STR#' 16004
  "^1 (^2,^3)"
  "…"
end
resource 'STR#' 16005
  "The file is a bitmap image (or a Scitex CT file in units it does not name): it cannot be acquired."
  "The file is an indexed-colour image (or a Scitex CT file without a size): it cannot be acquired."
  "The file is an HSL image (or a Scitex CT file with too many channels): it cannot be acquired."
  "The file is an HSB image, which cannot be acquired."
  "The file is a multichannel image, which cannot be acquired."
  "The file is a duotone image, which cannot be acquired."
  "The file is a 16-bit greyscale image, which cannot be acquired."
  "The file is a 16-bit RGB image, which cannot be acquired."
  "The file's colour mode cannot be acquired, or it has fewer channels than its mode needs."
  "The file does not have 8 bits per channel."
  "The file is a compressed TIFF (or uses a predictor or a reversed fill order); only uncompressed TIFF files can be acquired."
  "The file is a TIFF with separate colour planes, which cannot be acquired."
  "The region could not be read or written."
  "The file is a tiled TIFF, which cannot be acquired."
  "The file is not a TIFF, Scitex CT or native file."
  "This document was not acquired as a region of a file: it carries no single source tag."
  "The document's size differs from the region it came from (^0 x ^1 pixels)."
  "The file is greyscale and the document is not."
  "The file has ^0 channels, and the document does not."
  "The TIFF file's layout (separate planes, tiles or fill order) cannot be written."
  "The file's size changed since the region was acquired (it was ^0 x ^1 pixels)."
  "The file is RGB and the document is not."
  "The file is CMYK and the document is not."
  "The file is Lab and the document is not."
  "The file has ^0 bits per channel; only 8 can be written."
  "The file is a compressed TIFF, which cannot be written in place."
  "The file's colour mode cannot be written."
  "Neither the document's colour mode nor the file's can be written."
  "The file's volume or folder is locked."
  "The file's volume or folder is locked: the region can be acquired, but not written back later."
  "The file is locked."
  "The chosen file cannot be used for this document."
  "Another program changed the file's length while the region was being written: writing stopped there. The rows written before stay; the rest of the file is as it was."
end

# Drawing a selection: a cross hair.
resource 'CURS' 16000
  data
    "................"
    ".......#........"
    ".......#........"
    ".......#........"
    ".......#........"
    ".......#........"
    "................"
    ".#####...#####.."
    "................"
    ".......#........"
    ".......#........"
    ".......#........"
    ".......#........"
    ".......#........"
    "................"
    "................"
  hotspot 7 7
end
# Moving it: four arrows.
resource 'CURS' 16001
  data
    ".......#........"
    "......###......."
    ".....#####......"
    ".......#........"
    "..#....#....#..."
    ".##....#....##.."
    "###############."
    ".##....#....##.."
    "..#....#....#..."
    ".......#........"
    ".....#####......"
    "......###......."
    ".......#........"
    "................"
    "................"
    "................"
  hotspot 6 7
end

# The preview's ground until the file's rows arrive: a fine grey check.
resource 'ppat' 16000
  int16 0
  zeros 18
  hex "AA55AA55AA55AA55"
end

# Text styles: font name, size, face. The dialog's own font and size, so
# the information draws with the glyphs its items already use.
resource 'STYL' 16000
  pstring "System"
  int16 12 0
end
resource 'STYL' 16001
  pstring "System"
  int16 12 0
end
resource 'STYL' 16002
  pstring "System"
  int16 12 0
end

# The preferences file: name (32 bytes), creator, type, script.
resource 'FILE' 16000
  pstring "Region Edit Prefs"
  align 32
  ostype 'RgEd' 'pref'
  int16 0
end

# The icon family of the file information.
resource 'ICN#' 16000
  hex "00000000000000000FFFFFF00800001008000010080000100800001008000010"
  hex "0800001008555410080002100840001008000210084000100800021008400010"
  hex "08000210084000100800021008400010082AAA10080000100800001008000010"
  hex "08000010080000100800001008000010080000100FFFFFF00000000000000000"
  hex "00000000000000000FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF0"
  hex "0FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF0"
  hex "0FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF0"
  hex "0FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF00FFFFFF00000000000000000"
end
