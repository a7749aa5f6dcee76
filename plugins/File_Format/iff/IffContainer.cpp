/*
 * Maps chunk ids to kinds and moves chunk data between the file and memory, most significant byte
 * first. Reads go through ChunkReader, which checks every range against fileSize. ChunkWriter
 * keeps its own position, and Begin and End bracket a chunk whose size is written as 0 and patched
 * once its data is known.
 */
#include "IffContainer.h"

namespace iff {

ChunkKind KindOf(uint32_t id)
{
    switch (id) {
    case kIdCAT: return chunkCAT;
    case kIdFORM: return chunkFORM;
    case kIdILBM: return chunkILBM;
    case kIdBMHD: return chunkBMHD;
    case kIdCMAP: return chunkCMAP;
    case kIdDEST: return chunkDEST;
    case kIdBODY: return chunkBODY;
    default: return chunkOther;
    }
}

bool ChunkReader::Header(int64_t position, uint32_t &id, uint32_t &size, OSErr &result) const
{
    uint8_t b[8];
    if (!Read(position, b, 8, result)) return false;
    id = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    size = (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
    return true;
}

bool ChunkReader::Read(int64_t position, void *buffer, int32_t count, OSErr &result) const
{
    // An error from any earlier step stops every later read.
    if (result != noErr) return false;
    if (position < 0 || count < 0 || position + count > fileSize) return false;
    fmtcommon::SetFilePosition(file, position, result);
    fmtcommon::readCount(file, buffer, count, result);
    return result == noErr;
}

void ChunkWriter::Bytes(const void *data, int32_t count)
{
    fmtcommon::writeCount(file, data, count, result);
    // position counts only bytes written without error.
    if (result == noErr) position += count;
}

void ChunkWriter::Long(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Bytes(b, 4);
}

void ChunkWriter::Word(uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Bytes(b, 2);
}

int64_t ChunkWriter::Begin(uint32_t id)
{
    Long(id);
    const int64_t at = position;
    Long(0);
    return at;
}

void ChunkWriter::End(int64_t sizeAt)
{
    // The size excludes the size field and the pad byte. Begin from 0 returns 4; five data bytes
    // leave position 13, so size is 13 - 4 - 4 = 5, a pad byte follows, and 5 is patched in.
    const int64_t size = position - sizeAt - 4;
    if (size & 1) {
        const uint8_t zero = 0;
        Bytes(&zero, 1);
    }
    PatchLong(sizeAt, uint32_t(size));
}

void ChunkWriter::PatchLong(int64_t at, uint32_t value)
{
    const int64_t end = position;
    fmtcommon::SetFilePosition(file, at, result);
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    fmtcommon::writeCount(file, b, 4, result);
    fmtcommon::SetFilePosition(file, end, result);
}

}  // namespace iff
