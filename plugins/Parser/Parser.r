# Parser: the about box and the problems it can report while reading a
# drawing (message, then its detail).

resource 'DLOG' 16000 "About Vectorforge Parser"
  bounds 0 0 130 340
  items 16000
  procid 1
  visible false
end
resource 'DITL' 16000
  button 1 rect 96 256 116 326 "OK"
  static 2 rect 12 16 30 326 "Vectorforge Parser" disabled
  static 3 rect 36 16 88 326 "Reads Vectorforge drawing files and replays their paths, colours and graphics state through the host's drawing procedures." disabled
end

resource 'STR#' 16000
  "This drawing uses pattern fills."
  "Patterns are not supported; a 50% grey is painted in their place."
  "This drawing uses operators that save and restore the graphics state out of turn."
  "They are treated as ordinary saves and restores; the drawing may look different."
  "This drawing uses an operator this parser does not know."
  "The operator is skipped; parts of the drawing may be missing."
  "This drawing contains binary data."
  "Binary sections are skipped; placed images are not shown."
  "A font used in this drawing is not available."
  "Another font is used in its place."
end

# Default fonts: the first of these the host's font list holds is used for
# fonts it lacks (Japanese system, then every other).
resource 'STR#' 16100
  "NotoSansCJKjp-Regular"
  "NotoSerifCJKjp-Regular"
end
resource 'STR#' 16101
  "Times-Roman"
  "NimbusRoman-Regular"
  "DejaVuSerif"
end

# Face names that stand for a PostScript name (16200 entry i becomes 16201 entry i).
resource 'STR#' 16200
  "Times"
  "Palatino"
  "NewCenturySchlbk"
  "AvantGarde"
  "Bookman"
  "ZapfChancery"
  "Helvetica-Roman"
  "Courier-Roman"
end
resource 'STR#' 16201
  "Times-Roman"
  "Palatino-Roman"
  "NewCenturySchlbk-Roman"
  "AvantGarde-Book"
  "Bookman-Light"
  "ZapfChancery-MediumItalic"
  "Helvetica"
  "Courier"
end

# Encoding suffixes, then orientation suffixes, of double-byte font names.
resource 'STR#' 16300
  "-90ms-RKSJ"
  "-83pv-RKSJ"
  "-RKSJ"
  "-B5"
end
resource 'STR#' 16301
  "-H"
  "-V"
end
