# Pixar: the about box.

resource 'DLOG' 16000 "About Pixar"
  bounds 0 0 130 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 256 116 326 "OK"
  static 2 rect 12 16 30 326 "Pixar File Format" disabled
  static 3 rect 36 16 88 326 "Reads Pixar picture files of one to four 8-bit or 12-bit channels in raw or run-length tiles, and writes them as one raw tile." disabled
end
