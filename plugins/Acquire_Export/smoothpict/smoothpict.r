# smoothpict: about box, the size dialog and the empty-picture alert.

resource 'DLOG' 16000 "About Smooth Picture"
  bounds 0 0 120 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 86 256 106 326 "OK"
  static 2 rect 12 16 30 326 "Smooth Picture" disabled
  static 3 rect 36 16 80 326 "Acquires a picture file drawn at the size you choose, its edges smoothed by drawing it at four times the size and averaging." disabled
end

resource 'DLOG' 16001 "Smooth Picture"
  bounds 0 0 210 300
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 176 216 196 286 "OK"
  button 2 rect 176 132 196 202 "Cancel"
  user   3 rect 172 212 200 290 disabled
  edit   4 rect 16 80 32 140 ""
  static 5 rect 16 16 32 76 "Width:" disabled
  edit   6 rect 44 80 60 140 ""
  static 7 rect 44 16 60 76 "Height:" disabled
  static 8 rect 16 148 32 200 "pixels" disabled
  static 9 rect 44 148 60 200 "pixels" disabled
  static 10 rect 76 16 92 76 "Mode:" disabled
  radio  11 rect 76 80 92 160 "Grey"
  radio  12 rect 96 80 112 160 "Colour"
  check  13 rect 120 16 136 220 "Constrain proportions"
  static 14 rect 144 16 160 76 "Memory:" disabled
  user   15 rect 144 80 160 200 disabled
end

resource 'ALRT' 16007
  bounds 0 0 110 340
  items 16007
  stages 0x5555
end
resource 'DITL' 16007
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "The picture is empty or damaged: its frame has no area." disabled
end
