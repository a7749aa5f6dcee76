# Wind's dialogs.

# About box.
resource 'DLOG' 16000 "About Wind"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Wind" disabled
  static 3 rect 36 16 88 328 "Blows horizontal streaks from the bright pixels of each row into their darker neighbours, softly, as hard copies or by staggering pixels." disabled
end

# The settings: method, the four check boxes, direction, and a preview of
# the middle of the selection.
resource 'DLOG' 16001 "Wind"
  bounds 0 0 248 440
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 212 352 232 420 "OK"
  button 2 rect 212 272 232 340 "Cancel"
  user 3 rect 208 348 236 424 disabled
  static 4 rect 16 240 32 424 "Method:" disabled
  static 5 rect 104 240 120 340 "Options:" disabled
  static 6 rect 16 16 32 216 "Preview" disabled
  static 7 rect 104 352 120 424 "Direction:" disabled
  radio 8 rect 36 252 52 424 "Wind"
  radio 9 rect 56 252 72 424 "Blast"
  radio 10 rect 76 252 92 424 "Stagger"
  check 11 rect 124 252 140 340 "All"
  check 12 rect 144 252 160 340 "Option 1"
  check 13 rect 164 252 180 340 "Option 2"
  check 14 rect 184 252 200 340 "Option 3"
  radio 15 rect 124 360 140 424 "Left"
  radio 16 rect 144 360 160 424 "Right"
  user 17 rect 36 16 236 216 disabled
end
