// The HAM file: its header and the output file written beside the target.
#include <cstdio>
#include <cstring>

#include "HamExport.h"

namespace ham {

namespace {

// Stores `v` big-endian, most significant byte first, as IFF chunk fields need, and moves `p` past
// the four bytes so calls can follow one another.
void Put32(uint8_t *&p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    p += 4;
}

void Put16(uint8_t *&p, uint16_t v)
{
    p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
    p += 2;
}

// Copies exactly four bytes, so `id` must be a four-letter chunk name; the terminating zero is not
// written.
void PutID(uint8_t *&p, const char *id)
{
    std::memcpy(p, id, 4);
    p += 4;
}

constexpr char kAnnotation[] = "Written by Zelto Lumograph HAM export (V1.0)";
// The 44 here must agree with the ANNO chunk's length in MakeHeader and with kHeaderBytes; a
// different text length would shift every later chunk.
static_assert(sizeof kAnnotation - 1 == 44);

}  // namespace

bool IsScreenSize(int32_t width, int32_t height)
{
    // Only these six exact width and height pairs pass; any other size, even one pixel off,
    // returns false.
    static const int32_t sizes[][2] = {{320, 200}, {320, 400}, {320, 240}, {320, 480}, {352, 240}, {352, 480}};
    for (const auto &s : sizes)
        if (width == s[0] && height == s[1]) return true;
    return false;
}

void MakeHeader(uint8_t out[kHeaderBytes], int32_t width, int32_t height, int32_t rowBytes, bool interlace,
                const Colour palette[kPaletteSize])
{
    // Computed in 64 bits before narrowing: for 320 x 400 with 240 bytes a row, the body is 96,000
    // bytes.
    const uint32_t body = uint32_t(int64_t(height) * rowBytes);
    uint8_t *p = out;
    PutID(p, "FORM");
    // The FORM size counts everything after its own eight bytes: body plus 160, giving 96,160 in
    // the example above.
    Put32(p, body + kHeaderBytes - 8);
    PutID(p, "ILBM");
    PutID(p, "BMHD");
    Put32(p, 20);
    Put16(p, uint16_t(width));
    Put16(p, uint16_t(height));
    Put16(p, 0);
    Put16(p, 0);
    *p++ = 6;  // planes
    *p++ = 0;  // no mask
    *p++ = 0;  // uncompressed
    *p++ = 0;
    Put16(p, 0);
    *p++ = interlace ? 20 : 10;
    *p++ = 11;
    Put16(p, uint16_t(width));
    Put16(p, uint16_t(height));
    // Offsets so far: FORM and ILBM take 12 bytes and BMHD 28, so ANNO starts at 40 and CAMG at
    // 92.
    PutID(p, "ANNO");
    Put32(p, 44);
    std::memcpy(p, kAnnotation, 44);
    p += 44;
    PutID(p, "CAMG");
    Put32(p, 4);
    Put32(p, interlace ? 0x0804 : 0x0800);
    // CMAP starts at 104 and holds 16 three-byte entries; after it, BODY's eight-byte header ends
    // exactly at 168.
    PutID(p, "CMAP");
    Put32(p, 48);
    for (int i = 0; i < kPaletteSize; ++i) {
        *p++ = uint8_t(palette[i].r);
        *p++ = uint8_t(palette[i].g);
        *p++ = uint8_t(palette[i].b);
    }
    PutID(p, "BODY");
    Put32(p, body);
}

void DefaultName(ConstStr255Param documentName, ConstStr255Param suffix, Str255 out)
{
    // Shortens the name only when both together pass 255. For example, a 255-character name with a
    // 4-character suffix keeps 251 characters, so the output is exactly 255 long.
    const int keep = documentName[0] + suffix[0] > 255 ? 255 - suffix[0] : documentName[0];
    std::memcpy(out + 1, documentName + 1, size_t(keep));
    std::memcpy(out + 1 + keep, suffix + 1, size_t(suffix[0]));
    out[0] = uint8_t(keep + suffix[0]);
}

OSErr OutputFile::Open(const FSSpec &target, int16_t script)
{
    Discard();
    target_ = target;
    // Tries the names ending -1 to -999 in the target's folder and takes the first that does not
    // exist yet.
    for (int n = 1; n < 1000; ++n) {
        char text[32];
        const int length = std::snprintf(text, sizeof text, ".hamexport-%d", n);
        Str255 name;
        name[0] = uint8_t(length);
        std::memcpy(name + 1, text, size_t(length));
        FSSpec temp{};
        OSErr err = FSMakeFSSpec(target.vRefNum, target.parID, name, &temp);
        // noErr means that name is already taken, so the next number is tried. Any error other
        // than file-not-found ends the search.
        if (err == noErr) continue;
        if (err != fnfErr) return err;
        err = FSpCreate(&temp, kCreator, kFileType, script);
        // Someone else created this name between the check and the create, so the search moves on.
        if (err == dupFNErr) continue;
        if (err != noErr) return err;
        temp_ = temp;
        haveTemp_ = true;
        err = FSpOpenDF(&temp_, fsRdWrPerm, &refNum_);
        // refNum_ is cleared before Discard so that only the new file is deleted, with no close of
        // an unopened reference number.
        if (err != noErr) {
            refNum_ = 0;
            Discard();
        }
        return err;
    }
    // All 999 names are in use.
    return dupFNErr;
}

OSErr OutputFile::Write(const void *bytes, int32_t count)
{
    int32_t n = count;
    OSErr err = FSWrite(refNum_, &n, bytes);
    // A short write counts as a failure, so callers never need to compare byte counts themselves.
    if (err == noErr && n != count) err = ioErr;
    return err;
}

OSErr OutputFile::Commit()
{
    OSErr err = FSClose(refNum_);
    refNum_ = 0;
    // The temporary file is closed and flushed before it takes the target's place.
    if (err == noErr) err = FlushVol(nullptr, temp_.vRefNum);
    if (err == noErr) {
        FInfo info{};
        // An existing target is swapped rather than overwritten. This keeps the target's identity,
        // and its old contents are then removed with the temporary name.
        if (FSpGetFInfo(&target_, &info) == noErr) {
            // The old file's contents leave with the temporary name.
            err = FSpExchangeFiles(&temp_, &target_);
            if (err == noErr) FSpDelete(&temp_);
        } else {
            err = FSpRename(&temp_, target_.name);
        }
    }
    // Only on success is the temporary file given up, so on any failure Discard below deletes the
    // new data and the target is left as it was.
    if (err == noErr) haveTemp_ = false;
    Discard();
    return err;
}

void OutputFile::Discard()
{
    // Can be called any number of times, from Open, Commit and the destructor; each step is
    // guarded by the state it undoes.
    if (refNum_) FSClose(refNum_);
    refNum_ = 0;
    if (haveTemp_) FSpDelete(&temp_);
    haveTemp_ = false;
}

}  // namespace ham
