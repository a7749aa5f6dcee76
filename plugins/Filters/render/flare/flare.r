# The flare module's dialogs.

# About box.
resource 'DLOG' 16000 "About Lens Flare"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Lens Flare" disabled
  static 3 rect 36 16 88 328 "Paints the flare of a camera lens pointed at a bright light onto an RGB image: a hot spot, streaks, and rings along the line through the centre." disabled
end

# The settings dialog: live preview (click, drag or the arrow keys place
# the centre; option-click asks for exact numbers), brightness field and
# slider, and the four lenses.
resource 'DLOG' 16001 "Lens Flare"
  bounds 0 0 300 472
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 16 376 36 456 "OK"
  button 2 rect 48 376 68 456 "Cancel"
  user 3 rect 12 372 40 460 disabled
  user 4 rect 16 16 216 316
  static 5 rect 232 16 248 96 "Brightness:" disabled
  static 6 rect 232 142 248 160 "%" disabled
  edit 7 rect 232 100 248 138 "100"
  static 8 rect 92 332 108 460 "Lens Type:" disabled
  user 9 rect 230 168 250 320
  static 10 rect 258 16 292 460 "Click or drag in the preview, or use the arrow keys; option-click for exact numbers." disabled
  radio 11 rect 114 340 130 460 "Zoom"
  radio 12 rect 134 340 150 460 "Panorama"
  radio 13 rect 154 340 170 460 "Prime 35"
  radio 14 rect 174 340 190 460 "Prime 105"
end

# The precise position: the flare centre in image pixels.
resource 'DLOG' 16100 "Flare Centre"
  bounds 0 0 132 300
  items 16100
  procid 5
  visible false
end
resource 'DITL' 16100
  button 1 rect 96 212 116 284 "OK"
  button 2 rect 96 128 116 196 "Cancel"
  user 3 rect 92 208 120 288 disabled
  static 4 rect 12 16 28 284 "Flare centre, in pixels:" disabled
  edit 5 rect 40 44 56 124 "0.00"
  edit 6 rect 66 44 82 124 "0.00"
  static 7 rect 40 16 56 40 "X:" disabled
  static 8 rect 66 16 82 40 "Y:" disabled
end
