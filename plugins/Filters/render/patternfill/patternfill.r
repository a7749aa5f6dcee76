# patternfill's resources: the about box, the file dialog in which the
# texture document is chosen, the native signature the document must bear,
# and the alerts about hosts and files it cannot use.

resource 'DLOG' 16000 "About Pattern Fill"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Pattern Fill" disabled
  static 3 rect 36 16 88 328 "Fills the selection with a grey texture read from a document, repeated as tiles from the selection's top-left corner." disabled
end

# Item 1: the signature of the host's native documents.
resource 'STR#' 16000
  "8BLG"
end

# The file dialog: the standard items 1 to 9 where the system's get dialog
# has them, and a line saying what to choose as item 10.
resource 'DLOG' 16006 "Choose a texture"
  bounds 0 0 256 360
  items 16006
  procid 5
  visible false
  title "Choose a texture"
end
resource 'DITL' 16006
  button  1 rect 196 256 216 340 "Open"
  button  2 rect 224 256 244 340 "Cancel"
  control 3 rect 78 223 226 239 id -3998
  static  4 rect 54 20 70 340 "" disabled
  button  5 rect 78 256 98 340 "Up"
  button  6 rect 106 256 126 340 "Home"
  user    7 rect 78 20 226 224
  control 8 rect 28 20 48 240 id -4000
  user    9 rect 138 256 139 340 disabled
  static 10 rect 6 20 24 340 "Choose a grey document to fill with:" disabled
end

resource 'ALRT' 16000
  bounds 0 0 110 340
  items 16001
  stages 0x5555
end
resource 'DITL' 16001
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "Pattern Fill needs a host that delivers tiles at once and addresses planes absolutely." disabled
end

resource 'ALRT' 16001
  bounds 0 0 110 340
  items 16002
  stages 0x5555
end
resource 'DITL' 16002
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "This file is not a texture Pattern Fill can use: it must be an 8-bit greyscale or duotone document of 1 to 30000 pixels a side." disabled
end

resource 'ALRT' 16002
  bounds 0 0 110 340
  items 16003
  stages 0x5555
end
resource 'DITL' 16003
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "The texture could not be read: the file could not be opened, or it ends too soon." disabled
end

resource 'ALRT' 16003
  bounds 0 0 110 340
  items 16004
  stages 0x5555
end
resource 'DITL' 16004
  button 1 rect 78 256 98 326 "OK"
  static 2 rect 12 64 68 326 "The texture's run-length data is damaged." disabled
end
