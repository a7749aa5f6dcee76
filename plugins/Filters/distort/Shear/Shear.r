# Shear's dialogs.

# About box.
resource 'DLOG' 16000 "About Shear"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Shear" disabled
  static 3 rect 36 16 88 328 "Shifts each row of the selection sideways along a curve drawn through up to 50 points." disabled
end

# A 51st point is refused.
resource 'ALRT' 16009
  bounds 0 0 110 340
  items 16009
  stages 0x5555
end
resource 'DITL' 16009
  button 1 rect 76 256 96 324 "OK"
  static 2 rect 10 70 66 324 "The curve has 50 points, as many as it can hold. Drag a point out of the box to make room." disabled
  icon 3 rect 10 20 42 52 id 0 disabled
end

# The editor: the preview (item 9, 128 rows at most), the 128 x 128 curve
# box (item 7), what fills the areas pushed off an edge, and reset.
resource 'DLOG' 16351 "Shear"
  bounds 0 0 232 372
  items 16351
  procid 5
  visible false
end
resource 'DITL' 16351
  button 1 rect 196 292 216 356 "OK"
  button 2 rect 168 292 188 356 "Cancel"
  user 3 rect 192 288 220 360 disabled
  static 4 rect 160 16 176 160 "Undefined Areas:" disabled
  radio 5 rect 180 16 196 160 "Wrap Around"
  radio 6 rect 200 16 216 160 "Repeat Edge Pixels"
  user 7 rect 16 212 144 340
  button 8 rect 168 200 188 276 "Defaults"
  user 9 rect 16 16 144 176 disabled
end
