# The host's system resources: what modules take from the system file
# (the watch cursor, the bounds of the standard file dialogs) and the host
# routines' own dialogs and alerts.

resource 'CURS' 4 "Watch"
  data
    "..##########...."
    "..##########...."
    "..##########...."
    ".############..."
    "##....#.....##.."
    "#.....#......#.."
    "#.....#......##."
    "#.....####...##."
    "#............#.."
    "#............#.."
    "##..........##.."
    ".############..."
    "..##########...."
    "..##########...."
    "..##########...."
    "................"
  mask
    "..##########...."
    "..##########...."
    "..##########...."
    ".############..."
    "##############.."
    "##############.."
    "###############."
    "###############."
    "##############.."
    "##############.."
    "##############.."
    ".############..."
    "..##########...."
    "..##########...."
    "..##########...."
    "................"
  hotspot 8 7
end

# Standard File. Both dialogs number their items alike, and a module's
# custom dialog (CustomGetFile, CustomPutFile) repeats these items at the
# same numbers, so that its own items follow them: a get dialog's first
# custom item is 10, a put dialog's 13. Item 9, the divider, is only drawn:
# a custom put dialog may put an item of its own there.
#
#   1 Open / Save button       7 file list (user item)
#   2 Cancel button            8 folder pop-up menu (control 'CNTL' -4000)
#   3 list scroll bar          9 divider line (user item, disabled)
#     (control 'CNTL' -3998)  10 name field (put)
#   4 folder path line        11 prompt (put)
#   5 Up (parent folder)      12 New Folder button (put)
#   6 Home (default folder)
#
# Modules that place their own file dialogs where the system's would be
# read these bounds.
resource 'DLOG' -4000 "Open"
  bounds 0 0 236 360
  items -4000
  procid 5
  visible false
  title "Open"
end
resource 'DITL' -4000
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

resource 'DLOG' -3999 "Save"
  bounds 0 0 268 360
  items -3999
  procid 5
  visible false
  title "Save"
end
resource 'DITL' -3999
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
end

# The folder pop-up: its menu is filled with the open folder and the
# folders above it each time a file dialog shows a folder.
resource 'CNTL' -4000
  bounds 8 20 28 240
  procid 1008
  min -4000
end
resource 'MENU' -4000
  item "Folder"
end

# The file list's scroll bar.
resource 'CNTL' -3998
  bounds 58 223 206 239
  procid 16
end

# Asked before a put-file dialog replaces a file: ^0 is its name.
resource 'ALRT' -3998
  bounds 0 0 110 360
  items -3998
  stages 0x5555
  position 0x300A
end
resource 'DITL' -3998
  button 1 rect 78 268 98 348 "Replace"
  button 2 rect 78 176 98 256 "Cancel"
  static 3 rect 10 62 66 350 "A file named \xD2^0\xD3 is already there. Replace it?"
end

# The name of a new folder (the put-file dialog's New Folder button).
resource 'DLOG' -3997 "New Folder"
  bounds 0 0 110 300
  items -3997
  procid 5
  visible false
  title "New Folder"
  position 0x300A
end
resource 'DITL' -3997
  button 1 rect 78 208 98 288 "Create"
  button 2 rect 78 116 98 196 "Cancel"
  edit   3 rect 40 23 56 285 "untitled folder"
  static 4 rect 10 20 28 288 "Name of the new folder:" disabled
end

# The colour picker (GetColor): the prompt, red, green and blue from 0 to
# 255 in items 3 to 5, and a swatch of the new colour above the original.
resource 'DLOG' -3996 "Color"
  bounds 0 0 180 320
  items -3996
  procid 5
  visible false
  title "Color"
end
resource 'DITL' -3996
  button  1 rect 148 228 168 308 "OK"
  button  2 rect 148 136 168 216 "Cancel"
  edit    3 rect 48 76 64 112 ""
  edit    4 rect 76 76 92 112 ""
  edit    5 rect 104 76 120 112 ""
  static  6 rect 10 12 30 308 "" disabled
  static  7 rect 48 12 64 70 "Red:" disabled
  static  8 rect 76 12 92 70 "Green:" disabled
  static  9 rect 104 12 120 70 "Blue:" disabled
  user   10 rect 48 200 128 300 disabled
  static 11 rect 48 136 64 196 "New" disabled
  static 12 rect 110 136 126 196 "Original" disabled
end

# The standard cursors the Toolbox numbers 1 to 3 (4, the watch, is above).
resource 'CURS' 1 "I-Beam"
  data
    "....##.##......."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "....##.##......."
    "................"
  hotspot 7 6
end

resource 'CURS' 2 "Cross"
  data
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "#############..."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "......#........."
    "................"
    "................"
    "................"
  hotspot 6 6
end

resource 'CURS' 3 "Plus"
  data
    "................"
    ".....###........"
    ".....#.#........"
    ".....#.#........"
    ".....#.#........"
    "######.######..."
    "#...........#..."
    "######.######..."
    ".....#.#........"
    ".....#.#........"
    ".....#.#........"
    ".....###........"
    "................"
    "................"
    "................"
    "................"
  mask
    "................"
    ".....###........"
    ".....###........"
    ".....###........"
    ".....###........"
    "#############..."
    "#############..."
    "#############..."
    ".....###........"
    ".....###........"
    ".....###........"
    ".....###........"
    "................"
    "................"
    "................"
    "................"
  hotspot 6 6
end

# The icons alerts show: stop, note and caution (32 x 32, one bit).
resource 'ICON' 0 "Stop"
    hex "00000000 007FFE00 00FFFF00 01FFFF80"
    hex "03FFFFC0 07FFFFE0 0FFFFFF0 1FFFFFF8"
    hex "3FFFFFFC 7FFFFFFE 7FFFFFFE 7FFFFFFE"
    hex "7FFFFFFE 7E00007E 7E00007E 7E00007E"
    hex "7E00007E 7E00007E 7E00007E 7FFFFFFE"
    hex "7FFFFFFE 7FFFFFFE 7FFFFFFE 3FFFFFFC"
    hex "1FFFFFF8 0FFFFFF0 07FFFFE0 03FFFFC0"
    hex "01FFFF80 00FFFF00 007FFE00 00000000"
end
resource 'ICON' 1 "Note"
    hex "00000000 00000000 0FFFFFF0 08000010"
    hex "08000010 08000010 08000010 0803C010"
    hex "0803C010 0803C010 08000010 08000010"
    hex "0803C010 0803C010 0803C010 0803C010"
    hex "0803C010 0803C010 0803C010 0803C010"
    hex "0803C010 0803C010 0803C010 0803C010"
    hex "080FF010 08000010 08000010 08000010"
    hex "08000010 0FFFFFF0 00000000 00000000"
end
resource 'ICON' 2 "Caution"
    hex "00000000 0001C000 00018000 0003C000"
    hex "0003C000 00066000 00066000 000C3000"
    hex "000C3000 00181800 001BD800 0033CC00"
    hex "0033CC00 0063C600 0063C600 00C3C300"
    hex "00C3C300 0183C180 0183C180 0303C0C0"
    hex "0303C0C0 0603C060 06000060 0C000030"
    hex "0C03C030 1803C018 1803C018 3003C00C"
    hex "3000000C 60000006 FFFFFFFE 00000000"
end

# The host's message alert: what the host routines tell the user while a
# dialog is open (a value out of range, a missing service). ^0 is the text.
resource 'ALRT' -3000
  bounds 0 0 120 380
  items -3000
  stages 0x5555
  position 0x300A
end
resource 'DITL' -3000
  button 1 rect 88 290 108 368 "OK"
  static 2 rect 10 62 80 370 "^0"
end
