# The lighting filter's resources: about box, alerts, the style folder's
# name and the main dialog's layout. Items 6 (the work area: the world of
# the lights, half its width one world unit) and 8 (the preview slot) fix
# the geometry every render depends on, with or without the dialog.

resource 'vers' 1
  uint8 1 0 0x80 0
  int16 0
  pstring "1.0"
  pstring "1.0, lights, bump textures and styles"
end

# About box.
resource 'DLOG' 16001 "About Lighting Effects"
  bounds 0 0 128 360
  items 16001
  procid 1
  visible false
end
resource 'DITL' 16001
  button 1 rect 96 280 116 348 "OK"
  static 2 rect 12 16 32 348 "Lighting Effects" disabled
  static 3 rect 36 16 88 348 "Relights the image as a surface seen from above, under up to 16 coloured lights, with an optional relief taken from one of its channels." disabled
end

# The host lacks a service the filter needs.
resource 'ALRT' 16000
  bounds 0 0 110 360
  items 16010
  stages 0x5555
end
resource 'DITL' 16010
  button 1 rect 80 280 100 348 "OK"
  static 2 rect 10 70 70 348 "Lighting Effects needs a host that shows previews, delivers pixels on request and numbers all the document's channels." disabled
end

# Too few lights to delete one.
resource 'ALRT' 16002
  bounds 0 0 100 340
  items 16012
  stages 0x5555
end
resource 'DITL' 16012
  button 1 rect 70 260 90 328 "OK"
  static 2 rect 10 70 60 328 "The last light cannot be deleted: a setting keeps at least one light." disabled
end

# Asked for the dialog, which this version does not have.
resource 'ALRT' 16011
  bounds 0 0 110 360
  items 16011
  stages 0x5555
end
resource 'DITL' 16011
  button 1 rect 80 280 100 348 "OK"
  static 2 rect 10 70 70 348 "This version of Lighting Effects has no dialog yet. Run it without the dialog: it repeats the last settings, or uses the default light." disabled
end

# The style folder, inside the default folder.
resource 'STR#' 138
  "Lighting Styles"
end

# The default style's name.
resource 'STR#' 141
  "Default"
end

# The main dialog.
resource 'DLOG' 16000 "Lighting Effects"
  bounds 0 0 420 560
  items 16000
  procid 5
  visible false
end
resource 'DITL' 16000
  button 1 rect 384 478 404 546 "OK"
  button 2 rect 384 398 404 466 "Cancel"
  user 3 rect 380 474 408 550 disabled
  user 4 rect 44 488 60 546
  user 5 rect 284 500 304 546
  user 6 rect 10 10 310 310
  user 7 rect 126 500 146 546
  user 8 rect 60 60 260 260 disabled
  check 9 rect 98 330 114 400 "On"
  check 10 rect 336 330 352 450 "White is high"
  user 11 rect 98 420 116 546
  user 12 rect 310 330 328 546
  user 13 rect 178 330 206 546
  user 14 rect 206 330 234 546
  user 15 rect 234 330 262 546
  user 16 rect 262 330 290 490
  user 17 rect 122 330 150 490
  user 18 rect 150 330 178 546
  user 19 rect 352 330 380 546
  user 20 rect 20 330 38 546
  user 21 rect 320 20 352 52
  user 22 rect 320 270 352 302
  user 23 rect 44 420 60 478
  user 24 rect 14 322 66 552 disabled
  user 25 rect 72 322 300 552 disabled
  user 26 rect 302 322 376 552 disabled
  user 27 rect 316 10 356 310 disabled
  user 28 rect 80 330 96 450 disabled
  check 29 rect 364 60 380 160 "Preview"
end
