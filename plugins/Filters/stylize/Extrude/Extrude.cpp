// Extrude: cuts the target into square blocks aligned on its centre and
// raises each toward a viewer above the centre, as a block or a pyramid
// with shaded, anti-aliased side faces. Blocks rise at random or by their
// brightness; they are drawn from the edges toward the centre, one row of
// blocks per continue call, so that nearer blocks cover farther ones.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ExtrudePlan.h"
#include "ExtrudeSettings.h"
#include "ExtrudeState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "utils/DialogUtilities.h"

// A drawing thread: its share of the state, with its own buffers.
struct DrawWorker {
    ExtrudeState state;
    std::vector<uint64_t> blockBuffer, edgeBuffer;
    // The state for drawing the current row: the main state's, but for the
    // buffers.
    ExtrudeState &Share(const ExtrudeState &s)
    {
        state = s;
        state.resultCode = 0;
        AttachBlockBuffer(state, reinterpret_cast<uint8_t *>(blockBuffer.data()));
        state.edgePoints = reinterpret_cast<EdgePoint *>(edgeBuffer.data());
        state.faceSpans = reinterpret_cast<RowSpan *>(state.edgePoints + EdgePointCount(s.maxBoxWidth, s.maxBoxHeight));
        return state;
    }
};

struct ExtrudeWorkers {
    int count = 0;
    DrawWorker *workers = nullptr;
    std::vector<DrawWorker> storage;
};

namespace {

ExtrudeSettings *SettingsOf(FilterRecord *r) { return reinterpret_cast<ExtrudeSettings *>(*r->parameterHandle); }

bool EnsureSettings(ExtrudeState &s)
{
    FilterRecord *r = s.record;
    if (r->parameterHandle) return true;
    r->parameterHandle = NewHandle(sizeof(ExtrudeSettings));
    if (!r->parameterHandle) {
        s.resultCode = resultNoMemory;
        return false;
    }
    ExtrudeSettingsDefaults(*SettingsOf(r));
    return true;
}

void FreeBuffers(ExtrudeState &s)
{
    if (s.blockBuffer) DisposePtr(reinterpret_cast<Ptr>(s.blockBuffer));
    if (s.edgePoints) DisposePtr(reinterpret_cast<Ptr>(s.edgePoints));
    s.blockBuffer = nullptr;
    s.boxSpans = nullptr;
    s.edgePoints = nullptr;
    s.faceSpans = nullptr;
    FreePlan(s.plan);
    s.plan = nullptr;
    delete s.workers;
    s.workers = nullptr;
    s.visible = nullptr;
}

ExtrudeWorkers *NewWorkers(const ExtrudeState &s, int count)
{
    try {
        auto w = std::make_unique<ExtrudeWorkers>();
        w->storage.resize(size_t(count));
        for (DrawWorker &d : w->storage) {
            d.blockBuffer.assign(size_t(s.blockBufferSize + 7) / 8, 0);
            d.edgeBuffer.assign(size_t(s.edgeBufferSize + 7) / 8, 0);
        }
        w->count = count;
        w->workers = w->storage.data();
        return w.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The grid's first start along a side (a block edge passes through the
// centre, so the first block may begin before the target), and its last
// start (the first block reaching the far side).
int32_t FirstStart(int32_t side, int32_t size)
{
    const int32_t first = (side / 2) % size;
    return first ? first - size : 0;
}
int32_t LastStart(int32_t side, int32_t size)
{
    const int32_t first = FirstStart(side, size);
    if (first + size >= side) return first;
    return first + (side - size - first + size - 1) / size * size;
}

// The target's rows rowY .. rowY + rows, clipped to it, as a rectangle
// across the whole target.
Rect Band(const FilterRecord *r, int32_t rowY, int32_t rows, int32_t height)
{
    const Rect &t = r->targetRect;
    const int32_t top = std::clamp(rowY, 0, height), bottom = std::clamp(rowY + rows, 0, height);
    return Rect{int16_t(t.top + top), t.left, int16_t(t.top + bottom), t.right};
}

void EmptyRectangles(FilterRecord *r)
{
    r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
    if (r->hasMask) r->maskArea = r->srcRect;
}

// The lower half begins with its last row of blocks, alone in the output.
void BeginLowerHalf(ExtrudeState &s)
{
    FilterRecord *r = s.record;
    s.upperHalf = 0;
    s.rowY = LastStart(s.height, s.size);
    r->srcRect = Band(r, s.rowY, s.height, s.height);
    r->dstRect = r->srcRect;
}

// The output rows a block of the row at rowY is drawn with: every row
// already drawn in its half, up to (upper half) or from (lower half) its
// own band.
BoxRect OutputRowsOf(const ExtrudeState &s, int32_t rowY, bool upper)
{
    if (upper) return BoxRect{0, 0, std::clamp(rowY + s.size, 0, s.height), s.width};
    return BoxRect{std::clamp(rowY, 0, s.height), 0, s.height, s.width};
}

// The columns of a row of blocks, in drawing order: from both edges toward
// the centre column.
std::vector<int32_t> RowColumns(const ExtrudeState &s)
{
    std::vector<int32_t> cols;
    const int32_t cx = s.width / 2;
    for (int32_t x = FirstStart(s.width, s.size); x < cx; x += s.size) cols.push_back(x);
    for (int32_t x = LastStart(s.width, s.size); x >= cx; x -= s.size) cols.push_back(x);
    return cols;
}

// Random levels follow the seed alone, so every block of the run is known
// at the start: its plan covers the whole run. (Levels from the colours
// are known a row at a time: see DoContinue.)
void PlanRandomRun(ExtrudeState &s)
{
    try {
        std::vector<PlanEntry> blocks;
        const std::vector<int32_t> cols = RowColumns(s);
        uint32_t seed = s.seed;
        auto addRow = [&](int32_t rowY, bool upper) {
            for (const int32_t colX : cols)
                blocks.push_back(PlanEntry{colX, rowY, NextRandomLevel(seed), OutputRowsOf(s, rowY, upper)});
        };
        const int32_t cy = s.height / 2;
        for (int32_t y = FirstStart(s.height, s.size); y < cy; y += s.size) addRow(y, true);
        for (int32_t y = LastStart(s.height, s.size); y >= cy; y -= s.size) addRow(y, false);
        s.plan = PlanVisibility(s, blocks, 0, ExtrudeThreads(s));
    } catch (const std::bad_alloc &) {
        s.plan = nullptr;  // every block drawn whole
    }
}

void DoAbout(ExtrudeState &) { ShowAbout(kExtrudeAboutID); }

void DoParameters(ExtrudeState &s)
{
    if (!EnsureSettings(s)) return;
    ReallyDoParameters(s);
}

void DoPrepare(ExtrudeState &s)
{
    FilterRecord *r = s.record;
    if (!EnsureSettings(s)) return;
    const ExtrudeValues v = ExtrudeSettingsValues(*SettingsOf(r));
    s.size = v.size;
    s.depth = v.depth;
    s.type = v.type;
    s.random = v.random;
    s.solid = v.solid;
    s.mask = v.mask;
    s.width = RectWidth(r->targetRect);
    s.height = RectHeight(r->targetRect);
    const bool pyramids = s.type == kExtrudePyramids;
    s.maxBoxWidth = LargestBox(s.size, s.depth, s.width, pyramids);
    s.maxBoxHeight = LargestBox(s.size, s.depth, s.height, pyramids);
    s.blockBufferSize = BlockBufferBytes(s.maxBoxWidth, s.maxBoxHeight);
    s.edgeBufferSize = EdgeBufferBytes(s.maxBoxWidth, s.maxBoxHeight);
    r->extraMemory = int32_t(std::min<int64_t>(s.blockBufferSize + s.edgeBufferSize, INT32_MAX));
}

void DoStart(ExtrudeState &s)
{
    FilterRecord *r = s.record;
    if (s.size < kExtrudeSizeMin) DoPrepare(s);  // prepare gives the sizes
    if (s.resultCode) return;
    s.seed = TickCount();
    FreeBuffers(s);
    // A buffer past what the Memory Manager can give is out of memory. It
    // starts clear, and drawing leaves it so after every block.
    AttachBlockBuffer(s, s.blockBufferSize <= INT32_MAX
                             ? reinterpret_cast<uint8_t *>(NewPtrClear(Size(s.blockBufferSize)))
                             : nullptr);
    if (!s.blockBuffer) {
        const OSErr err = s.blockBufferSize <= INT32_MAX ? MemError() : noErr;
        s.resultCode = err != noErr ? err : resultNoMemory;
        return;
    }

    s.visible = nullptr;
    s.ownTop = 0;
    s.ownBottom = s.height;
    if (ExtrudeThreads(s) > 1) {
        // The threads' own buffers, and this one's edge buffer, are had
        // now: no memory is asked for while they draw.
        if (!EnsureEdgeBuffer(s)) return;
        s.workers = NewWorkers(s, ExtrudeThreads(s) - 1);  // null: drawn on this thread alone
    }
    s.rowY = FirstStart(s.height, s.size);
    s.upperHalf = 1;
    s.blocksDone = 0;
    const int64_t rows = s.height / s.size + (s.height % s.size ? 2 : 0);
    const int64_t cols = s.width / s.size + (s.width % s.size ? 2 : 0);
    s.blocksTotal = int32_t(std::min<int64_t>(rows * cols, INT32_MAX));
    if (s.random) PlanRandomRun(s);
    if (s.rowY >= s.height / 2) {
        // A one-row target has no upper half: its row is drawn once.
        BeginLowerHalf(s);
    } else {
        r->srcRect = Band(r, 0, s.rowY + s.size, s.height);
        r->dstRect = r->srcRect;
    }
    if (r->hasMask) {
        if (r->floating) {
            r->maskArea = r->dstRect;
            r->maskSampleRate = r->srcSampleRate;
        } else {
            r->maskArea = r->srcRect;
        }
    }
    int16_t last = 0;
    if (r->colorMode == kModeRGBColor || r->colorMode == kModeLabColor) last = 2;
    if (r->colorMode == kModeCMYKColor) last = 3;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = last;
    s.planes = int16_t(last + 1);
    r->srcPadding = r->dstPadding = r->maskPadding = kPaddingErrorOutside;
}

// Progress and abort after each block; false when the user asked to stop.
bool BlockDone(ExtrudeState &s)
{
    FilterRecord *r = s.record;
    ++s.blocksDone;
    if (r->progressProc) r->progressProc(s.blocksDone, s.blocksTotal);
    if (r->abortProc && r->abortProc()) {
        s.resultCode = resultCancelled;
        return false;
    }
    return true;
}

// A block of the row being drawn: where it stands, its level and colour.
struct RowBlock {
    int32_t colX;
    unsigned level;
    uint8_t colour[4];
};

// Draws the row's blocks in order, with progress and abort after each. On
// a large target the output rows are shared out among the threads by how
// much is drawn in each, every thread drawing every block into its own
// rows with its own block buffer; progress follows the row.
bool DrawRow(ExtrudeState &s, const RowBlock *row, int32_t count)
{
    if (!s.workers) {
        for (int32_t i = 0; i < count; ++i) {
            s.colX = row[i].colX;
            ShowBlock(s, s.blocksDone, row[i].level);
            if (!DrawBlock(s, ShapeBlock(s, row[i].colX, s.rowY, row[i].level), row[i].colour) || !BlockDone(s))
                return false;
        }
        return true;
    }
    std::vector<BlockShape> shapes;
    std::vector<int64_t> weight;
    const BoxRect out = OutputRowsOf(s, s.rowY, s.upperHalf != 0);
    try {
        shapes.reserve(size_t(count));
        weight.assign(size_t(std::max(out.bottom - out.top, 0)), 0);
        for (int32_t i = 0; i < count; ++i) {
            shapes.push_back(ShapeBlock(s, row[i].colX, s.rowY, row[i].level));
            // Rows a block draws weigh what it draws in them, and a little
            // for the row's own cost; without a plan, the box's rows.
            const bool planned = ShowBlock(s, s.blocksDone + i, row[i].level);
            const int32_t top = std::max(planned ? s.visibleTop : shapes.back().box.top, out.top);
            const int32_t bottom = std::min(planned ? s.visibleBottom : shapes.back().box.bottom, out.bottom);
            for (int32_t y = top; y < bottom; ++y) {
                const RowSpan cols = planned ? s.visible[y - s.visibleTop] : RowSpan{0, s.size};
                if (cols.end > cols.start) weight[size_t(y - out.top)] += cols.end - cols.start + 16;
            }
        }
    } catch (const std::bad_alloc &) {
        s.resultCode = resultNoMemory;
        return false;
    }
    const std::vector<int32_t> bounds = SplitRows(weight, out.top, s.workers->count + 1);
    // Each share's state is set before any thread starts: the first
    // share's is this one, which its thread then changes.
    const int shares = int(bounds.size()) - 1;
    DrawWorker *workers = s.workers->workers;
    for (int share = shares - 1; share >= 0; --share) {
        ExtrudeState &t = share ? workers[share - 1].Share(s) : s;
        t.ownTop = bounds[size_t(share)];
        t.ownBottom = bounds[size_t(share) + 1];
    }
    RunShares(shares, [&](int share) {
        ExtrudeState &t = share ? workers[share - 1].state : s;
        for (int32_t i = 0; i < count; ++i) {
            ShowBlock(t, t.blocksDone + i, row[i].level);
            if (!DrawBlock(t, shapes[size_t(i)], row[i].colour)) return;
        }
    });
    s.ownTop = 0;
    s.ownBottom = s.height;
    s.visible = nullptr;
    for (int i = 0; i + 1 < shares && !s.resultCode; ++i) s.resultCode = workers[i].state.resultCode;
    if (s.resultCode) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!BlockDone(s)) return false;
    return true;
}

void DoContinue(ExtrudeState &s)
{
    FilterRecord *r = s.record;
    if (!s.blockBuffer || RectIsEmpty(r->srcRect) || !r->srcPixels || !r->dstPixels) return;
    // One row of blocks, from both edges toward the centre column: first
    // their colours and levels, then the blocks.
    std::vector<RowBlock> row;
    try {
        for (const int32_t colX : RowColumns(s)) {
            RowBlock b{colX, 0, {}};
            getRectColor(s, BoxRect{s.rowY, colX, s.rowY + s.size, colX + s.size}, b.colour);
            b.level = s.random ? NextRandomLevel(s.seed) : ColourLevel(b.colour, s.planes);
            row.push_back(b);
        }
        if (!s.random) {
            // Only this row's blocks are known: each is drawn where the
            // row's later blocks leave it showing.
            std::vector<PlanEntry> blocks;
            for (const RowBlock &b : row)
                blocks.push_back(PlanEntry{b.colX, s.rowY, b.level, OutputRowsOf(s, s.rowY, s.upperHalf != 0)});
            FreePlan(s.plan);
            s.plan = PlanVisibility(s, blocks, s.blocksDone, s.workers ? s.workers->count + 1 : 1);
        }
    } catch (const std::bad_alloc &) {
        s.resultCode = resultNoMemory;
        return;
    }
    if (!DrawRow(s, row.data(), int32_t(row.size()))) return;

    // The next row. The output keeps every row drawn in the current half:
    // blocks drawn later may cover them.
    const int32_t cy = s.height / 2;
    if (s.upperHalf) {
        s.rowY += s.size;
        if (s.rowY >= cy) {
            BeginLowerHalf(s);
            return;
        }
        r->srcRect = Band(r, s.rowY, s.size, s.height);
        r->dstRect.bottom = r->srcRect.bottom;
    } else {
        s.rowY -= s.size;
        if (s.rowY < cy) {
            EmptyRectangles(r);
            return;
        }
        r->srcRect = Band(r, s.rowY, s.size, s.height);
        r->dstRect.top = r->srcRect.top;
    }
}

void DoFinish(ExtrudeState &s) { FreeBuffers(s); }

}  // namespace

PLUGIN_ENTRY(main, ExtrudeEntry, FilterRecord)
{
    if (*data == 0) {
        // Zeroed, so that finish after an early failure frees nothing.
        Ptr block = NewPtrClear(sizeof(ExtrudeState));
        if (!block) {
            *result = resultNoMemory;
            return;
        }
        *data = reinterpret_cast<intptr_t>(block);
    }
    ExtrudeState &s = *reinterpret_cast<ExtrudeState *>(*data);
    s.resultCode = 0;
    s.record = record;
    switch (selector) {
    case filterSelectorAbout: DoAbout(s); break;
    case filterSelectorParameters: DoParameters(s); break;
    case filterSelectorPrepare: DoPrepare(s); break;
    case filterSelectorStart: DoStart(s); break;
    case filterSelectorContinue: DoContinue(s); break;
    case filterSelectorFinish: DoFinish(s); break;
    default: s.resultCode = resultBadSelector; break;
    }
    *result = s.resultCode;
}
