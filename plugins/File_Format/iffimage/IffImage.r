# iffimage: the about box.

resource 'DLOG' 16000 "About IFF/ILBM"
  bounds 0 0 130 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 256 116 326 "OK"
  static 2 rect 12 16 30 326 "IFF/ILBM File Format" disabled
  static 3 rect 36 16 88 326 "Reads and writes ILBM pictures: bit planes with a colour map, 24-bit colour, and hold-and-modify pictures on reading." disabled
end
