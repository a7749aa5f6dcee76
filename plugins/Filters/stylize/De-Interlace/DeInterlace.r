# De-Interlace's dialogs.

# About box.
resource 'DLOG' 16000 "About De-Interlace"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "De-Interlace" disabled
  static 3 rect 36 16 88 328 "Removes one field of an interlaced video frame and rebuilds its lines by duplication or by interpolation from the other field." disabled
end

# The settings: which field to drop, and how to fill its lines.
resource 'DLOG' 16001 "De-Interlace"
  bounds 0 0 156 300
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 120 216 140 284 "OK"
  button 2 rect 120 132 140 200 "Cancel"
  user 3 rect 116 212 144 288 disabled
  radio 4 rect 32 24 48 140 "Odd lines"
  radio 5 rect 52 24 68 140 "Even lines"
  radio 6 rect 32 160 48 284 "Duplication"
  radio 7 rect 52 160 68 284 "Interpolation"
  static 8 rect 10 16 26 140 "Eliminate:" disabled
  static 9 rect 10 152 26 284 "Create new fields by:" disabled
end
