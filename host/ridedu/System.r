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

# Standard get-file dialog: only its bounds are read by modules that place
# their own file dialogs where the system's would be.
resource 'DLOG' -4000 "Open"
  bounds 0 0 200 348
  items -4000
  procid 1
  visible false
end
resource 'DITL' -4000
  button 1 rect 138 256 156 336 "Open"
  button 2 rect 163 256 181 336 "Cancel"
end

# Standard put-file dialog.
resource 'DLOG' -3999 "Save"
  bounds 0 0 188 344
  items -3999
  procid 1
  visible false
end
resource 'DITL' -3999
  button 1 rect 161 252 179 332 "Save"
  button 2 rect 130 252 148 332 "Cancel"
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
