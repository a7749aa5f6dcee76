# The halftone screen's dialogs; its dot radii are in HalftoneCirc.r.
import "HalftoneCirc.r"

# About box.
resource 'DLOG' 16000 "About Color Halftone"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Color Halftone" disabled
  static 3 rect 36 16 88 328 "Prints every channel of the selection as a screen of round dots, each channel at its own angle, as a printing press does." disabled
end

# The settings dialog: the largest dot's radius and the four screen angles.
resource 'DLOG' 16001 "Color Halftone"
  bounds 0 0 184 300
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 16 212 36 284 "OK"
  button 2 rect 48 212 68 284 "Cancel"
  user 3 rect 12 208 40 288 disabled
  button 4 rect 80 212 100 284 "Defaults"
  static 5 rect 16 12 32 108 "Max. Radius:" disabled
  edit 6 rect 16 114 32 150 "8"
  static 7 rect 16 156 32 204 "(Pixels)" disabled
  static 8 rect 48 12 64 204 "Screen Angles (Degrees):" disabled
  static 9 rect 72 28 88 108 "Channel 1:" disabled
  static 10 rect 96 28 112 108 "Channel 2:" disabled
  static 11 rect 120 28 136 108 "Channel 3:" disabled
  static 12 rect 144 28 160 108 "Channel 4:" disabled
  edit 13 rect 72 114 88 160 "108"
  edit 14 rect 96 114 112 160 "162"
  edit 15 rect 120 114 136 160 "90"
  edit 16 rect 144 114 160 160 "45"
end
