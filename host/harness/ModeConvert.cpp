/*
 * Converts a document's colour planes to greyscale, RGB, CMYK or Lab, and gives the mode a filter
 * receives a document in. ConvertMode builds the new colour planes in one of three ways. Bitmap or
 * grey to grey copies the first plane. Indexed to RGB looks each pixel up in the palette tables.
 * Every other pair renders each row to RGB with imageio and converts pixel by pixel. The new
 * planes then replace the old colour planes at the front of doc.planes, with the planes after them
 * kept in place. An indexed document's transparent index is turned into a transparency plane.
 */
#include "harness/ModeConvert.h"

#include "harness/ImageIOCodecs.h"

#include <array>

namespace lghost {

using imageio::ColourKind;

// For example, kModeIndexedColor gives kModeRGBColor and kModeBitmap gives kModeGrayScale; every
// other mode comes back unchanged.
int16_t FilterMode(int16_t mode)
{
    if (mode == kModeIndexedColor) return kModeRGBColor;
    if (mode == kModeBitmap) return kModeGrayScale;
    return mode;
}

bool ConvertMode(Document &doc, int16_t mode, std::string &error)
{
    // Asking for the current mode returns at once, so the planes, palette and transparent index
    // are left untouched.
    if (doc.mode == mode) return true;
    doc.unpack();
    const ColourKind from = imageio::ColourKindOf(doc.mode);
    if (from == ColourKind::Unsupported) {
        error = std::string("a ") + ModeName(doc.mode) + " image cannot be converted to another mode";
        return false;
    }
    // The target is checked only after the source, so a document whose mode cannot be converted
    // reports that first.
    if (mode != kModeGrayScale && mode != kModeRGBColor && mode != kModeCMYKColor && mode != kModeLabColor) {
        error = std::string("images are converted to greyscale, RGB, CMYK or Lab, not to ") + ModeName(mode);
        return false;
    }
    const size_t w = size_t(doc.width), n = doc.planeBytes();
    const int newCount = ColorPlanesForMode(mode);
    std::vector<std::vector<uint8_t>> colour;
    colour.resize(size_t(newCount));
    if (mode == kModeGrayScale && (from == ColourKind::Bitmap || from == ColourKind::Grey)) {
        colour[0] = doc.planes[0];
    } else if (mode == kModeRGBColor && from == ColourKind::Indexed) {
        // The common case, straight through the palette.
        const uint8_t *index = doc.planes[0].data();
        // Each channel table is indexed by the full 8-bit pixel value, so any of its 256 entries
        // can be read.
        const std::array<uint8_t, 256> *tables[3] = {&doc.red, &doc.green, &doc.blue};
        for (size_t c = 0; c < 3; ++c) {
            colour[c].resize(n);
            const std::array<uint8_t, 256> &table = *tables[c];
            uint8_t *out = colour[c].data();
            for (size_t i = 0; i < n; ++i) out[i] = table[index[i]];
        }
    } else {
        for (auto &plane : colour) plane.resize(n);
        std::vector<uint8_t> rgb(w * 3);
        for (int32_t y = 0; y < doc.height; ++y) {
            imageio::RenderRgbRow(doc, y, rgb.data());
            const size_t at = size_t(y) * w;
            for (size_t x = 0; x < w; ++x) {
                const uint8_t *p = &rgb[3 * x];
                uint8_t out[4];
                switch (mode) {
                case kModeGrayScale: out[0] = imageio::RgbToGrey(p[0], p[1], p[2]); break;
                case kModeRGBColor: out[0] = p[0], out[1] = p[1], out[2] = p[2]; break;
                case kModeCMYKColor: imageio::RgbToCmyk(p, out); break;
                default: imageio::RgbToLab(p, out); break;
                }
                for (int c = 0; c < newCount; ++c) colour[size_t(c)][at + x] = out[c];
            }
        }
    }
    const std::vector<uint8_t> index0 =
        doc.mode == kModeIndexedColor && doc.transparentIndex >= 0 ? std::vector<uint8_t>(doc.planes[0]) : std::vector<uint8_t>();
    const long oldCount = doc.colorPlanes();
    doc.planes.erase(doc.planes.begin(), doc.planes.begin() + oldCount);
    doc.planes.insert(doc.planes.begin(), std::make_move_iterator(colour.begin()),
                      std::make_move_iterator(colour.end()));
    if (!doc.channelNames.empty()) {
        // The new colour planes take their mode's names.
        doc.channelNames.erase(doc.channelNames.begin(), doc.channelNames.begin() + oldCount);
        doc.channelNames.insert(doc.channelNames.begin(), size_t(newCount), std::string());
    }
    if (doc.mode == kModeIndexedColor) {
        // The transparent index becomes a transparency plane, so that
        // nothing of it is lost (a layer that has one already keeps it).
        const int t = doc.transparentIndex;
        // With transparentIndex 5, a pixel of index 5 gets alpha 0 and every other pixel gets 255.
        if (t >= 0 && !doc.hasTransparency) {
            std::vector<uint8_t> alpha(n);
            for (size_t i = 0; i < n; ++i) alpha[i] = index0[i] == t ? 0 : 255;
            // The transparency plane goes directly after the new colour planes, at position
            // newCount.
            doc.planes.insert(doc.planes.begin() + newCount, Plane(alpha));
            if (!doc.channelNames.empty()) doc.channelNames.insert(doc.channelNames.begin() + newCount, std::string());
            doc.hasTransparency = true;
        }
        // The palette is dropped along with the index, since the document no longer refers to it.
        doc.paletteSize = 0;
        doc.transparentIndex = -1;
    }
    doc.mode = mode;
    return true;
}

}  // namespace lghost
