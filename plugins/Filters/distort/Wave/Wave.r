# Wave's dialogs.

# About box.
resource 'DLOG' 16000 "About Wave"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Wave" disabled
  static 3 rect 36 16 88 328 "Moves columns up and down and rows left and right by the sum of several waves drawn at random." disabled
end

# The settings dialog: generators, wavelength and amplitude ranges, scales,
# wave type, what fills the areas pushed off an edge, a new random seed and
# the live preview (a click on it also draws a new seed).
resource 'DLOG' 16201 "Wave"
  bounds 0 0 328 620
  items 16201
  procid 5
  visible false
end
resource 'DITL' 16201
  button 1 rect 292 540 312 604 "OK"
  button 2 rect 264 540 284 604 "Cancel"
  user 3 rect 288 536 316 608 disabled
  edit 4 rect 16 420 32 460 "5"
  edit 5 rect 82 380 98 420 "10"
  edit 6 rect 82 440 98 480 "120"
  edit 7 rect 128 380 144 420 "5"
  static 8 rect 128 236 144 370 "Amplitude:" disabled
  edit 9 rect 128 440 144 480 "35"
  edit 10 rect 178 340 194 376 "100"
  edit 11 rect 178 450 194 486 "100"
  static 12 rect 16 236 32 414 "Number of Generators:" disabled
  static 13 rect 82 236 98 370 "Wavelength:" disabled
  static 14 rect 62 380 78 420 "Min." disabled
  static 15 rect 62 440 78 480 "Max." disabled
  static 16 rect 178 236 194 290 "Scale:" disabled
  static 17 rect 178 294 194 336 "Horiz." disabled
  static 18 rect 178 402 194 446 "Vert." disabled
  static 19 rect 16 500 32 604 "Type:" disabled
  radio 20 rect 36 500 52 604 "Sine"
  radio 21 rect 56 500 72 604 "Triangle"
  radio 22 rect 76 500 92 604 "Square"
  static 23 rect 232 236 248 400 "Undefined Areas:" disabled
  static 24 rect 178 380 194 394 "%" disabled
  static 25 rect 178 490 194 504 "%" disabled
  radio 26 rect 252 236 268 400 "Wrap Around"
  radio 27 rect 272 236 288 400 "Repeat Edge Pixels"
  user 28 rect 38 236 54 456
  user 29 rect 104 236 120 456
  user 30 rect 150 236 166 456
  user 31 rect 200 330 216 396
  user 32 rect 200 440 216 506
  user 33 rect 16 16 216 216
  button 34 rect 228 16 248 120 "Randomize"
end
