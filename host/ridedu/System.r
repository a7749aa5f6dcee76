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
