// plughost native: writes an image's planes in the host's native layout,
// as a document ('8BLG') or a displacement map ('8BIM').
#include <cstdio>

#include "Commands.h"
#include "harness/NativeDocument.h"

namespace plughost {

namespace {

const char *kNativeHelp =
    "usage: plughost native IN OUT [--packbits] [--map]\n"
    "\n"
    "Writes the planes of the image IN (PNG, netpbm, or any image 'open' reads) to\n"
    "OUT in the editor's native layout, with the file type in OUT's companion\n"
    "(._OUT). Every plane is written, extra channels included; a bitmap's as grey.\n"
    "At most 30000 rows and columns.\n"
    "\n"
    "  (default)    a native document, type '8BLG': header, colour-mode data,\n"
    "               resources and layers sections, then the planes raw\n"
    "  --packbits   the document's planes as PackBits rows with a byte count for\n"
    "               each row\n"
    "  --map        a displacement map, type '8BIM': the planes alone in the file,\n"
    "               channels, rows, columns and depth in resource '8BIM' 1000 of\n"
    "               the companion's resource fork\n"
    "\n"
    "Displace reads either kind as its map. A document named '.8blg' is offered as\n"
    "one even without its companion.\n";

}  // namespace

int CmdNative(ArgReader &in)
{
    std::vector<std::string> positional;
    lghost::NativeWriteOptions options;
    // Options and the two positionals may come in any order; no option here takes a value.
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::fputs(kNativeHelp, stdout);
            return 0;
        } else if (a == "--packbits") {
            options.packbits = true;
        } else if (a == "--map") {
            options.map = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw UsageError{"unknown option '" + a + "' (see 'plughost native --help')"};
        } else {
            positional.push_back(a);
        }
    }
    // Exactly two positionals are required; the flag combination is checked only after this.
    if (positional.size() != 2) throw UsageError{"expected IN OUT (see 'plughost native --help')"};
    // The two flags conflict because a map's planes are written raw, so PackBits rows would have
    // nowhere to go.
    if (options.map && options.packbits)
        throw UsageError{"--packbits and --map do not go together: a map's planes are always raw"};
    // The image is read only after every argument check has passed, so a usage mistake costs no
    // read.
    lghost::Document doc = ReadImageArgument(positional[0], positional[1]);
    std::string error;
    // A failed write becomes a usage error that carries the writer's message and names the output
    // file.
    if (!lghost::WriteNativeDocument(doc, positional[1], options, error))
        throw UsageError{error + "; '" + positional[1] + "' not written"};
    return 0;
}

}  // namespace plughost
