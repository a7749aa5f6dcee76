# Ripple's dialogs; its displacement maps are in RippleMaps.r.
import "RippleMaps.r"

# About box.
resource 'DLOG' 16000 "About Ripple"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Ripple" disabled
  static 3 rect 36 16 88 328 "Moves every pixel a little, as if the selection were seen through rippled water." disabled
end

# The settings dialog: amount field and quadratic slider, the size of the
# ripples and the live preview.
resource 'DLOG' 16151 "Ripple"
  bounds 0 0 284 436
  items 16151
  procid 5
  visible false
end
resource 'DITL' 16151
  button 1 rect 248 356 268 420 "OK"
  button 2 rect 248 276 268 340 "Cancel"
  user 3 rect 244 352 272 424 disabled
  edit 4 rect 30 310 46 350 "100"
  static 5 rect 30 236 46 304 "Amount:" disabled
  radio 6 rect 124 250 140 400 "Small"
  radio 7 rect 144 250 160 400 "Medium"
  radio 8 rect 164 250 180 400 "Large"
  user 9 rect 64 240 84 388
  user 10 rect 16 16 216 216 disabled
  static 11 rect 104 236 120 304 "Size:" disabled
end
