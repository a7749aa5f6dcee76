// The one transfer engine of all three formats. It visits the units (file
// lines) that hold the area in file order, moves only the area's columns of
// each, merges back-to-back runs into one read or write, and fills the big
// buffer with as many of them as it holds at a time.
#include <algorithm>
#include <vector>

#include "RasterFormatsInternal.h"
#include "ridedu/files/Files.h"

namespace regionedit {

OSErr CheckArea(const TileArea &area, int32_t rows, int32_t columns, int32_t channels)
{
    if (area.bottom <= area.top || area.right <= area.left || area.channelLimit <= area.firstChannel) return 1;
    if (area.top < 0 || area.left < 0 || area.firstChannel < 0 || area.bottom > rows || area.right > columns ||
        area.channelLimit > channels)
        return kRasterFailed;
    return noErr;
}

namespace {

struct Run {
    int64_t position;
    int64_t bufferOffset;
    int64_t length;
};

OSErr MoveRuns(int16_t refNum, const std::vector<Run> &runs, uint8_t *buffer, bool write)
{
    // Scattered runs from a cold file: let every fetch start at once.
    if (!write && runs.size() > 1)
        for (const Run &run : runs) FSReadAhead64(refNum, run.position, run.length);
    for (const Run &run : runs) {
        OSErr err = write ? WriteBytesAt(refNum, run.position, run.length, buffer + run.bufferOffset)
                          : ReadBytesAt(refNum, run.position, run.length, buffer + run.bufferOffset);
        if (err) return err;
    }
    return noErr;
}

// Units moved in one batch of the direct path: their fetches start together.
constexpr int64_t kDirectBatch = 1024;

// Without a correction, and when the tile holds each unit's bytes of the
// area back to back as the file does, the bytes go straight between the
// file and the tile: no buffer, no copy.
OSErr TransferDirect(int16_t refNum, const TransferLayout &layout, const PixelTile &tile, const TileArea &area,
                     bool chunky, bool put)
{
    const int64_t unitBytes = int64_t(area.right - area.left) * layout.unitChannels;
    struct DirectRun {
        int64_t position;
        uint8_t *memory;
        int64_t length;
    };
    std::vector<DirectRun> runs;
    auto flush = [&]() -> OSErr {
        if (!put && runs.size() > 1)
            for (const DirectRun &run : runs) FSReadAhead64(refNum, run.position, run.length);
        for (const DirectRun &run : runs) {
            OSErr err = put ? WriteBytesAt(refNum, run.position, run.length, run.memory)
                            : ReadBytesAt(refNum, run.position, run.length, run.memory);
            if (err) return err;
        }
        runs.clear();
        return noErr;
    };
    int64_t units = 0;
    auto add = [&](int32_t row, int32_t channel) -> OSErr {
        int64_t position = layout.unitStart(row, chunky ? 0 : channel) + int64_t(area.left) * layout.unitChannels;
        uint8_t *memory = tile.base + ptrdiff_t(row - tile.area.top) * tile.rowStep +
                          ptrdiff_t(area.left - tile.area.left) * tile.columnStep +
                          ptrdiff_t((chunky ? area.firstChannel : channel) - tile.area.firstChannel) * tile.channelStep;
        if (!runs.empty() && runs.back().position + runs.back().length == position &&
            runs.back().memory + runs.back().length == memory)
            runs.back().length += unitBytes;
        else
            runs.push_back({position, memory, unitBytes});
        return ++units % kDirectBatch == 0 ? flush() : noErr;
    };
    OSErr err = noErr;
    if (chunky) {
        for (int32_t r = area.top; r < area.bottom && !err; ++r) err = add(r, 0);
    } else if (layout.channelOuter) {
        for (int32_t c = area.firstChannel; c < area.channelLimit && !err; ++c)
            for (int32_t r = area.top; r < area.bottom && !err; ++r) err = add(r, c);
    } else {
        for (int32_t r = area.top; r < area.bottom && !err; ++r)
            for (int32_t c = area.firstChannel; c < area.channelLimit && !err; ++c) err = add(r, c);
    }
    return err ? err : flush();
}

}  // namespace

OSErr TransferArea(int16_t refNum, const TransferLayout &layout, const PixelTile &tile, const TileArea &area,
                   bool put)
{
    if (OSErr check = CheckArea(area, layout.rows, layout.columns, layout.channels)) return check == 1 ? noErr : check;
    const bool chunky = layout.unitChannels > 1 || layout.channels == 1;
    const int64_t width = area.right - area.left;
    const int64_t unitBytes = width * layout.unitChannels;
    const int32_t areaChannels = area.channelLimit - area.firstChannel;
    // Units of one buffer row: a chunky row is one unit; a planar row holds
    // a line per channel of the area, or one channel's line at a time.
    const int32_t unitsPerRow = (chunky || layout.channelOuter) ? 1 : areaChannels;
    // Channels (of a chunky unit) the area leaves alone must be read before
    // the unit is written back.
    const bool readBeforeWrite = chunky && (area.firstChannel != 0 || area.channelLimit != layout.unitChannels);

    const bool direct = !layout.correct && (chunky ? area.firstChannel == 0 && area.channelLimit == layout.unitChannels &&
                                                         tile.columnStep == layout.unitChannels &&
                                                         (layout.unitChannels == 1 || tile.channelStep == 1)
                                                   : tile.columnStep == 1);
    if (direct) return TransferDirect(refNum, layout, tile, area, chunky, put);

    int64_t bufferRows = 0;
    Handle bufferHandle = nullptr;
    const int64_t areaRows = area.bottom - area.top;
    if (OSErr err = AllocateBigBuffer(unitBytes * unitsPerRow, areaRows, &bufferRows, &bufferHandle)) return err;
    uint8_t *buffer = reinterpret_cast<uint8_t *>(*bufferHandle);

    // Passes: every channel at once (chunky, or planar row after row), or
    // one pass per channel (planar channel after channel).
    const int32_t passes = (!chunky && layout.channelOuter) ? areaChannels : 1;
    OSErr err = noErr;
    std::vector<Run> runs;
    for (int32_t pass = 0; pass < passes && !err; ++pass) {
        int32_t firstChannel = chunky ? 0 : (passes > 1 ? area.firstChannel + pass : area.firstChannel);
        int32_t channelLimit = chunky ? layout.unitChannels : (passes > 1 ? firstChannel + 1 : area.channelLimit);
        for (int64_t row = area.top; row < area.bottom && !err;) {
            int64_t n = std::min<int64_t>(bufferRows, area.bottom - row);
            // The runs of these rows, in buffer order, merged where the file
            // holds them back to back.
            runs.clear();
            int64_t offset = 0;
            for (int64_t r = row; r < row + n; ++r) {
                for (int32_t u = 0; u < unitsPerRow; ++u) {
                    int32_t channel = chunky ? 0 : firstChannel + u;
                    int64_t position = layout.unitStart(int32_t(r), channel) + int64_t(area.left) * layout.unitChannels;
                    if (!runs.empty() && runs.back().position + runs.back().length == position)
                        runs.back().length += unitBytes;
                    else
                        runs.push_back({position, offset, unitBytes});
                    offset += unitBytes;
                }
            }
            // The buffer as a tile over these rows.
            PixelTile held{};
            held.base = buffer;
            held.area = {int32_t(row), area.left, int32_t(row + n), area.right, firstChannel, channelLimit};
            held.rowStep = int32_t(unitBytes * unitsPerRow);
            held.columnStep = chunky ? layout.unitChannels : 1;
            held.channelStep = chunky ? 1 : int32_t(unitBytes);
            TileArea part{int32_t(row), area.left, int32_t(row + n), area.right, area.firstChannel, area.channelLimit};
            if (!chunky) {
                part.firstChannel = firstChannel;
                part.channelLimit = channelLimit;
            }
            if (!put) {
                err = MoveRuns(refNum, runs, buffer, false);
                if (err) break;
                if (layout.correct) layout.correct(held, part);
                CopyTile(held, part, tile, part);
            } else {
                if (readBeforeWrite) {
                    err = MoveRuns(refNum, runs, buffer, false);
                    if (err) break;
                }
                CopyTile(tile, part, held, part);
                if (layout.correct) layout.correct(held, part);
                err = MoveRuns(refNum, runs, buffer, true);
            }
            row += n;
        }
    }
    DisposeBigBuffer(&bufferHandle);
    return err;
}

}  // namespace regionedit
