// Colour-table files: swatch files ('8BCO'), RIFF palettes ('PAL ') and
// plain 768-byte tables (everything else), and how a file's type is found.
#include <cstring>

#include "GifPalette.h"
#include "ridedu/files/Files.h"

namespace gifx {

namespace {

// A short read is reported as eofErr even when FSRead itself succeeds.
OSErr DoRead(int16_t ref, void *buffer, int32_t count)
{
    int32_t got = count;
    OSErr err = FSRead(ref, &got, buffer);
    if (err == noErr && got != count) err = eofErr;
    return err;
}

// Reads a big-endian word. Callers check the error before they use it.
OSErr DoReadWord(int16_t ref, uint16_t &word)
{
    uint8_t b[2];
    OSErr err = DoRead(ref, b, 2);
    word = uint16_t(b[0] << 8 | b[1]);
    return err;
}

// Moves the file mark relative to its current position, without reading.
OSErr Skip(int16_t ref, int32_t count) { return SetFPos(ref, fsFromMark, count); }

// Swatch layout: a version word that must be 1, a count word, then 10-byte records. Each record
// starts with a zero word and holds three 16-bit components, of which only the high bytes are
// kept. Records after the 256th are not read.
OSErr LoadColorsAsTable(int16_t ref, RGBLookUpTable &table, int32_t &count)
{
    uint16_t version = 0, n = 0;
    if (OSErr err = DoReadWord(ref, version)) return err;
    if (version != 1) return kPaletteBadSignature;
    if (OSErr err = DoReadWord(ref, n)) return err;
    const int32_t used = n > 256 ? 256 : n;
    for (int32_t i = 0; i < used; ++i) {
        uint8_t c[10];
        if (OSErr err = DoRead(ref, c, 10)) return err;
        // Any record whose first word is not zero rejects the whole file.
        if (c[0] != 0 || c[1] != 0) return kPaletteNotRGB;
        table.red[i] = c[2];
        table.green[i] = c[4];
        table.blue[i] = c[6];
    }
    // The count is set only after every record has been read.
    count = used;
    return noErr;
}

OSErr LoadMicrosoftPalette(int16_t ref, RGBLookUpTable &table, int32_t &count)
{
    uint8_t head[12];
    if (OSErr err = DoRead(ref, head, 12)) return err;
    // The first 12 bytes must read "RIFF", four bytes not checked here, then "PAL ".
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "PAL ", 4) != 0) return kPaletteBadSignature;
    // A seek past the end is reported as eofErr, the same as a short read.
    if (OSErr err = Skip(ref, 10)) return err == posErr ? eofErr : err;
    uint8_t n[2];
    if (OSErr err = DoRead(ref, n, 2)) return err;
    // The entry count is little-endian and is capped at 256. Each entry is 4 bytes, and its fourth
    // byte is ignored.
    const int32_t entries = n[0] | n[1] << 8;
    const int32_t used = entries > 256 ? 256 : entries;
    for (int32_t i = 0; i < used; ++i) {
        uint8_t e[4];
        if (OSErr err = DoRead(ref, e, 4)) return err;
        table.red[i] = e[0];
        table.green[i] = e[1];
        table.blue[i] = e[2];
    }
    count = used;
    return noErr;
}

// Reads exactly 768 bytes as 256 RGB triples. A shorter file fails with eofErr, and any bytes
// after 768 are ignored.
OSErr LoadTableFile(int16_t ref, RGBLookUpTable &table, int32_t &count)
{
    uint8_t rgb[768];
    if (OSErr err = DoRead(ref, rgb, 768)) return err;
    for (int i = 0; i < 256; ++i) {
        table.red[i] = rgb[3 * i];
        table.green[i] = rgb[3 * i + 1];
        table.blue[i] = rgb[3 * i + 2];
    }
    count = 256;
    return noErr;
}

// name is a Pascal string whose length is in name[0]. Only the text after the last dot is
// compared, byte for byte and with case, over its own length. For example, "pal.AC" matches "ACO".
// A name that ends in a dot never matches.
bool ExtensionMatches(ConstStr255Param name, const char *wanted)
{
    const int length = name[0];
    int dot = -1;
    for (int i = length; i >= 1; --i)
        if (name[i] == '.') {
            dot = i;
            break;
        }
    if (dot < 0) return false;
    const int extensionLength = length - dot;
    if (extensionLength == 0 || extensionLength > int(std::strlen(wanted))) return false;
    return std::memcmp(name + dot + 1, wanted, size_t(extensionLength)) == 0;
}

bool IsReaderType(OSType t) { return t == kSwatchType || t == kColorTableType || t == kRiffPaletteType; }

}  // namespace

bool IsPaletteFile(OSType fileType, ConstStr255Param name)
{
    if (IsReaderType(fileType)) return true;
    return ExtensionMatches(name, "ACO") || ExtensionMatches(name, "ACT") || ExtensionMatches(name, "PAL");
}

OSType PaletteFileType(const FSSpec &file)
{
    // The Finder information (an AppleDouble companion, else the name's
    // extension in either case) decides when it names one of the readers.
    FInfo info{};
    if (FSpGetFInfo(&file, &info) == noErr && IsReaderType(info.fdType)) return info.fdType;
    // Otherwise the first bytes: a RIFF palette, or a swatch file whose
    // length fits its count; a plain table is anything of 768 bytes or more.
    int16_t ref = 0;
    // If the file cannot be opened, the Finder type is returned as read. It stays zero when
    // FSpGetFInfo failed, because info starts zeroed.
    if (FSpOpenDF(&file, fsRdPerm, &ref) != noErr) return info.fdType;
    uint8_t head[12] = {};
    int32_t got = 12;
    // The result is not checked; got and the zeroed head show how much arrived.
    FSRead(ref, &got, head);
    int32_t length = 0;
    GetEOF(ref, &length);
    FSClose(ref);
    if (got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "PAL ", 4) == 0)
        return kRiffPaletteType;
    if (got >= 4 && head[0] == 0 && head[1] == 1) {
        const int32_t n = head[2] << 8 | head[3];
        // The swatch count is big-endian, and the file must hold 4 + 10 × n bytes. For example, n
        // = 16 needs at least 164 bytes. A file of exactly 768 bytes is left to the plain-table
        // test.
        if (length >= 4 + 10 * n && length != 768) return kSwatchType;
    }
    return length >= 768 ? kColorTableType : info.fdType;
}

OSErr LoadColorTable(RGBLookUpTable &table, int32_t &count, const FSSpec &file, OSType fileType)
{
    int16_t ref = 0;
    if (OSErr err = FSpOpenDF(&file, fsRdPerm, &ref)) return err;
    // Loads into a zeroed scratch table, so the caller's table and count change only on success.
    RGBLookUpTable loaded;
    std::memset(&loaded, 0, sizeof loaded);
    int32_t loadedCount = 0;
    OSErr err;
    switch (fileType) {
    case kSwatchType: err = LoadColorsAsTable(ref, loaded, loadedCount); break;
    case kRiffPaletteType: err = LoadMicrosoftPalette(ref, loaded, loadedCount); break;
    // '8BCT' and every type not handled above are read as a plain 768-byte table.
    default: err = LoadTableFile(ref, loaded, loadedCount); break;
    }
    // The file is closed whether or not the read succeeded.
    FSClose(ref);
    if (err != noErr) return err;
    table = loaded;
    count = loadedCount;
    return noErr;
}

}  // namespace gifx
