# Pinch's dialogs.

# About box.
resource 'DLOG' 16000 "About Pinch"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Pinch" disabled
  static 3 rect 36 16 88 328 "Squeezes the selection towards its centre, or pushes it outwards, most at the centre and not at all at the edge of the circle." disabled
end

# The settings dialog: amount field, linear slider, diagram and live preview.
resource 'DLOG' 16051 "Pinch"
  bounds 0 0 284 436
  items 16051
  procid 5
  visible false
end
resource 'DITL' 16051
  button 1 rect 248 356 268 420 "OK"
  button 2 rect 248 276 268 340 "Cancel"
  user 3 rect 244 352 272 424 disabled
  edit 4 rect 204 310 220 350 "50"
  static 5 rect 204 236 220 304 "Amount:" disabled
  static 6 rect 204 356 220 380 "%" disabled
  user 7 rect 164 240 184 388
  user 8 rect 16 250 144 378 disabled
  user 9 rect 16 16 216 216 disabled
end
