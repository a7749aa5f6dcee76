# pictload: about box, the picture browser and its alerts.

resource 'DLOG' 16000 "About Picture Resources"
  bounds 0 0 120 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 86 256 106 326 "OK"
  static 2 rect 12 16 30 326 "Picture Resources" disabled
  static 3 rect 36 16 80 326 "Acquires one of the pictures kept in a file's resources, drawn at its own size as an RGB image." disabled
end

resource 'DLOG' 16001 "Picture Resources"
  bounds 0 0 200 360
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 166 276 186 346 "OK"
  button 2 rect 166 192 186 262 "Cancel"
  user   3 rect 162 272 190 350 disabled
  edit   4 rect 40 80 56 130 "1"
  static 5 rect 40 16 56 76 "Picture:" disabled
  static 6 rect 12 16 28 220 "^1 holds ^0 picture(s)." disabled
  user   7 rect 12 232 140 346 disabled
  button 8 rect 72 16 92 130 "Show"
  button 9 rect 104 16 124 66 "<"
  button 10 rect 104 80 124 130 ">"
end

resource 'ALRT' 16005
  bounds 0 0 110 340
  items 16005
  stages 0x5555
end
resource 'DITL' 16005
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "\"^0\" holds no pictures in its resources." disabled
end

resource 'ALRT' 16007
  bounds 0 0 110 340
  items 16007
  stages 0x5555
end
resource 'DITL' 16007
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "The picture cannot be read." disabled
end

resource 'ALRT' 16008
  bounds 0 0 110 340
  items 16008
  stages 0x5555
end
resource 'DITL' 16008
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "The picture browser cannot be shown: not enough memory." disabled
end

resource 'ALRT' 16009
  bounds 0 0 110 340
  items 16009
  stages 0x5555
end
resource 'DITL' 16009
  button 1 rect 78 256 98 326 "Cancel"
  button 2 rect 78 172 98 242 "Go On"
  static 3 rect 12 64 68 326 "This is the application itself. Its resources stay open while you browse them." disabled
end

resource 'ALRT' 16010
  bounds 0 0 110 340
  items 16010
  stages 0x5555
end
resource 'DITL' 16010
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "The picture is empty: its frame has no area." disabled
end
