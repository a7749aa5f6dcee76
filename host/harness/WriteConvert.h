// Fitting a document to the writer that is to write it: any image goes to
// any format. A writer that does not take the document's mode gets it
// converted, losslessly where it can be (indexed to RGB, bitmap to grey),
// else by reducing the colours to a palette for writers that take only
// indexed images; a conversion that would need a choice the user has not
// made (CMYK or Lab to a palette) is refused with the option that makes it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness/ColorReduce.h"
#include "harness/Document.h"

namespace lghost {

struct WriteConversion {
    // The mode to write, when the user named one: grey, RGB, CMYK, Lab, or
    // indexed (the colours reduced to a palette).
    std::optional<int16_t> mode;
    ReduceOptions reduce;
};

struct FitReport {
    std::vector<std::string> told;     // for standard error, always (colours reduced)
    std::vector<std::string> verbose;  // for -v (lossless conversions)
};

// `writerModes` are the modes the writer takes, empty for one of the
// host's own writers, which take every mode (they render what their
// format lacks). `writer` names it in messages. False with a message, the
// document unchanged, when it cannot be fitted.
bool FitDocumentToWriter(Document &doc, const std::vector<int16_t> &writerModes, const std::string &writer,
                         const WriteConversion &conversion, FitReport &report, std::string &error);

}  // namespace lghost
