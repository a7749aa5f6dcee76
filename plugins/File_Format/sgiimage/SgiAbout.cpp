// sgiimage's about box: the format modules' Motif message box, with this
// module's text.
#include "FormatMotif.h"
#include "sgiimage.h"

namespace sgiimage {

namespace {

const char kAboutText[] =
    "A plug in to read and write SGI Image files\n"
    "\n"
    "Reads verbatim and run-length encoded files of one or two bytes\n"
    "a sample: grey, grey with alpha, RGB and RGBA.\n"
    "Writes verbatim files of one byte a sample: greyscale images as\n"
    "one channel, RGB images as three, or four with their first\n"
    "extra channel.";

}  // namespace

void do_about() { formatmotif::RunAboutBox("About SGI Image", kAboutText); }

}  // namespace sgiimage
