# ZigZag's dialogs.

# About box.
resource 'DLOG' 16000 "About ZigZag"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "ZigZag" disabled
  static 3 rect 36 16 88 328 "Ripples the selection in rings about its centre, strongest near the centre and gone at the edge of the circle." disabled
end

# The settings dialog: amount and ridges with their sliders, the style, the
# profile diagram and the live preview.
resource 'DLOG' 16251 "ZigZag"
  bounds 0 0 284 580
  items 16251
  procid 5
  visible false
end
resource 'DITL' 16251
  button 1 rect 248 500 268 564 "OK"
  button 2 rect 248 420 268 484 "Cancel"
  user 3 rect 244 496 272 568 disabled
  edit 4 rect 108 304 124 344 "10"
  user 5 rect 16 16 216 216 disabled
  static 6 rect 108 236 124 300 "Amount:" disabled
  edit 7 rect 156 304 172 344 "5"
  static 8 rect 156 236 172 300 "Ridges:" disabled
  radio 9 rect 36 404 52 570 "Around Centre"
  radio 10 rect 56 404 72 570 "Out From Centre"
  radio 11 rect 76 404 92 570 "Pond Ripples"
  user 12 rect 176 240 196 388
  user 13 rect 16 250 96 378 disabled
  user 14 rect 128 240 148 388
  static 15 rect 16 404 32 470 "Style:" disabled
end
