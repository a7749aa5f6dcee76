# Tiles' dialogs.

# About box.
resource 'DLOG' 16000 "About Tiles"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Tiles" disabled
  static 3 rect 36 16 88 328 "Breaks the selection into square tiles, each shifted a little at random, over a ground of a colour or of the image." disabled
end

# The settings: how many tiles along the shorter side, how far a tile may
# move, and what fills the space between the tiles.
resource 'DLOG' 16001 "Tiles"
  bounds 0 0 224 320
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 188 236 208 304 "OK"
  button 2 rect 188 152 208 220 "Cancel"
  user 3 rect 184 232 212 308 disabled
  static 4 rect 16 16 32 160 "Number of tiles:" disabled
  static 5 rect 44 16 60 160 "Maximum offset:" disabled
  static 6 rect 44 212 60 236 "%" disabled
  static 7 rect 76 16 92 304 "Fill empty area with:" disabled
  edit 8 rect 16 168 32 204 "10"
  edit 9 rect 44 168 60 204 "10"
  radio 10 rect 100 32 116 304 "Background colour"
  radio 11 rect 120 32 136 304 "Foreground colour"
  radio 12 rect 140 32 156 304 "Inverse image"
  radio 13 rect 160 32 176 304 "Unaltered image"
end
