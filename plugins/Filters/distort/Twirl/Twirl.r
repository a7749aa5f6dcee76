# Twirl's dialogs.

# About box.
resource 'DLOG' 16000 "About Twirl"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Twirl" disabled
  static 3 rect 36 16 88 328 "Turns the selection about its centre, most at the centre and not at all at the edge of the twirl circle." disabled
end

# The settings dialog: angle field, quadratic slider, twirl diagram and
# live preview.
resource 'DLOG' 16001 "Twirl"
  bounds 0 0 284 436
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 248 356 268 420 "OK"
  button 2 rect 248 276 268 340 "Cancel"
  user 3 rect 244 352 272 424 disabled
  edit 4 rect 204 310 220 350 "50"
  static 5 rect 204 236 220 304 "Angle:" disabled
  user 6 rect 16 250 145 379 disabled
  user 7 rect 164 240 184 388
  user 8 rect 16 16 216 216 disabled
  static 9 rect 204 356 220 420 "degrees" disabled
end
