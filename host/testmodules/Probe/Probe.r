# Probe's dialog: the tile size, whether it applies the selection itself,
# and a preview of its output.

resource 'DLOG' 16001 "Probe"
  bounds 0 0 230 340
  items 16001
  procid 5
  visible false
  title "Probe"
end

resource 'DITL' 16001
  button  1 rect 196 256 216 326 "OK"
  button  2 rect 196 170 216 240 "Cancel"
  user    3 rect 192 252 220 330 disabled     # the default button's outline
  edit    4 rect 20 100 36 160 "64"
  check   5 rect 52 16 70 196 "Apply the selection itself"
  user    6 rect 16 206 116 326 disabled     # preview
  static  7 rect 20 16 36 96 "Tile size:"
end

resource 'DLOG' 16000 "About Probe"
  bounds 0 0 110 300
  title "About Probe"
  items 16000
  procid 1
  visible false
end

resource 'DITL' 16000
  button 1 rect 76 210 96 280 "OK"
  static 2 rect 14 16 66 284 "Probe ^0\rA filter that tests the host."
end
