// Reducing a document's colours to a palette, for writers that take only
// indexed images: the GIF89a export's own palette construction (its exact
// colours when they fit, else an adaptive median-cut palette) and colour
// mapping (error diffusion, or each pixel to its bin's entry).
#pragma once

#include <string>

#include "harness/Document.h"

namespace lghost {

struct ReduceOptions {
    int colors = 256;       // 2 to 256: the most entries the palette may have
    bool diffusion = true;  // error diffusion; false maps each pixel on its own
};

struct ReduceReport {
    int colors = 0;              // entries of the palette made, the transparent one included
    bool exact = false;          // every colour of the image kept as it was
    int transparentIndex = -1;   // the entry that stands for transparency, or -1
    int colorsBefore = -1;       // the image's distinct colours when at most 256, else -1
};

// Makes `doc` indexed. Its colour comes from any mode the image writers
// render (RGB, grey, indexed, bitmap, CMYK, Lab ...). When the document
// has transparency, pixels whose transparency is below half take an entry
// of their own (the document's transparentIndex, also reported; one entry
// fewer is left for colours) and the transparency plane goes; layer mask
// and extra channels stay. False with a message, `doc` unchanged, for a document it cannot
// render or options out of range.
bool ReduceToIndexed(Document &doc, const ReduceOptions &options, ReduceReport &report, std::string &error);

}  // namespace lghost
