# The probe's one dialog: which scenario to play.

resource 'DLOG' 16001 "Probe"
  bounds 0 0 110 260
  items 16001
  procid 5
  visible false
  title "Probe"
end

resource 'DITL' 16001
  button  1 rect 76 176 96 246 "OK"
  button  2 rect 76 90 96 160 "Cancel"
  user    3 rect 72 172 100 250 disabled     # the default button's outline
  edit    4 rect 20 100 36 160 "0"
  static  5 rect 20 16 36 96 "Scenario:"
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
  static 2 rect 14 16 66 284 "Acquire and export probe\rModules that test the host."
end

resource 'STR#' 16002
  "Save the received channels as:"
  "Pick a colour:"
end
