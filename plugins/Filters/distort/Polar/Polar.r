# Polar's dialogs.

# About box.
resource 'DLOG' 16000 "About Polar Coordinates"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Polar Coordinates" disabled
  static 3 rect 36 16 88 328 "Bends the selection into a disc, rows into circles and columns into angles, or unrolls a disc into a rectangle." disabled
end

# The settings dialog: the two conversions and the live preview.
resource 'DLOG' 16401 "Polar Coordinates"
  bounds 0 0 232 412
  items 16401
  procid 5
  visible false
end
resource 'DITL' 16401
  button 1 rect 196 332 216 396 "OK"
  button 2 rect 196 252 216 316 "Cancel"
  user 3 rect 192 328 220 400 disabled
  radio 4 rect 40 232 58 400 "Rectangular to Polar"
  radio 5 rect 62 232 80 400 "Polar to Rectangular"
  static 6 rect 16 232 34 400 "Convert:" disabled
  user 7 rect 16 16 216 216 disabled
end
