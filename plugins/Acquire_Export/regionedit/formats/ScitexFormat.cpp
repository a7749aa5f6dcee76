// Scitex CT: the text header at byte 1024 and the pixel rows at 2048, each
// row a line per channel padded to an even length. Transfers never touch
// a pad byte.
#include "RasterFormatsInternal.h"

namespace regionedit {

namespace {

constexpr int64_t kHeaderOffset = 1024;
constexpr int64_t kDataOffset = 2048;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A sign and `digits` decimal digits, in 64 bits.
OSErr ParseInteger(const uint8_t *text, int digits, int64_t *value)
{
    *value = 0;
    // A sign is required at text[0], and the digits follow at text[1] to text[digits], so the
    // caller must supply digits + 1 readable bytes; eleven digits top out below 10^11 and cannot
    // overflow 64 bits.
    if (text[0] != '+' && text[0] != '-') return kRasterFailed;
    int64_t v = 0;
    for (int i = 1; i <= digits; ++i) {
        if (!IsDigit(text[i])) return kRasterFailed;
        v = v * 10 + (text[i] - '0');
    }
    *value = text[0] == '-' ? -v : v;
    return noErr;
}

// A sign, ".", 8 digits, "E", a sign and 2 digits: 14 characters.
OSErr ParseReal(const uint8_t *text, double *value)
{
    *value = 0.0;
    // Fixed positions: sign at 0, point at 1, mantissa digits at 2 to 9, E at 10, then the
    // exponent's sign at 11 and its digits at 12 and 13.
    if ((text[0] != '+' && text[0] != '-') || text[1] != '.' || text[10] != 'E') return kRasterFailed;
    double mantissa = 0.0;
    for (int i = 2; i < 10; ++i) {
        if (!IsDigit(text[i])) return kRasterFailed;
        mantissa = mantissa * 10.0 + (text[i] - '0');
    }
    // Eight digits scaled to a fraction: "+.12500000E+02" gives 0.125, then exponent 2 makes 12.5.
    mantissa /= 1e8;
    int64_t exponent = 0;
    if (OSErr err = ParseInteger(text + 11, 2, &exponent)) return err;
    double v = mantissa;
    // Two exponent digits bound these loops to 99 steps either way.
    for (int64_t i = 0; i < exponent; ++i) v *= 10.0;
    for (int64_t i = 0; i > exponent; --i) v /= 10.0;
    *value = text[0] == '-' ? -v : v;
    return noErr;
}

// An odd width gains one pad byte per line: 7 columns occupy 8 bytes, 8 occupy 8.
int64_t PaddedColumns(const ScitexFileState &s) { return int64_t(s.columns) + (s.columns & 1); }

OSErr OpenSteps(ScitexFileState &s)
{
    // 56 bytes reach the end of the column count, which is a sign and 11 digits at offset 44.
    uint8_t header[56];
    if (OSErr err = ReadBytesAt(s.refNum, kHeaderOffset, sizeof header, header)) return err;
    // Only units 0 and 1 are accepted; ScitexDescribe converts 0 from millimetres to inches.
    if (header[0] > 1) return kScitexBadUnits;
    s.units = header[0];
    if (header[1] < 1 || header[1] > 16) return kScitexBadChannels;
    s.channels = header[1];
    if (OSErr err = ParseReal(header + 4, &s.heightUnits)) return err;
    if (OSErr err = ParseReal(header + 18, &s.widthUnits)) return err;
    if (!(s.heightUnits > 0.0) || !(s.widthUnits > 0.0)) return kScitexBadSize;
    int64_t rows = 0, columns = 0;
    if (OSErr err = ParseInteger(header + 32, 11, &rows)) return err;
    if (OSErr err = ParseInteger(header + 44, 11, &columns)) return err;
    // The 30000 cap keeps the int32 casts exact and the length product below in range.
    if (rows < 1 || rows > 30000 || columns < 1 || columns > 30000) return kRasterFailed;
    s.rows = int32_t(rows);
    s.columns = int32_t(columns);
    // The file must hold every row it describes.
    int64_t length = 0;
    if (OSErr err = GetFileLength(s.refNum, &length)) return err;
    // For 100 rows, 3 channels and 7 columns, this needs 2048 + 100 × 3 × 8 = 4448 bytes.
    if (kDataOffset + rows * s.channels * PaddedColumns(s) > length) return kRasterFailed;
    // The resource result becomes the result of the whole open.
    return GetImageResourcesFromResourceFork(s.fileSpec, &s.resources);
}

TransferLayout LayoutOf(const ScitexFileState &s)
{
    TransferLayout layout;
    layout.rows = s.rows;
    layout.columns = s.columns;
    layout.channels = s.channels;
    layout.unitChannels = 1;
    layout.channelOuter = false;
    const int64_t padded = PaddedColumns(s), channels = s.channels;
    layout.unitStart = [padded, channels](int32_t row, int32_t channel) {
        // Each unit is one channel's line of one row, so with 3 channels and 8 padded bytes, row 2
        // channel 1 starts at 2048 + (2 × 3 + 1) × 8 = 2104.
        return kDataOffset + (row * channels + channel) * padded;
    };
    return layout;
}

}  // namespace

OSErr ScitexFormatOpen(ScitexFileState &state, const RasterFileSpec &fileSpec)
{
    state.fileSpec = fileSpec;
    if (OSErr err = OpenFile(fileSpec, &state.refNum)) return err;
    OSErr err = OpenSteps(state);
    if (err == eofErr) err = kRasterFailed;  // shorter than its header
    // On failure the file and resources are released here, so the caller never closes a failed
    // open.
    if (err) ScitexFormatClose(state);
    return err;
}

void ScitexFormatClose(ScitexFileState &state)
{
    CloseFile(&state.refNum);
    DisposeImageResources(&state.resources);
}

void ScitexDescribe(const ScitexFileState &s, RasterFormatState &out)
{
    switch (s.channels) {
    case 1: out.mode = kModeGrey; break;
    case 3: out.mode = kModeRGB; break;
    case 4: out.mode = kModeCMYK; break;
    default: out.mode = kModeOther; break;
    }
    out.bits = 8;
    out.planar = 0;
    out.columns = s.columns;
    out.rows = s.rows;
    out.channels = int16_t(s.channels);
    out.colorTable = nullptr;
    // With units 0, 1000 columns over 254 mm is 10 inches, giving an hRes of 100.
    const double toInches = s.units == 0 ? 1.0 / 25.4 : 1.0;
    out.hRes = ClampToFloat(double(s.columns) / (s.widthUnits * toInches));
    out.vRes = ClampToFloat(double(s.rows) / (s.heightUnits * toInches));
}

OSErr ScitexFormatGetTile(ScitexFileState &state, const PixelTile &tile, const TileArea &area)
{
    // Get and Put differ only in the direction flag; the layout is rebuilt from the state on each
    // call.
    return TransferArea(state.refNum, LayoutOf(state), tile, area, false);
}

OSErr ScitexFormatPutTile(ScitexFileState &state, const PixelTile &tile, const TileArea &area)
{
    return TransferArea(state.refNum, LayoutOf(state), tile, area, true);
}

}  // namespace regionedit
