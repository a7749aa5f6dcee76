# Extrude's dialogs: the about box and the settings.

# About box.
resource 'DLOG' 16000 "About Extrude"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Extrude" disabled
  static 3 rect 36 16 88 328 "Cuts the image into square blocks and raises them toward the viewer as blocks or pyramids, higher at random or where the image is brighter." disabled
end

# The settings: the kind of shape, its size and depth, how high each block
# rises, and two options. No preview.
resource 'DLOG' 16001 "Extrude"
  bounds 0 0 220 360
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 184 276 204 344 "OK"
  button 2 rect 184 192 204 260 "Cancel"
  user 3 rect 180 272 208 348 disabled
  static 4 rect 12 16 28 80 "Type:" disabled
  radio 5 rect 12 84 28 180 "Blocks"
  radio 6 rect 32 84 48 180 "Pyramids"
  static 7 rect 60 16 76 80 "Size:" disabled
  edit 8 rect 60 84 76 124 "30"
  static 9 rect 60 132 76 200 "pixels" disabled
  static 10 rect 88 16 104 80 "Depth:" disabled
  edit 11 rect 88 84 104 124 "30"
  radio 12 rect 88 140 104 300 "Random"
  radio 13 rect 108 140 124 300 "Level-based"
  check 14 rect 136 16 152 220 "Solid Front Faces"
  check 15 rect 156 16 172 220 "Mask Incomplete Blocks"
end
