# Displace's dialogs: the about box, the settings, the file dialog in which
# the map is chosen, and the alerts about maps it cannot read.

# About box.
resource 'DLOG' 16000 "About Displace"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Displace" disabled
  static 3 rect 36 16 88 328 "Moves every pixel by an amount read from a displacement map: 128 leaves it in place, darker and lighter values move it one way or the other." disabled
end

# The settings: how far the map moves pixels, how it covers the target and
# what becomes of positions beyond the edges.
resource 'DLOG' 16301 "Displace"
  bounds 0 0 196 340
  items 16301
  procid 5
  visible false
end
resource 'DITL' 16301
  button 1 rect 160 260 180 324 "OK"
  button 2 rect 160 180 180 244 "Cancel"
  user 3 rect 156 256 184 328 disabled
  radio 4 rect 92 24 108 160 "Stretch to fit"
  radio 5 rect 112 24 128 160 "Tile"
  edit 6 rect 16 160 32 200 "10"
  edit 7 rect 44 160 60 200 "10"
  static 8 rect 16 16 32 152 "Horizontal scale:" disabled
  static 9 rect 44 16 60 152 "Vertical scale:" disabled
  static 10 rect 16 208 32 230 "%" disabled
  static 11 rect 44 208 60 230 "%" disabled
  radio 12 rect 92 180 108 324 "Wrap around"
  radio 13 rect 112 180 128 324 "Repeat edge pixels"
  static 14 rect 72 24 88 160 "Displacement map:" disabled
  static 15 rect 72 180 88 324 "Undefined areas:" disabled
end

# The file dialog: the standard items 1 to 9 where the system's get dialog
# has them, with the prompt as item 10 above the list.
resource 'DLOG' 16023 "Choose a displacement map"
  bounds 0 0 256 360
  items 16023
  procid 5
  visible false
  title "Choose a displacement map"
end
resource 'DITL' 16023
  button  1 rect 196 256 216 340 "Open"
  button  2 rect 224 256 244 340 "Cancel"
  control 3 rect 78 223 226 239 id -3998
  static  4 rect 54 20 70 340 "" disabled
  button  5 rect 78 256 98 340 "Up"
  button  6 rect 106 256 126 340 "Home"
  user    7 rect 78 20 226 224
  control 8 rect 28 20 48 240 id -4000
  user    9 rect 138 256 139 340 disabled
  static 10 rect 6 20 24 340 "" disabled
end

resource 'STR#' 128
  "Choose a displacement map:"
end

resource 'ALRT' 16309
  bounds 0 0 110 340
  items 16309
  stages 0x5555
end
resource 'DITL' 16309
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "The displacement map must have 8 bits per channel." disabled
end

resource 'ALRT' 16310
  bounds 0 0 110 340
  items 16310
  stages 0x5555
end
resource 'DITL' 16310
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "This file is not a displacement map that can be read." disabled
end
