# pathexport: about box, the file's fixed texts, the put dialog with its
# path menu, and the alerts.

resource 'DLOG' 17000 "About Paths Export"
  bounds 0 0 130 340
  items 17000
  procid 1
  visible false
end
resource 'DITL' 17000
  button 1 rect 96 256 116 326 "OK"
  static 2 rect 12 16 30 326 "Paths to Vectorforge" disabled
  static 3 rect 36 16 88 326 "Writes the document's paths as a Vectorforge drawing whose box is the image's size in points, so the paths lie exactly over the placed image." disabled
end

# 1 put prompt, 2 suffix of the default name, 3 and 4 around the file's
# name in the title line, 5 to 7 the starts of the box lines.
resource 'STR#' 17000
  "Export paths to file:"
  ".vf"
  "%%Title: ("
  ")"
  "%%BoundingBox: "
  "%%HiResBoundingBox: "
  "%VF3_Cropmarks: "
end

# The first lines. The procset comment is what a reader recognises the
# file by: a Vectorforge file of format version 3, whose setup runs from
# %%BeginSetup to %%EndSetup.
resource 'STR#' 17001
  "%!PS-Zelto-3.0"
  "%%Creator: Lumograph Paths Export"
  "%%DocumentProcSets: Lumograph_Paths 1.0 0"
  "%%+ procset Zelto_Vectorforge_VF3 1.0 0"
end

# After the title, before the box lines.
resource 'STR#' 17002
  "%%DocumentFonts:"
  "%%ColorUsage: Black&White"
end

# The end of the header and an empty setup; the paths follow.
resource 'STR#' 17003
  "%%EndComments"
  "%%EndProlog"
  "%%BeginSetup"
  "%%EndSetup"
end

resource 'STR#' 17010
  "%%Trailer"
  "%%EOF"
end

# What to write: no paths, all paths, or one (the paths are appended).
resource 'MENU' 17005
  item "No Paths"
  item "-"
  item "All Paths"
  item "-"
end
resource 'CNTL' 17005
  bounds 266 80 286 340
  procid 1008
  min 17005
end

# The put dialog: the standard items, then the path pop-up (13) and its
# label (14).
resource 'DLOG' 17005 "Export Paths"
  bounds 0 0 298 360
  items 17005
  procid 5
  visible false
  title "Export Paths"
end
resource 'DITL' 17005
  button  1 rect 208 256 228 340 "Save"
  button  2 rect 236 256 256 340 "Cancel"
  control 3 rect 58 223 174 239 id -3998
  static  4 rect 34 20 50 340 "" disabled
  button  5 rect 58 256 78 340 "Up"
  button  6 rect 86 256 106 340 "Home"
  user    7 rect 58 20 174 224
  control 8 rect 8 20 28 240 id -4000
  user    9 rect 150 256 151 340 disabled
  edit   10 rect 208 23 224 221 ""
  static 11 rect 182 20 198 240 "Save as:" disabled
  button 12 rect 114 256 134 340 "New Folder"
  control 13 rect 266 80 286 340 id 17005
  static 14 rect 268 20 284 78 "Write:" disabled
end

resource 'ALRT' 17002
  bounds 0 0 120 380
  items 17002
  stages 0x5555
end
resource 'DITL' 17002
  button 1 rect 88 296 108 364 "OK"
  static 2 rect 12 64 76 364 "The image is too large for a drawing: at its resolution a side measures more than 32767 points, or the resolution is not a positive number." disabled
  icon 3 rect 12 20 44 52 id 0 disabled
end

resource 'ALRT' 17003
  bounds 0 0 120 380
  items 17003
  stages 0x5555
end
resource 'DITL' 17003
  button 1 rect 88 296 108 364 "OK"
  static 2 rect 12 64 76 364 "A point of the path lies 32768 points or more from the image's corner, out of a drawing's range. Nothing was written." disabled
  icon 3 rect 12 20 44 52 id 0 disabled
end

resource 'ALRT' 17004
  bounds 0 0 120 380
  items 17004
  stages 0x5555
end
resource 'DITL' 17004
  button 1 rect 88 296 108 364 "OK"
  static 2 rect 12 64 76 364 "The path data is damaged: its records do not make whole subpaths. Nothing was written." disabled
  icon 3 rect 12 20 44 52 id 0 disabled
end
