// TIFF: the first image file directory into the common description, and
// area transfers for strips of chunky, uncompressed 8-bit samples.
//
// Open refuses (300) what would let a Put write outside the image's own
// bytes: strips shorter than their rows by the byte counts, strips running
// past the end of the file, strips overlapping the header, any directory
// (every one of the chain, and the EXIF, GPS and interoperability
// directories they point at), a tag's values or each other, and strip
// tables that do not cover every row. Every count is checked against the file before anything is read or
// allocated for it.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "RasterFormatsInternal.h"
#include "ridedu/memory/Memory.h"

namespace regionedit {

namespace {

enum : uint16_t {
    kTypeByte = 1, kTypeASCII = 2, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5,
    kTypeSByte = 6, kTypeUndefined = 7, kTypeSShort = 8, kTypeSLong = 9, kTypeSRational = 10,
    kTypeFloat = 11, kTypeDouble = 12, kTypeIFD = 13,
};

// Tags whose value is the offset of a directory of metadata: EXIF, GPS,
// and interoperability (inside the EXIF directory).
constexpr uint16_t kSubDirectoryTags[] = {34665, 34853, 40965};
// Directories and entries the metadata walk reads at most; a file that
// holds more is refused rather than read without end.
constexpr size_t kMaxDirectories = 4096;
constexpr int64_t kMaxDirectoryEntries = int64_t(1) << 20;

int64_t TypeSize(uint16_t type)
{
    switch (type) {
    case kTypeShort: case kTypeSShort: return 2;
    case kTypeLong: case kTypeSLong: case kTypeFloat: case kTypeIFD: return 4;
    case kTypeRational: case kTypeSRational: case kTypeDouble: return 8;
    default: return 1;
    }
}

// The most strips an image of at most 30000 rows and 16 planes can use.
constexpr int64_t kMaxStrips = 30000 * 16;
// Values are read through a window of at most this many bytes.
constexpr int64_t kWindowBytes = 65536;

struct IFDEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {};
    int64_t position = 0;  // of the entry in the file
};

struct Extent {
    int64_t start;
    int64_t length;
    bool strip = false;  // else the header, the directory or a tag's values
};

// Reads one entry's values in order, from the entry itself when they fit in
// its four bytes (ParseIFDEntry's rule: type size x count below 5), else
// from the file at the entry's value offset. Reading past the entry's
// values is malformed.
class ValueReader {
public:
    ValueReader(const TIFFFileState &state, const IFDEntry &entry) : state_(state), entry_(entry) {}

    // Locates the values; 300 when they do not lie inside the file.
    OSErr Start(int64_t fileLength, std::vector<Extent> &extents)
    {
        bytes_ = TypeSize(entry_.type) * int64_t(entry_.count);
        if (bytes_ <= 4) {
            inEntry_ = true;
            start_ = entry_.position + 8;
            return noErr;
        }
        start_ = Unsigned32(entry_.value);
        if (start_ + bytes_ > fileLength) return kTIFFMalformed;
        extents.push_back({start_, bytes_});
        return noErr;
    }
    int64_t Bytes() const { return bytes_; }
    int64_t Start() const { return start_; }
    void SeekValue(int64_t index) { next_ = index * TypeSize(entry_.type); }

    OSErr ParseLong(int64_t min, int64_t max, int64_t *value)
    {
        *value = 0;
        uint8_t b[4];
        int64_t v;
        switch (entry_.type) {
        case kTypeByte: case kTypeSByte:
            if (OSErr err = Take(1, b)) return err;
            v = entry_.type == kTypeByte ? int64_t(b[0]) : int64_t(int8_t(b[0]));
            break;
        case kTypeShort: case kTypeSShort: {
            if (OSErr err = Take(2, b)) return err;
            uint16_t u = state_.littleEndian ? uint16_t(b[1] << 8 | b[0]) : uint16_t(b[0] << 8 | b[1]);
            v = entry_.type == kTypeShort ? int64_t(u) : int64_t(int16_t(u));
            break;
        }
        case kTypeLong: case kTypeSLong: {
            if (OSErr err = Take(4, b)) return err;
            uint32_t u = Unsigned32(b);
            v = entry_.type == kTypeLong ? int64_t(u) : int64_t(int32_t(u));
            break;
        }
        default:
            return kTIFFMalformed;
        }
        if (v < min || v > max) return kTIFFMalformed;
        *value = v;
        return noErr;
    }

    OSErr ParseWord(int64_t min, int64_t max, int32_t *value)
    {
        int64_t v = 0;
        OSErr err = ParseLong(min, max, &v);
        *value = int16_t(uint16_t(v));
        return err;
    }

    OSErr ParseFloat(float *value)
    {
        *value = 0.0f;
        if (entry_.type == kTypeRational || entry_.type == kTypeSRational) {
            uint8_t b[8];
            if (OSErr err = Take(8, b)) return err;
            uint32_t num = Unsigned32(b), den = Unsigned32(b + 4);
            double n = entry_.type == kTypeRational ? double(num) : double(int32_t(num));
            double d = entry_.type == kTypeRational ? double(den) : double(int32_t(den));
            *value = d == 0.0 ? 0.0f : ClampToFloat(n / d);
            return noErr;
        }
        int64_t v = 0;
        if (OSErr err = ParseLong(-2147483647, 2147483647, &v)) return err;
        *value = float(v);
        return noErr;
    }

    uint32_t Unsigned32(const uint8_t *b) const
    {
        return state_.littleEndian ? uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]
                                   : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }

private:
    OSErr Take(int64_t n, uint8_t *out)
    {
        int64_t limit = inEntry_ ? 4 : bytes_;
        if (next_ + n > limit) return kTIFFMalformed;
        if (inEntry_) {
            std::memcpy(out, entry_.value + next_, size_t(n));
        } else {
            if (next_ < windowStart_ || next_ + n > windowStart_ + int64_t(window_.size())) {
                int64_t length = std::min(kWindowBytes, bytes_ - next_);
                window_.resize(size_t(length));
                windowStart_ = next_;
                if (OSErr err = ReadBytesAt(state_.refNum, start_ + next_, length, window_.data()))
                    return err == eofErr ? kTIFFMalformed : err;
            }
            std::memcpy(out, window_.data() + (next_ - windowStart_), size_t(n));
        }
        next_ += n;
        return noErr;
    }

    const TIFFFileState &state_;
    const IFDEntry &entry_;
    bool inEntry_ = false;
    int64_t start_ = 0;
    int64_t bytes_ = 0;
    int64_t next_ = 0;
    std::vector<uint8_t> window_;
    int64_t windowStart_ = 0;
};

OSErr ParseOffsets(TIFFFileState &s, const IFDEntry &entry, ValueReader &values)
{
    if (entry.count == 0 || s.offsetsGiven) return kTIFFMalformed;
    s.offsetsGiven = true;
    s.tiled = entry.tag == 324;
    // Tiles are never transferred: only their number is kept.
    if (s.tiled) {
        s.stripOffsets.assign(0, 0);
        return noErr;
    }
    if (int64_t(entry.count) > kMaxStrips) return kTIFFMalformed;
    s.stripOffsets.resize(entry.count);
    for (uint32_t i = 0; i < entry.count; ++i) {
        int64_t v = 0;
        if (OSErr err = values.ParseLong(0, 4294967295LL, &v)) return err;
        s.stripOffsets[i] = uint32_t(v);
    }
    return noErr;
}

OSErr ParseByteCounts(TIFFFileState &s, const IFDEntry &entry, ValueReader &values, uint32_t offsetsCount)
{
    if (!s.offsetsGiven || s.byteCountsGiven || s.tiled != (entry.tag == 325) || entry.count != offsetsCount)
        return kTIFFMalformed;
    s.byteCountsGiven = true;
    if (s.tiled) return noErr;
    s.stripByteCounts.resize(entry.count);
    for (uint32_t i = 0; i < entry.count; ++i) {
        int64_t v = 0;
        if (OSErr err = values.ParseLong(0, 4294967295LL, &v)) return err;
        s.stripByteCounts[i] = uint32_t(v);
    }
    return noErr;
}

// 768 bytes: n = min(256, count / 3) values of each colour, the reds, greens
// and blues each count / 3 values apart. High bytes, unless every value read
// has a zero high byte (a writer that stored 8-bit values): then low bytes.
OSErr ParseColorMap(TIFFFileState &s, const IFDEntry &entry, ValueReader &values)
{
    const int64_t perColour = int64_t(entry.count) / 3;
    const int64_t n = std::min<int64_t>(256, perColour);
    std::vector<uint16_t> read(size_t(3 * n));
    bool anyHigh = false;
    for (int colour = 0; colour < 3; ++colour) {
        values.SeekValue(colour * perColour);
        for (int64_t i = 0; i < n; ++i) {
            int64_t v = 0;
            if (OSErr err = values.ParseLong(0, 65535, &v)) return err;
            read[size_t(colour * n + i)] = uint16_t(v);
            anyHigh = anyHigh || v > 255;
        }
    }
    if (!s.colorTable) {
        s.colorTable = reinterpret_cast<uint8_t *>(NewPtrClear(768));
        if (!s.colorTable) return resultNoMemory;
    }
    std::memset(s.colorTable, 0, 768);
    for (int colour = 0; colour < 3; ++colour)
        for (int64_t i = 0; i < n; ++i) {
            uint16_t v = read[size_t(colour * n + i)];
            s.colorTable[colour * 256 + i] = anyHigh ? uint8_t(v >> 8) : uint8_t(v);
        }
    return noErr;
}

OSErr ParseTag(TIFFFileState &s, const IFDEntry &entry, ValueReader &values)
{
    int64_t v = 0;
    OSErr err = noErr;
    switch (entry.tag) {
    case 256:
        if (!(err = values.ParseLong(1, 30000, &v))) s.width = s.tileWidth = int32_t(v);
        break;
    case 257:
        if (!(err = values.ParseLong(1, 30000, &v))) s.height = int32_t(s.rowsPerStrip = v);
        break;
    case 258: {
        // One value per sample; more than the 16 samples allowed is malformed.
        if (entry.count > 16) return kTIFFMalformed;
        if ((err = values.ParseLong(1, 32, &v))) break;
        s.bitsPerSample = int32_t(v);
        for (uint32_t i = 1; i < entry.count && !err; ++i) {
            int64_t next = 0;
            err = values.ParseLong(1, 32, &next);
            if (!err && next != v) err = kTIFFMalformed;
        }
        break;
    }
    case 259:
        if (!(err = values.ParseLong(0, 65535, &v))) s.compression = v == 0 ? 1 : int32_t(v);
        break;
    case 262:
        if (!(err = values.ParseLong(0, 8, &v))) s.photometric = int32_t(v);
        break;
    case 266:
        if (!(err = values.ParseLong(1, 2, &v))) s.fillOrder = int32_t(v);
        break;
    case 273: case 324:
        err = ParseOffsets(s, entry, values);
        break;
    case 277:
        if (!(err = values.ParseLong(1, 16, &v))) s.samplesPerPixel = int32_t(v);
        break;
    case 278:
        // Writers store 2^32 - 1 for "one strip": the full unsigned range.
        if (!(err = values.ParseLong(0, 4294967295LL, &v))) s.rowsPerStrip = v ? std::min<int64_t>(v, s.height) : s.height;
        break;
    case 279: case 325: {
        uint32_t offsetsCount = s.tiled ? entry.count : uint32_t(s.stripOffsets.size());
        err = ParseByteCounts(s, entry, values, offsetsCount);
        break;
    }
    case 282:
        err = values.ParseFloat(&s.xResolution);
        break;
    case 283:
        err = values.ParseFloat(&s.yResolution);
        break;
    case 284:
        if (!(err = values.ParseLong(0, 2, &v))) s.planarConfiguration = v == 0 ? 1 : int32_t(v);
        break;
    case 296:
        if (!(err = values.ParseLong(1, 3, &v))) s.resolutionUnit = int32_t(v);
        break;
    case 317:
        if (!(err = values.ParseLong(1, 2, &v))) s.predictor = int32_t(v);
        break;
    case 320:
        err = ParseColorMap(s, entry, values);
        break;
    case 322:
        if (!(err = values.ParseLong(1, 2147483647, &v))) s.tileWidth = int32_t(v);
        break;
    case 323:
        if (!(err = values.ParseLong(1, 2147483647, &v))) s.rowsPerStrip = v;
        break;
    case 336: {
        int64_t first = 0, second = 0;
        if (!(err = values.ParseLong(0, 255, &first)) && !(err = values.ParseLong(0, 255, &second)))
            s.dotRangeAscending = second >= first;
        break;
    }
    case 338:
        s.extraSamples = int32_t(std::min<uint32_t>(entry.count, 16));
        break;
    case 34377:
        // A damaged resource block costs only the resources.
        if (ParseImageResources(s.refNum, values.Start(), values.Bytes(), &s.resources) == resultNoMemory)
            err = resultNoMemory;
        break;
    default:
        break;
    }
    return err;
}

bool Transferable(const TIFFFileState &s)
{
    return !s.tiled && s.planarConfiguration == 1 && s.compression == 1 && s.bitsPerSample == 8;
}

// Strips must cover every row; for a layout that transfers, each strip's
// rows must lie inside the file and its byte count, apart from the header,
// the directory, the tags' values and every other strip.
OSErr CheckStrips(const TIFFFileState &s, std::vector<Extent> extents, int64_t fileLength)
{
    if (s.tiled) return noErr;
    const int64_t rps = s.rowsPerStrip > 0 ? s.rowsPerStrip : s.height;
    const int64_t stripsPerPlane = (s.height + rps - 1) / rps;
    const int64_t planes = s.planarConfiguration == 2 ? s.samplesPerPixel : 1;
    if (int64_t(s.stripOffsets.size()) < stripsPerPlane * planes) return kTIFFMalformed;
    if (!Transferable(s)) return noErr;
    const int64_t rowBytes = int64_t(s.width) * s.samplesPerPixel;
    for (int64_t strip = 0; strip < stripsPerPlane; ++strip) {
        int64_t rows = std::min(rps, s.height - strip * rps);
        int64_t need = rows * rowBytes;
        int64_t start = s.stripOffsets[size_t(strip)];
        if (s.byteCountsGiven && int64_t(s.stripByteCounts[size_t(strip)]) < need) return kTIFFMalformed;
        if (start + need > fileLength) return kTIFFMalformed;
        extents.push_back({start, need, true});
    }
    // A strip may share no byte with anything else; tags may share values
    // (writers point XResolution and YResolution at one rational).
    std::sort(extents.begin(), extents.end(), [](const Extent &a, const Extent &b) { return a.start < b.start; });
    int64_t end = 0, stripEnd = 0;
    for (const Extent &e : extents) {
        if (e.length <= 0) continue;
        if (e.start < (e.strip ? end : stripEnd)) return kTIFFMalformed;
        end = std::max(end, e.start + e.length);
        if (e.strip) stripEnd = std::max(stripEnd, e.start + e.length);
    }
    return noErr;
}

OSErr ParseIFD(TIFFFileState &s, int64_t fileLength, std::vector<Extent> &extents)
{
    uint16_t count = 0;
    if (OSErr err = SeekTo(s.refNum, s.ifdOffset)) return err;
    if (OSErr err = ReadWord(s.refNum, s.littleEndian, &count)) return err;
    std::vector<uint8_t> raw(size_t(count) * 12);
    if (OSErr err = ReadBytesAt(s.refNum, s.ifdOffset + 2, int64_t(raw.size()), raw.data())) return err;
    int64_t directoryEnd = s.ifdOffset + 2 + int64_t(raw.size());
    uint32_t next = 0;
    if (directoryEnd + 4 <= fileLength && ReadLong(s.refNum, s.littleEndian, &next) == noErr) {
        s.nextIFD = next;  // kept, never followed
        directoryEnd += 4;
    }
    extents.push_back({s.ifdOffset, directoryEnd - s.ifdOffset});

    std::vector<IFDEntry> entries(count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t *e = raw.data() + size_t(i) * 12;
        IFDEntry &entry = entries[i];
        entry.tag = s.littleEndian ? uint16_t(e[1] << 8 | e[0]) : uint16_t(e[0] << 8 | e[1]);
        entry.type = s.littleEndian ? uint16_t(e[3] << 8 | e[2]) : uint16_t(e[2] << 8 | e[3]);
        entry.count = s.littleEndian ? uint32_t(e[7]) << 24 | uint32_t(e[6]) << 16 | uint32_t(e[5]) << 8 | e[4]
                                     : uint32_t(e[4]) << 24 | uint32_t(e[5]) << 16 | uint32_t(e[6]) << 8 | e[7];
        std::memcpy(entry.value, e + 8, 4);
        entry.position = s.ifdOffset + 2 + int64_t(i) * 12;
    }
    // Ascending tag order, whatever order the file stores them in.
    std::stable_sort(entries.begin(), entries.end(), [](const IFDEntry &a, const IFDEntry &b) { return a.tag < b.tag; });
    for (const IFDEntry &entry : entries) {
        ValueReader values(s, entry);
        if (OSErr err = values.Start(fileLength, extents)) return err;
        if (OSErr err = ParseTag(s, entry, values)) return err;
    }
    return noErr;
}

// Every directory of the file besides the image's own, and their values,
// as extents that strips may not overlap: the chain from the first
// directory on, and the sub-directories of kSubDirectoryTags that any of
// them names. Nothing of them is parsed; parts outside the file hold no
// byte a strip could reach and are left out.
OSErr CollectDirectories(const TIFFFileState &s, int64_t fileLength, std::vector<Extent> &extents)
{
    auto clipped = [&](int64_t start, int64_t length) {
        if (start >= fileLength || length <= 0) return;
        extents.push_back({start, std::min(length, fileLength - start)});
    };
    auto word = [&](const uint8_t *b) { return s.littleEndian ? uint16_t(b[1] << 8 | b[0]) : uint16_t(b[0] << 8 | b[1]); };
    auto longWord = [&](const uint8_t *b) {
        return s.littleEndian ? uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]
                              : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    std::vector<int64_t> pending{s.ifdOffset}, seen;
    int64_t entriesRead = 0;
    while (!pending.empty()) {
        const int64_t at = pending.back();
        pending.pop_back();
        if (at < 8 || at + 2 > fileLength || std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
        if (seen.size() == kMaxDirectories) return kTIFFMalformed;
        seen.push_back(at);
        uint8_t countBytes[2];
        if (OSErr err = ReadBytesAt(s.refNum, at, 2, countBytes)) return err;
        const int64_t count = word(countBytes);
        entriesRead += count;
        if (entriesRead > kMaxDirectoryEntries) return kTIFFMalformed;
        // The entries and the next directory's offset that lie in the file.
        const int64_t available = std::min<int64_t>(count * 12 + 4, fileLength - at - 2);
        std::vector<uint8_t> raw(static_cast<size_t>(available));
        if (OSErr err = ReadBytesAt(s.refNum, at + 2, available, raw.data())) return err;
        clipped(at, 2 + count * 12 + 4);
        for (int64_t i = 0; i < count && (i + 1) * 12 <= available; ++i) {
            const uint8_t *e = raw.data() + i * 12;
            const uint16_t tag = word(e), type = word(e + 2);
            const int64_t bytes = TypeSize(type) * int64_t(longWord(e + 4));
            const int64_t value = longWord(e + 8);
            if (bytes > 4) clipped(value, bytes);
            if (std::find(std::begin(kSubDirectoryTags), std::end(kSubDirectoryTags), tag) !=
                std::end(kSubDirectoryTags))
                pending.push_back(bytes > 4 ? int64_t(0) : value);
        }
        if (count * 12 + 4 <= available) pending.push_back(longWord(raw.data() + count * 12));
    }
    return noErr;
}

OSErr OpenSteps(TIFFFileState &s)
{
    int64_t fileLength = 0;
    if (OSErr err = GetFileLength(s.refNum, &fileLength)) return err;
    uint16_t order = 0, version = 0;
    uint32_t first = 0;
    if (OSErr err = ReadWord(s.refNum, false, &order)) return err;
    if (order != 0x4949 && order != 0x4D4D) return kTIFFMalformed;
    s.littleEndian = order == 0x4949;
    if (OSErr err = ReadWord(s.refNum, s.littleEndian, &version)) return err;
    if (version != 42) return kTIFFMalformed;
    if (OSErr err = ReadLong(s.refNum, s.littleEndian, &first)) return err;
    s.ifdOffset = first;
    if (s.ifdOffset < 8 || s.ifdOffset + 2 > fileLength) return kTIFFMalformed;
    std::vector<Extent> extents{{0, 8}};
    if (OSErr err = ParseIFD(s, fileLength, extents)) return err;
    if (s.photometric < 0 || s.width < 0 || s.height < 0 || !s.offsetsGiven) return kTIFFMalformed;
    if (Transferable(s))
        if (OSErr err = CollectDirectories(s, fileLength, extents)) return err;
    s.invert = (s.photometric == 0 && s.bitsPerSample > 1) || (s.photometric == 1 && s.bitsPerSample == 1);
    return CheckStrips(s, std::move(extents), fileLength);
}

TransferLayout LayoutOf(const TIFFFileState &s)
{
    TransferLayout layout;
    layout.rows = s.height;
    layout.columns = s.width;
    layout.channels = s.samplesPerPixel;
    layout.unitChannels = s.samplesPerPixel;
    const int64_t rowBytes = int64_t(s.width) * s.samplesPerPixel;
    const int64_t rps = s.rowsPerStrip;
    const std::vector<uint32_t> *offsets = &s.stripOffsets;
    // SeekToRow: the strip holding the row, then the row within it.
    layout.unitStart = [offsets, rowBytes, rps](int32_t row, int32_t) {
        int64_t strip = row / rps;
        return int64_t((*offsets)[size_t(strip)]) + (row - strip * rps) * rowBytes;
    };
    const bool invert = s.invert;
    const bool lab = s.photometric == 8 && s.bitsPerSample == 8;
    const bool inks = s.photometric == 5 && s.dotRangeAscending;
    if (invert || lab || inks) {
        // The corrections, on the area's channels only.
        layout.correct = [invert, lab, inks](const PixelTile &buffer, const TileArea &area) {
            auto within = [&](int32_t first, int32_t limit) {
                TileArea part = area;
                part.firstChannel = std::max(area.firstChannel, first);
                part.channelLimit = std::min(area.channelLimit, limit);
                return part;
            };
            if (invert) InvertTile(buffer, area);
            if (lab) ToggleSignTile(buffer, within(1, 3));
            if (inks) InvertTile(buffer, within(0, 4));
        };
    }
    return layout;
}

}  // namespace

OSErr TIFFFormatOpen(TIFFFileState &state, const RasterFileSpec &fileSpec)
{
    state.fileSpec = fileSpec;
    if (OSErr err = OpenFile(fileSpec, &state.refNum)) return err;
    OSErr err = OpenSteps(state);
    // A file cut short inside its own structures is malformed.
    if (err == eofErr) err = kTIFFMalformed;
    if (err) TIFFFormatClose(state);
    return err;
}

void TIFFFormatClose(TIFFFileState &state)
{
    CloseFile(&state.refNum);
    if (state.colorTable) DisposePtr(reinterpret_cast<Ptr>(state.colorTable));
    state.colorTable = nullptr;
    DisposeImageResources(&state.resources);
    state.stripOffsets.clear();
    state.stripByteCounts.clear();
}

void TIFFDescribe(const TIFFFileState &s, RasterFormatState &out)
{
    switch (s.photometric) {
    case 0: case 1: out.mode = s.bitsPerSample == 1 ? kModeBitmap : kModeGrey; break;
    case 2: out.mode = kModeRGB; break;
    case 3: out.mode = kModeIndexed; break;
    case 5: out.mode = kModeCMYK; break;
    case 8: out.mode = kModeLab; break;
    default: out.mode = kModeOther; break;
    }
    out.bits = int16_t(s.bitsPerSample);
    out.planar = s.planarConfiguration == 1 ? 0 : 1;
    out.columns = s.width;
    out.rows = s.height;
    out.channels = int16_t(s.samplesPerPixel);
    out.colorTable = s.colorTable;
    double scale = s.resolutionUnit == 3 ? 2.54 : 1.0;
    out.hRes = ClampToFloat(double(s.xResolution) * scale);
    out.vRes = ClampToFloat(double(s.yResolution) * scale);
}

OSErr TIFFFormatGetTile(TIFFFileState &state, const PixelTile &tile, const TileArea &area)
{
    if (!Transferable(state)) return kRasterFailed;
    return TransferArea(state.refNum, LayoutOf(state), tile, area, false);
}

OSErr TIFFFormatPutTile(TIFFFileState &state, const PixelTile &tile, const TileArea &area)
{
    if (!Transferable(state)) return kRasterFailed;
    return TransferArea(state.refNum, LayoutOf(state), tile, area, true);
}

}  // namespace regionedit
