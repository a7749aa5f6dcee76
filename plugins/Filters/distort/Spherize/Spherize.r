# Spherize's dialogs.

# About box.
resource 'DLOG' 16000 "About Spherize"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Spherize" disabled
  static 3 rect 36 16 88 328 "Wraps the selection around a sphere, or around a cylinder when only one direction is chosen." disabled
end

# The settings dialog: amount field, linear slider, mode buttons, diagram
# and live preview.
resource 'DLOG' 16101 "Spherize"
  bounds 0 0 316 436
  items 16101
  procid 5
  visible false
end
resource 'DITL' 16101
  button 1 rect 280 356 300 420 "OK"
  button 2 rect 280 276 300 340 "Cancel"
  user 3 rect 276 352 304 424 disabled
  edit 4 rect 204 310 220 350 "100"
  static 5 rect 204 236 220 304 "Amount:" disabled
  static 6 rect 204 356 220 380 "%" disabled
  user 7 rect 164 240 184 388
  user 8 rect 16 250 144 378 disabled
  user 9 rect 16 16 216 216 disabled
  radio 10 rect 232 16 250 140 "Normal"
  radio 11 rect 252 16 270 140 "Horizontal only"
  radio 12 rect 272 16 290 140 "Vertical only"
end
