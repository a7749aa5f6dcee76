# gifexport: about box, strings, the load-error alert and the built-in
# palette.

resource 'DLOG' 16010 "About GIF89a Export"
  bounds 0 0 130 340
  items 16010
  procid 1
  visible false
end
resource 'DITL' 16010
  button 1 rect 96 256 116 326 "OK"
  static 2 rect 12 16 30 326 "GIF89a Export" disabled
  static 3 rect 36 16 88 326 "Writes indexed and RGB images as GIF89a files with exact, adaptive or loaded palettes, error diffusion, a transparent colour and interlacing." disabled
end

# Colour-count texts put into the count field when exact colours are
# impossible: 6 with transparency, 7 without.
resource 'STR#' 16000
  "" "" "" "" ""
  "255"
  "256"
end

# Cancel button titles: 5 normal, 6 while Option is held.
resource 'STR#' 16001
  "" "" "" ""
  "Cancel"
  "Reset"
end

# 2 suffix of the default output name, 3 put-file prompt, 4 colour-picker
# prompt, 5 and 6 colour-table load errors.
resource 'STR#' 16002
  "GIF89a Export"
  ".gif"
  "Export GIF89a file as:"
  "Choose the transparency colour:"
  "The colour table could not be loaded: the file is damaged, too short or not a colour table."
  "The swatch file could not be loaded: its colours are not RGB."
end

resource 'ALRT' 2001
  bounds 0 0 120 360
  items 2001
  stages 0x5555
end
resource 'DITL' 2001
  button 1 rect 88 276 108 344 "OK"
  static 2 rect 12 64 76 344 "^0" disabled
end

# The built-in palette: 256 red, 256 green, then 256 blue components (the
# 216 colours of a six-level cube, then a ramp of 40 greys).
resource 'PLUT' 3
  hex "0000000000000000000000000000000000000000000000000000000000000000"
  hex "0000000033333333333333333333333333333333333333333333333333333333"
  hex "3333333333333333666666666666666666666666666666666666666666666666"
  hex "6666666666666666666666669999999999999999999999999999999999999999"
  hex "99999999999999999999999999999999CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"
  hex "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCFFFFFFFFFFFFFFFFFFFFFFFF"
  hex "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF060C13191F252C32"
  hex "383E444B51575D646A70767C83898F959BA2A8AEB4BBC1C7CDD3DAE0E6ECF3F9"
  hex "000000000000333333333333666666666666999999999999CCCCCCCCCCCCFFFF"
  hex "FFFFFFFF000000000000333333333333666666666666999999999999CCCCCCCC"
  hex "CCCCFFFFFFFFFFFF000000000000333333333333666666666666999999999999"
  hex "CCCCCCCCCCCCFFFFFFFFFFFF0000000000003333333333336666666666669999"
  hex "99999999CCCCCCCCCCCCFFFFFFFFFFFF00000000000033333333333366666666"
  hex "6666999999999999CCCCCCCCCCCCFFFFFFFFFFFF000000000000333333333333"
  hex "666666666666999999999999CCCCCCCCCCCCFFFFFFFFFFFF060C13191F252C32"
  hex "383E444B51575D646A70767C83898F959BA2A8AEB4BBC1C7CDD3DAE0E6ECF3F9"
  hex "00336699CCFF00336699CCFF00336699CCFF00336699CCFF00336699CCFF0033"
  hex "6699CCFF00336699CCFF00336699CCFF00336699CCFF00336699CCFF00336699"
  hex "CCFF00336699CCFF00336699CCFF00336699CCFF00336699CCFF00336699CCFF"
  hex "00336699CCFF00336699CCFF00336699CCFF00336699CCFF00336699CCFF0033"
  hex "6699CCFF00336699CCFF00336699CCFF00336699CCFF00336699CCFF00336699"
  hex "CCFF00336699CCFF00336699CCFF00336699CCFF00336699CCFF00336699CCFF"
  hex "00336699CCFF00336699CCFF00336699CCFF00336699CCFF060C13191F252C32"
  hex "383E444B51575D646A70767C83898F959BA2A8AEB4BBC1C7CDD3DAE0E6ECF3F9"
end

# The indexed export dialog: the image view (3) with its zoom text (4), the
# palette grid (5), the tool buttons (9 hand, 10 zoom, 11 eyedropper) in
# their frame (14), the transparency colour box (12) in its frame (15) and
# the alpha-channel pop-up (16). Items 3, 5, 9-12, 14 and 15 are drawn by
# the module.
resource 'DLOG' 16001 "GIF89a Export"
  bounds 0 0 440 556
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 408 468 428 544 "OK"
  button 2 rect 378 468 398 544 "Cancel"
  user 3 rect 12 12 312 412
  static 4 rect 316 12 332 200 "Zoom ^0:^1" disabled
  user 5 rect 340 12 428 364
  check 6 rect 128 424 144 556 "Interlaced"
  check 7 rect 148 424 164 556 "Include Comment"
  static 8 rect 176 424 192 548 "Transparency from:" disabled
  user 9 rect 36 432 60 456
  user 10 rect 36 462 60 486
  user 11 rect 36 492 60 516
  user 12 rect 80 508 100 540
  static 13 rect 82 432 98 504 "Colour:" disabled
  user 14 rect 30 424 66 548 disabled
  user 15 rect 72 424 108 548 disabled
  control 16 rect 196 424 216 548 id 16001
  static 17 rect 12 424 28 548 "Tools" disabled
end
resource 'CNTL' 16001
  bounds 196 424 216 548
  procid 1008
  min 16001
end
resource 'MENU' 16001
  item "Marked Colours"
end

# The RGB export dialog: palette kind (10), colour count field (13) and
# its presets (14), transparency colour box (4), interlace (15), comment
# (16), the preview (17) and the remap of a loaded palette (18).
resource 'DLOG' 16000 "GIF89a Export"
  bounds 0 0 236 400
  items 16000
  procid 5
  visible false
end
resource 'DITL' 16000
  button 1 rect 16 312 36 388 "OK"
  button 2 rect 46 312 66 388 "Cancel"
  button 3 rect 76 312 96 388 "Load…"
  user 4 rect 140 186 160 226
  static 5 rect 142 20 158 180 "Transparency colour:"
  static 6 rect 20 20 36 80 "Palette:" disabled
  user 7 rect 120 10 222 296 disabled
  static 8 rect 112 20 128 80 "Options" disabled
  static 9 rect 0 0 0 0 "" disabled
  control 10 rect 18 84 38 296 id 16000
  static 11 rect 50 20 66 80 "Colours:"
  static 12 rect 0 0 0 0 "" disabled
  edit 13 rect 50 88 66 128 "256"
  control 14 rect 48 136 68 200 id 16003
  check 15 rect 168 20 184 200 "Interlaced"
  check 16 rect 188 20 204 200 "Include Comment"
  button 17 rect 126 312 146 388 "Preview…"
  check 18 rect 76 20 92 296 "Fit Loaded Palette to Image"
end
resource 'CNTL' 16000
  bounds 18 84 38 296
  procid 1008
  min 16000
end
resource 'MENU' 16000
  item "Exact"
  item "Adaptive"
  item "System"
end
resource 'CNTL' 16003
  bounds 48 136 68 200
  procid 1008
  min 16003
end
resource 'MENU' 16003
  item "8"
  item "16"
  item "32"
  item "64"
  item "128"
  item "255"
  item "256"
end
# The item colour table of the RGB dialog (its second long word is set
# by the module when the document has no transparency).
resource 'ictb' 16000
  int32 0 0 0 0
end

# The preview: the view (2) with its zoom text (3), the palette (4), the
# hand (6) and zoom (7) buttons in their frame (8).
resource 'DLOG' 16002 "GIF89a Preview"
  bounds 0 0 440 500
  items 16002
  procid 5
  visible false
end
resource 'DITL' 16002
  button 1 rect 408 412 428 488 "Done"
  user 2 rect 12 12 312 412
  static 3 rect 316 12 332 200 "Zoom ^0:^1" disabled
  user 4 rect 340 12 428 364
  static 5 rect 12 424 28 488 "Tools" disabled
  user 6 rect 36 428 60 452
  user 7 rect 36 458 60 482
  user 8 rect 30 422 66 488 disabled
end

# Tool cursors: 2000 eyedropper, 2001 hand, 2002 zoom in, 2003 zoom out,
# 2004 eyedropper that adds, 2005 eyedropper that removes.
resource 'CURS' 2000
  data
    "...........###.."
    "..........#####."
    "..........#####."
    "........#######."
    ".........#####.."
    "........#.###..."
    ".......#...#...."
    "......#...#....."
    ".....#...#......"
    "....#...#......."
    "...#...#........"
    "..#...#........."
    ".#...#.........."
    ".#..#..........."
    "#.##............"
    "................"
  hotspot 15 0
end
resource 'CURS' 2001
  data
    ".......##......."
    "...##.#..###...."
    "..#..##..#..#..."
    "..#..##..#..#.#."
    "...#..#..#..##.#"
    "...#..#..#..#..#"
    ".##.#.......#..#"
    "#..##..........#"
    "#...#.........#."
    ".#............#."
    "..#...........#."
    "..#..........#.."
    "...#.........#.."
    "....#.......#..."
    ".....#......#..."
    ".....#......#..."
  hotspot 8 8
end
resource 'CURS' 2002
  data
    "....####........"
    "..##....##......"
    ".#........#....."
    ".#...##...#....."
    "#....##....#...."
    "#..######..#...."
    "#..######..#...."
    "#....##....#...."
    ".#...##...#....."
    ".#........#....."
    "..##....###....."
    "....####.###...."
    "..........###..."
    "...........###.."
    "............###."
    ".............#.."
  hotspot 5 5
end
resource 'CURS' 2003
  data
    "....####........"
    "..##....##......"
    ".#........#....."
    ".#........#....."
    "#..........#...."
    "#..######..#...."
    "#..######..#...."
    "#..........#...."
    ".#........#....."
    ".#........#....."
    "..##....###....."
    "....####.###...."
    "..........###..."
    "...........###.."
    "............###."
    ".............#.."
  hotspot 5 5
end
resource 'CURS' 2004
  data
    "...........###.."
    "..........#####."
    "..........#####."
    "........#######."
    ".........#####.."
    "........#.###..."
    ".......#...#...."
    "......#...#....."
    ".....#...#......"
    "....#...#......."
    "...#...#....#..."
    "..#...#.....#..."
    ".#...#....#####."
    ".#..#.......#..."
    "#.##........#..."
    "................"
  hotspot 15 0
end
resource 'CURS' 2005
  data
    "...........###.."
    "..........#####."
    "..........#####."
    "........#######."
    ".........#####.."
    "........#.###..."
    ".......#...#...."
    "......#...#....."
    ".....#...#......"
    "....#...#......."
    "...#...#........"
    "..#...#........."
    ".#...#....#####."
    ".#..#..........."
    "#.##............"
    "................"
  hotspot 15 0
end
