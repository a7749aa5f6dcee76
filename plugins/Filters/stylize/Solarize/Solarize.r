# Solarize's about box: the filter has no settings and no dialog.
resource 'DLOG' 16000 "About Solarize"
  bounds 0 0 128 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 260 116 328 "OK"
  static 2 rect 12 16 32 328 "Solarize" disabled
  static 3 rect 36 16 88 328 "Inverts the bright half of every channel and leaves the dark half, as film exposed to light while it develops." disabled
end
