# hamexport: the about box, the size alert, the strings of the put dialog
# and the put dialog itself, which repeats the standard items and makes
# item 9 the interlace check box.

resource 'DLOG' 17000 "About HAM Export"
  bounds 0 0 130 340
  items 17000
  procid 1
  visible false
end
resource 'DITL' 17000
  button 1 rect 96 256 116 326 "OK"
  static 2 rect 12 16 30 326 "HAM Export" disabled
  static 3 rect 36 16 88 326 "Writes the picture as a hold-and-modify ILBM file: six bit planes, sixteen colours chosen from the picture, error diffusion." disabled
end

resource 'ALRT' 16005
  bounds 0 0 130 380
  items 16005
  stages 0x5555
end
resource 'DITL' 16005
  button 1 rect 98 296 118 366 "Continue"
  button 2 rect 98 212 118 282 "Stop"
  static 3 rect 10 70 88 366 "This picture is not the size of a HAM screen (320 or 352 pixels wide, 200, 240, 400 or 480 high). Write it all the same?" disabled
  icon 4 rect 10 20 42 52 id 1 disabled
end

# 1: the put dialog's prompt.
resource 'STR#' 17000
  "Export HAM picture as:"
end

# 1: the suffix of the default output name.
resource 'STR#' 17001
  ".ham"
end

resource 'DLOG' 17002 "Save"
  bounds 0 0 268 360
  items 17002
  procid 5
  visible false
  title "Save"
end
resource 'DITL' 17002
  button  1 rect 208 256 228 340 "Save"
  button  2 rect 236 256 256 340 "Cancel"
  control 3 rect 58 223 174 239 id -3998
  static  4 rect 34 20 50 340 "" disabled
  button  5 rect 58 256 78 340 "Up"
  button  6 rect 86 256 106 340 "Home"
  user    7 rect 58 20 174 224
  control 8 rect 8 20 28 240 id -4000
  check   9 rect 150 256 166 350 "Interlaced"
  edit   10 rect 208 23 224 221 ""
  static 11 rect 182 20 198 240 "Save as:" disabled
  button 12 rect 114 256 134 340 "New Folder"
end
