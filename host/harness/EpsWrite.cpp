/*
 * Writes a one-page Encapsulated PostScript file: a header with bounding boxes derived from the
 * pixel size and the resolution, an image dictionary reading its data from the file, the JPEG data
 * that EncodeJpegDocument writes into the same stream, and a trailer. Stream failures surface as
 * HostFailure exceptions, which are turned into the error text.
 */
#include "harness/EpsWrite.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "harness/ImageIOCodecs.h"
#include "harness/JpegDocument.h"
#include "ridedu/streams/Failure.h"
#include "ridedu/streams/Streams.h"

namespace lghost {

namespace {

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

// A PostScript string's text: parentheses and backslashes escaped, other
// bytes outside printable ASCII left out.
std::string PsText(const std::string &s)
{
    // Escaping comes before the printable test, so an escaped character is always kept. For
    // example, "a(b)" becomes "a\(b\)".
    std::string out;
    for (unsigned char c : s) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        if (c >= 32 && c < 127) out += char(c);
    }
    return out;
}

// The text's length is narrowed to 32 bits.
void Put(TStream &out, const std::string &text) { out.PutBytes(int32_t(text.size()), text.data()); }

}  // namespace

bool IsEpsName(const std::string &path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // Lower-casing the extension makes ".EPS" match too.
    for (auto &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".eps" || ext == ".epsf";
}

bool WriteEpsFile(const Document &doc, const std::string &path, int quality, std::string &error,
                  const std::string &title)
{
    using imageio::ColourKind;
    const ColourKind kind = imageio::ColourKindOf(doc.mode);
    // ColourKindOf may accept CMYK, but it is refused here.
    if (kind == ColourKind::Unsupported || doc.mode == kModeCMYKColor) {
        error = "cannot write " + Quoted(path) + ": EPS takes greyscale and RGB documents, not " +
                ModeName(doc.mode) + " ones";
        return false;
    }
    // Bitmap documents are written as an 8-bit grey image.
    const bool grey = kind == ColourKind::Grey || kind == ColourKind::Bitmap;
    // The size in points at the resolution the JPEG data records.
    const double dpi = JpegDensity(doc.horizontalRes);
    // Points are pixels times 72 over the resolution in dots per inch. For example, 300 pixels at
    // 150 dpi give 144 points; the 1e-9 keeps 144.0000000001 at 144 in the integer box.
    const double wPt = doc.width * 72.0 / dpi, hPt = doc.height * 72.0 / dpi;
    char box[256];
    std::snprintf(box, sizeof box,
                  "%%%%BoundingBox: 0 0 %ld %ld\n%%%%HiResBoundingBox: 0 0 %.4f %.4f\n",
                  long(std::ceil(wPt - 1e-9)), long(std::ceil(hPt - 1e-9)), wPt, hPt);
    // The image is drawn in a unit square scaled to the page size. ImageMatrix [w 0 0 -h 0 h] puts
    // the first row of data at the top.
    char image[512];
    std::snprintf(image, sizeof image,
                  "gsave\n"
                  "%.6f %.6f scale\n"
                  "/Device%s setcolorspace\n"
                  "<<\n"
                  "  /ImageType 1 /Width %d /Height %d /BitsPerComponent 8\n"
                  "  /Decode [%s]\n"
                  "  /ImageMatrix [%d 0 0 %d 0 %d]\n"
                  "  /DataSource currentfile /ASCII85Decode filter /DCTDecode filter\n"
                  ">> image\n",
                  wPt, hPt, grey ? "Gray" : "RGB", int(doc.width), int(doc.height), grey ? "0 1" : "0 1 0 1 0 1",
                  int(doc.width), -int(doc.height), int(doc.height));
    // The title goes into a PostScript string through PsText.
    const std::string name = title.empty() ? std::filesystem::path(path).filename().string() : title;
    const std::string header = std::string("%!PS-Zelto-3.0 EPSF-3.0\n") + "%%Creator: plughost\n" + "%%Title: (" +
                               PsText(name) + ")\n" + box + "%%LanguageLevel: 2\n" + "%%Pages: 1\n" +
                               "%%EndComments\n" + "%%Page: 1 1\n" + image;
    const std::string trailer = "\ngrestore\nshowpage\n%%Trailer\n%%EOF\n";

    TFile file(path);
    std::unique_ptr<TStream> out;
    try {
        out.reset(file.MakeWriteStream());
        // The header goes straight to the file; the JPEG stream buffers its
        // own text and hands every byte on before StopJPEG returns.
        Put(*out, header);
    } catch (const HostFailure &f) {
        error = "cannot write " + Quoted(path) + ": " + (ResultCodeMessage(f.error) ? ResultCodeMessage(f.error) : "error");
        return false;
    }
    // Errors raised by the encoder are prefixed with the path here.
    if (!EncodeJpegDocument(doc, *out, true, quality, error)) {
        error = "cannot write " + Quoted(path) + ": " + error;
        return false;
    }
    try {
        Put(*out, trailer);
        // Closing inside the try lets a failure while flushing be reported.
        if (auto *f = dynamic_cast<TFileStream *>(out.get())) f->Close();
    } catch (const HostFailure &f) {
        error = "cannot write " + Quoted(path) + ": " + (ResultCodeMessage(f.error) ? ResultCodeMessage(f.error) : "error");
        return false;
    }
    return true;
}

}  // namespace lghost
