# The Clouds module's resources: the about box shared by both filters and
# the version it shows.

resource 'vers' 1
  uint8 1 0 0x80 0
  int16 0
  pstring "1.0"
  pstring "1.0, plain and difference clouds"
end

resource 'DLOG' 16000 "About Clouds"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Clouds ^0" disabled
  static 3 rect 36 16 88 328 "Fills the selection with soft clouds between the background and foreground colours, or combines them with the image by difference." disabled
end
