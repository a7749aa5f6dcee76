# gifformat: the about box.

resource 'DLOG' 16000 "About GIF"
  bounds 0 0 130 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 256 116 326 "OK"
  static 2 rect 12 16 30 326 "GIF File Format" disabled
  static 3 rect 36 16 88 326 "Opens GIF87a and GIF89a files, every image composited on the logical screen, and saves indexed, greyscale and bitmap images as GIF87a." disabled
end
