// The GIF89a writer: header and colour table, comment and graphic control
// extensions, the image descriptor and the LZW data in sub-blocks, rows in
// order or in the four interlace passes.
#include <cstring>
#include <new>

#include "CodePacker.h"
#include "GifExport.h"
#include "LZWCodec.h"
#include "utils/FastFile.h"

namespace gifx {

// Returns the smallest bits with 2^bits >= count, and 0 below 2. For example, 17 gives 5, 256
// gives 8 and 257 gives 9. The shift is 64-bit so it cannot overflow.
int32_t CeilLog2(int32_t count)
{
    if (count < 2) return 0;
    int32_t bits = 0;
    while ((int64_t(1) << bits) < count) ++bits;
    return bits;
}

namespace {

// Keeps the first error in error. Write does nothing once it is set, so the Output calls can
// follow one another unchecked and Done returns that first error. The expected order is Open,
// header, table, optional comment, optional graphic control extension, descriptor, data, then
// Done.
class GIF89Writer {
public:
    // tableBits is held to the 1 to 8 range a GIF colour table allows: 2 colours give 1, 3 give 2,
    // and 300 give 8.
    GIF89Writer(int32_t count) : colorCount(count)
    {
        tableBits = CeilLog2(count);
        if (tableBits < 1) tableBits = 1;
        if (tableBits > 8) tableBits = 8;
    }
    // Done closes the file on every path, including when the destructor runs after an explicit
    // Done, which then finds nothing open.
    ~GIF89Writer() { Done(); }

    // On failure fileRef is cleared so Done does not close it. SetEOF truncates an existing file,
    // and its failure is ignored.
    OSErr Open(const FSSpec &file)
    {
        error = FSpOpenDF(&file, fsWrPerm, &fileRef);
        if (error != noErr) {
            fileRef = 0;
            return error;
        }
        if (SetEOF(fileRef, 0) != noErr) {}
        fastFile = FastOpen(fileRef, kFastWrite);
        if (!fastFile) error = resultNoMemory;
        return error;
    }

    void OutputHeaderInfo(int32_t rows, int32_t columns)
    {
        uint8_t head[13];
        std::memcpy(head, "GIF89a", 6);
        PutWord(head + 6, columns);
        PutWord(head + 8, rows);
        // The packed byte holds the global-table flag 0x80, the colour resolution and the table
        // size, both as tableBits-1. For example, 5 bits give 0xC4.
        head[10] = uint8_t(0x80 | (tableBits - 1) << 4 | (tableBits - 1));
        // Background 0xFF, unless the table is smaller: an index past the
        // table makes readers refuse the file.
        head[11] = uint8_t(tableBits == 8 ? 0xFF : 0);
        head[12] = 0;     // aspect
        Write(head, 13);
    }

    // Writes 2^tableBits entries, zero-filled past colorCount. For example, 17 colours give 32
    // entries, which is 96 bytes.
    void OutputCLUT(const RGBLookUpTable &table)
    {
        uint8_t bytes[768];
        const int32_t entries = 1 << (tableBits < 8 ? tableBits : 8);
        for (int32_t i = 0; i < entries; ++i) {
            const bool used = i < colorCount && i < 256;
            bytes[3 * i] = used ? table.red[i] : 0;
            bytes[3 * i + 1] = used ? table.green[i] : 0;
            bytes[3 * i + 2] = used ? table.blue[i] : 0;
        }
        Write(bytes, 3 * entries);
    }

    // The text goes in sub-blocks of at most 255 bytes, each led by its length, and ends with a
    // zero-length block. For example, 600 bytes give blocks of 255, 255 and 90.
    void OutputCommentBlock(const uint8_t *text, int32_t length)
    {
        const uint8_t intro[2] = {0x21, 0xFE};
        Write(intro, 2);
        while (length > 0) {
            const int32_t n = length > 255 ? 255 : length;
            const uint8_t size = uint8_t(n);
            Write(&size, 1);
            Write(text, n);
            text += n;
            length -= n;
        }
        const uint8_t end = 0;
        Write(&end, 1);
    }

    void OutputGraphicsExtension(int32_t transparentIndex)
    {
        // The fields are: block size 4, flags 0x01 (transparent index present), zero delay, the
        // index as a byte, and the terminator.
        const uint8_t block[8] = {0x21, 0xF9, 0x04, 0x01, 0, 0, uint8_t(transparentIndex), 0};
        Write(block, 8);
    }

    void OutputImageDesc(int32_t rows, int32_t columns, bool interlace)
    {
        uint8_t desc[11];
        desc[0] = ',';
        PutWord(desc + 1, 0);
        PutWord(desc + 3, 0);
        PutWord(desc + 5, columns);
        PutWord(desc + 7, rows);
        desc[9] = interlace ? 0x40 : 0;
        // This byte after the descriptor is the LZW minimum code size that opens the image data;
        // GIF needs at least 2, so a 1-bit table still uses 2.
        desc[10] = uint8_t(tableBits < 2 ? 2 : tableBits);
        Write(desc, 11);
    }

    // The LZW codes go through the packer, whose EmitBlock callback writes them as sub-blocks
    // through Write, so the sticky error applies to them too.
    void OutputData(const uint8_t *data, int32_t rows, int32_t columns, int32_t rowBytes, bool interlace)
    {
        if (error != noErr) return;
        if (OSErr err = lzw::AllocateLZW(lzw, false)) {
            error = err;
            return;
        }
        lzw::PackerStart(packer, EmitBlock, this);
        lzw.refCon = &packer;
        const int dataSize = tableBits < 2 ? 2 : tableBits;
        error = lzw::LZWCompressStart(lzw, dataSize, true, 0, lzw::PutCodeword, &packer);
        // Indices past the table would not fit the code size.
        const uint8_t mask = uint8_t((1 << dataSize) - 1);
        uint8_t *masked = nullptr;
        auto row = [&](int32_t y) {
            const uint8_t *p = data + size_t(y) * rowBytes;
            if (dataSize < 8) {
                for (int32_t x = 0; x < columns; ++x) masked[x] = p[x] & mask;
                p = masked;
            }
            lzw::LZWCompress(lzw, p, columns);
        };
        if (dataSize < 8) {
            masked = new (std::nothrow) uint8_t[size_t(columns)];
            if (!masked) error = resultNoMemory;
        }
        if (error == noErr) {
            if (interlace) {
                // The four passes take rows 0, 8, 16…; then 4, 12…; then 2, 6, 10…; then 1, 3, 5….
                // Five rows come out as 0, 4, 2, 1, 3.
                static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4 && error == noErr; ++pass)
                    for (int32_t y = kStart[pass]; y < rows && error == noErr; y += kStep[pass]) row(y);
            } else {
                for (int32_t y = 0; y < rows && error == noErr; ++y) row(y);
            }
            // Compression is ended and flushed only if setup succeeded. The LZW state is freed
            // either way.
            lzw::LZWCompressEnd(lzw);
            lzw::PackerFlush(packer);
        }
        delete[] masked;
        lzw::DeallocateLZW(lzw);
        // These bytes are the empty block that ends the image data and the GIF trailer.
        const uint8_t tail[2] = {0, ';'};
        Write(tail, 2);
    }

    // Closes the fast file before the file it writes through, keeps the first error, and clears
    // both handles.
    OSErr Done()
    {
        if (fastFile) {
            OSErr err = FastClose(fastFile);
            if (error == noErr) error = err;
            fastFile = nullptr;
        }
        if (fileRef) {
            OSErr err = FSClose(fileRef);
            if (error == noErr) error = err;
            fileRef = 0;
        }
        return error;
    }

    OSErr error = noErr;

private:
    // Writes little-endian, low byte first: 640 is written as 0x80, 0x02.
    static void PutWord(uint8_t *p, int32_t v)
    {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    static void EmitBlock(void *refCon, const uint8_t *bytes, int32_t count)
    {
        static_cast<GIF89Writer *>(refCon)->Write(bytes, count);
    }
    // A write that stores fewer bytes than asked becomes ioErr.
    void Write(const void *bytes, int32_t count)
    {
        if (error != noErr || count <= 0) return;
        int32_t n = count;
        error = FastWrite(fastFile, &n, bytes);
        if (error == noErr && n != count) error = ioErr;
    }

    int16_t fileRef = 0;
    FastFile fastFile = nullptr;
    lzw::LZWData lzw{};
    lzw::GIFCodePacker packer{};
    int32_t colorCount;
    int32_t tableBits;
};

}  // namespace

OSErr WriteGIF89(const FSSpec &file, int32_t rows, int32_t columns, const uint8_t *data, int32_t rowBytes,
                 bool interlace, int32_t transparentIndex, const RGBLookUpTable &table, int32_t colorCount,
                 const uint8_t *commentText, int32_t commentLength)
{
    // The sizes must fit the 16-bit fields of the header and descriptor.
    if (rows <= 0 || columns <= 0 || rows > 0xFFFF || columns > 0xFFFF || !data) return paramErr;
    GIF89Writer writer(colorCount);
    if (OSErr err = writer.Open(file)) return err;
    writer.OutputHeaderInfo(rows, columns);
    writer.OutputCLUT(table);
    if (commentText && commentLength > 0) writer.OutputCommentBlock(commentText, commentLength);
    // A transparentIndex of -1 means no transparency, so no graphic control extension is written.
    if (transparentIndex != -1) writer.OutputGraphicsExtension(transparentIndex);
    writer.OutputImageDesc(rows, columns, interlace);
    writer.OutputData(data, rows, columns, rowBytes, interlace);
    return writer.Done();
}

}  // namespace gifx
