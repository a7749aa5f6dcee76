# PCX: the about box and the alert for a file whose pixels are cut short.

resource 'DLOG' 16000 "About PCX"
  bounds 0 0 130 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 256 116 326 "OK"
  static 2 rect 12 16 30 326 "PCX File Format" disabled
  static 3 rect 36 16 88 326 "Reads and writes PCX images: bitmaps, 2 to 16 colours in bit planes or packed pixels, 256 colours or greys, and 24-bit RGB." disabled
end

resource 'ALRT' 1000
  bounds 0 0 120 360
  items 1000
  stages 0x5555
end
resource 'DITL' 1000
  button 1 rect 86 276 106 346 "OK"
  static 2 rect 10 70 76 346 "This PCX file ends before all of its pixels. The rest of the image is filled in." disabled
  icon 3 rect 10 20 42 52 id 2 disabled
end
