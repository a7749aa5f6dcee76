# Crystallize's dialogs.

# About box.
resource 'DLOG' 16000 "About Crystallize"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Crystallize" disabled
  static 3 rect 36 16 88 328 "Turns the selection into flat-coloured polygonal cells, each painted with the colour under a point scattered in it." disabled
end

# The settings dialog: cell size field, quadratic slider and a live preview
# of the middle of the selection at full size.
resource 'DLOG' 16001 "Crystallize"
  bounds 0 0 232 420
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 196 332 216 400 "OK"
  button 2 rect 196 252 216 320 "Cancel"
  user 3 rect 192 328 220 404 disabled
  edit 4 rect 40 320 56 360 "10"
  user 5 rect 72 240 92 400
  static 6 rect 40 240 56 314 "Cell Size:" disabled
  user 7 rect 16 16 216 216 disabled
  static 8 rect 40 366 56 416 "pixels" disabled
end
