# spinblur's dialogs.

# About box.
resource 'DLOG' 16000 "About Radial Blur"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Radial Blur" disabled
  static 3 rect 36 16 88 328 "Blurs the selection along circles about a centre (spin) or along lines through it (zoom)." disabled
end

# The settings dialog: amount field and slider, blur method and quality
# buttons, and the diagram whose centre can be dragged.
resource 'DLOG' 16001 "Radial Blur"
  bounds 0 0 268 346
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 232 262 252 330 "OK"
  button 2 rect 232 180 252 248 "Cancel"
  user 3 rect 228 258 256 334 disabled
  radio 4 rect 94 24 112 120 "Spin"
  radio 5 rect 114 24 132 120 "Zoom"
  edit 6 rect 16 84 32 124 "10"
  radio 7 rect 162 24 180 120 "Draft"
  static 8 rect 16 16 32 78 "Amount:" disabled
  static 9 rect 72 16 88 140 "Blur Method:" disabled
  static 10 rect 140 16 156 140 "Quality:" disabled
  radio 11 rect 182 24 200 120 "Good"
  radio 12 rect 202 24 220 120 "Best"
  user 13 rect 40 194 168 322
  static 14 rect 16 194 32 322 "Blur Center:" disabled
  user 15 rect 40 16 60 166
end
