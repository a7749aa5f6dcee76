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

# The style folder, inside the default folder.
resource 'STR#' 138
  "Lighting Styles"
end

# The default style's name.
resource 'STR#' 141
  "Default"
end

# The main dialog. Items 13 to 19 are sliders of the module's own control
# definition ('CDEF' 129, procid 129 * 16): the reference value's high 16
# bits name the 'STR#' of the end labels, the low 16 bits the room for the
# title left of the bar.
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
  control 11 rect 98 420 116 546 id 16011
  control 12 rect 310 330 328 546 id 16012
  control 13 rect 178 330 206 546 id 16013
  control 14 rect 206 330 234 546 id 16014
  control 15 rect 234 330 262 546 id 16015
  control 16 rect 262 330 290 490 id 16016
  control 17 rect 122 330 150 490 id 16017
  control 18 rect 150 330 178 546 id 16018
  control 19 rect 352 330 380 546 id 16019
  control 20 rect 20 330 38 546 id 16020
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

# The light type, texture and style pop-ups: menus filled at run time
# except the type's.
resource 'CNTL' 16011
  bounds 98 420 116 546
  procid 1008
  min 16011
end
resource 'MENU' 16011
  item "Directional"
  item "Omni"
  item "Spot"
end
resource 'CNTL' 16012
  bounds 310 330 328 546
  procid 1008
  min 16012
  max 52
  title "Texture:"
end
resource 'MENU' 16012
  item "None"
end
resource 'CNTL' 16020
  bounds 20 330 38 546
  procid 1008
  min 16020
  max 38
  title "Style:"
end
resource 'MENU' 16020
end

# The sliders.
resource 'CNTL' 16013
  bounds 178 330 206 546
  procid 2064
  max 255
  refcon 0x00820034
  title "Gloss"
end
resource 'CNTL' 16014
  bounds 206 330 234 546
  procid 2064
  max 256
  refcon 0x00830034
  title "Material"
end
resource 'CNTL' 16015
  bounds 234 330 262 546
  procid 2064
  max 255
  refcon 0x00840034
  title "Exposure"
end
resource 'CNTL' 16016
  bounds 262 330 290 490
  procid 2064
  max 255
  refcon 0x00850034
  title "Ambience"
end
resource 'CNTL' 16017
  bounds 122 330 150 490
  procid 2064
  max 254
  refcon 0x00870034
  title "Intensity"
end
resource 'CNTL' 16018
  bounds 150 330 178 546
  procid 2064
  max 255
  refcon 0x00880034
  title "Focus"
end
resource 'CNTL' 16019
  bounds 352 330 380 546
  procid 2064
  max 255
  refcon 0x00860034
  title "Height"
end

# The sliders' end labels; a slider with list 134 reads its value in per
# cent, the others from -100 to +100.
resource 'STR#' 130
  "Matte" "Shiny"
end
resource 'STR#' 131
  "Plastic" "Metallic"
end
resource 'STR#' 132
  "Under" "Over"
end
resource 'STR#' 133
  "Negative" "Positive"
end
resource 'STR#' 134
  "Flat" "Mountainous"
end
resource 'STR#' 135
  "Negative" "Full"
end
resource 'STR#' 136
  "Narrow" "Wide"
end

# The colour pickers' prompts: the ambient light, the current light.
resource 'STR#' 137
  "Choose the colour of the ambient light:"
  "Choose the colour of the light:"
end

# The texture menu's first item, the small buttons, the properties title.
resource 'STR#' 139
  "None"
  "Save…"
  "Delete"
  "Light"
end

# The light well's bulb.
resource 'cicn' 129
  palette
    "." none
    "k" 0 0 0
    "y" 255 230 80
    "w" 255 255 200
    "g" 150 150 150
  pixels
    "................................"
    "................................"
    "................................"
    "............kkkkkkkk............"
    "..........kkyyyyyyyykk.........."
    ".........kyyyyyyyyyyyyk........."
    "........kyyyywwyyyyyyyyk........"
    ".......kyyywwwwyyyyyyyyyk......."
    ".......kyyywwwyyyyyyyyyyk......."
    "......kyyyywwyyyyyyyyyyyyk......"
    "......kyyyyyyyyyyyyyyyyyyk......"
    "......kyyyyyyyyyyyyyyyyyyk......"
    "......kyyyyyyyyyyyyyyyyyyk......"
    "......kyyyyyyyyyyyyyyyyyyk......"
    ".......kyyyyyyyyyyyyyyyyk......."
    ".......kyyyyyyyyyyyyyyyyk......."
    "........kyyyyyyyyyyyyyyk........"
    ".........kyyyyyyyyyyyyk........."
    "..........kyyyyyyyyyyk.........."
    "...........kyyyyyyyyk..........."
    "...........kyyyyyyyyk..........."
    "............kggggggk............"
    "............kkkkkkkk............"
    "............kggggggk............"
    "............kkkkkkkk............"
    "............kggggggk............"
    ".............kkkkkk............."
    "..............kkkk.............."
    "................................"
    "................................"
    "................................"
    "................................"
end

# The cursor while a new light is dragged from the well: a bulb.
resource 'CURS' 128 "Bulb"
  data
    ".....######....."
    "....#......#...."
    "...#........#..."
    "..#..........#.."
    "..#..........#.."
    "..#..........#.."
    "..#..........#.."
    "...#........#..."
    "....#......#...."
    ".....#....#....."
    ".....######....."
    ".....#....#....."
    ".....######....."
    ".....#....#....."
    "......####......"
    "................"
  mask
    ".....######....."
    "....########...."
    "...##########..."
    "..############.."
    "..############.."
    "..############.."
    "..############.."
    "...##########..."
    "....########...."
    ".....######....."
    ".....######....."
    ".....######....."
    ".....######....."
    ".....######....."
    "......####......"
    "................"
  hotspot 6 7
end

# Saving a style: its name.
resource 'DLOG' 16002 "Save Style"
  bounds 0 0 110 320
  items 16020
  procid 1
  visible false
  position 0x280A
end
resource 'DITL' 16020
  button 1 rect 78 232 98 304 "Save"
  button 2 rect 78 148 98 220 "Cancel"
  static 3 rect 12 16 30 304 "Save the setting as the style:"
  edit 4 rect 40 20 56 300 ""
end

# A style of that name exists.
resource 'DLOG' 16004 "Replace Style"
  bounds 0 0 100 340
  items 16021
  procid 1
  visible false
  position 0x280A
end
resource 'DITL' 16021
  button 1 rect 68 252 88 324 "Replace"
  button 2 rect 68 168 88 240 "Cancel"
  static 3 rect 12 16 60 324 "A style named “^0” exists already. Replace it?"
end

# Deleting a style.
resource 'DLOG' 16005 "Delete Style"
  bounds 0 0 100 340
  items 16022
  procid 1
  visible false
  position 0x280A
end
resource 'DITL' 16022
  button 1 rect 68 252 88 324 "Delete"
  button 2 rect 68 168 88 240 "Cancel"
  static 3 rect 12 16 60 324 "Delete the style “^0”? It cannot be brought back."
end

# The style could not be saved.
resource 'ALRT' 16007
  bounds 0 0 100 340
  items 16023
  stages 0x5555
end
resource 'DITL' 16023
  button 1 rect 70 260 90 328 "OK"
  static 2 rect 10 70 60 328 "The style “^0” could not be saved." disabled
end

# The style could not be loaded.
resource 'ALRT' 16008
  bounds 0 0 100 340
  items 16024
  stages 0x5555
end
resource 'DITL' 16024
  button 1 rect 70 260 90 328 "OK"
  static 2 rect 10 70 60 328 "The style “^0” could not be loaded: it is not a lighting style, or it is damaged." disabled
end

# A locked style cannot be deleted.
resource 'ALRT' 16009
  bounds 0 0 100 340
  items 16025
  stages 0x5555
end
resource 'DITL' 16025
  button 1 rect 70 260 90 328 "OK"
  static 2 rect 10 70 60 328 "The style “^0” is locked: it cannot be deleted." disabled
end

# A locked style cannot be replaced.
resource 'ALRT' 16010
  bounds 0 0 100 340
  items 16026
  stages 0x5555
end
resource 'DITL' 16026
  button 1 rect 70 260 90 328 "OK"
  static 2 rect 10 70 60 328 "The style “^0” is locked: it cannot be replaced. Choose another name." disabled
end
