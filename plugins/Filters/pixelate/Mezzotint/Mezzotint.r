# Mezzotint's dialogs.

# About box.
resource 'DLOG' 16000 "About Mezzotint"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Mezzotint" disabled
  static 3 rect 36 16 88 328 "Turns every channel of the selection into a pattern of fully on and fully off dots, lines or strokes." disabled
end

# The settings dialog: a full-size preview of the middle of the selection
# and the pop-up menu of pattern types.
resource 'DLOG' 16001 "Mezzotint"
  bounds 0 0 232 420
  items 16001
  procid 5
  visible false
end
resource 'DITL' 16001
  button 1 rect 196 332 216 400 "OK"
  button 2 rect 196 252 216 320 "Cancel"
  user 3 rect 192 328 220 404 disabled
  user 4 rect 16 16 216 216 disabled
  control 5 rect 40 240 60 404 id 16001
  static 6 rect 20 240 36 404 "Type:" disabled
end

resource 'CNTL' 16001
  bounds 40 240 60 404
  procid 1008
  min 16001
end

# Item numbers are the pattern types; the separators are types 5 and 9.
resource 'MENU' 16001
  item "Fine Dots"
  item "Medium Dots"
  item "Grainy Dots"
  item "Coarse Dots"
  separator
  item "Short Lines"
  item "Medium Lines"
  item "Long Lines"
  separator
  item "Short Strokes"
  item "Medium Strokes"
  item "Long Strokes"
end
