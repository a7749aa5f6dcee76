// Which columns of each row every block must draw. Blocks drawn later
// cover earlier ones, so most of a block's faces end up under nearer
// blocks: drawn and composited only to be painted over. Walking the
// blocks from the last drawn to the first, a bitmap gathers the pixels
// that later blocks set whatever lay under them (their front faces, and
// pixels wholly inside one of their side faces, whose coverage is 255);
// what a block reaches outside that set is what it must draw. Anything it
// draws beyond is painted over anyway, so keeping one span a row (from the
// first pixel it must draw to the last) changes no byte of the result.
//
// Pixels on a face's border, or on the seam of two faces, are not in the
// set: their opacity adds up from partial coverages and may stay short of
// 255, so what lies under them shows through. Nor are the face's rows where
// one of its edges crosses a whole row a few 1/65536 off a whole column:
// the rasteriser snaps the crossing onto the column and may then close the
// row's crossing twice, leaving the row of the face uncovered.
//
// Levels from the colours are known a row of blocks at a time: such a row
// is planned alone (its blocks against the later ones of the row), its
// bitmap over the rows it reaches.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <new>

#include "ExtrudePlan.h"
#include "utils/Parallel.h"

namespace {

// The pixels of a row that later blocks set, one bit each.
class CoverBits {
public:
    // Rows top to bottom of a target `width` pixels wide.
    CoverBits(int32_t width, int32_t top, int32_t bottom)
        : top_(top), words_((int64_t(width) + 63) / 64), bits_(size_t(words_ * std::max(bottom - top, 0)), 0)
    {
    }
    // The first and last clear pixels of [a, b) in row y; first >= b when
    // there is none.
    int32_t FirstClear(int32_t y, int32_t a, int32_t b) const
    {
        const uint64_t *row = Row(y);
        for (int32_t w = a >> 6; w <= (b - 1) >> 6; ++w) {
            uint64_t clear = ~row[w];
            if (w == a >> 6) clear &= ~uint64_t(0) << (a & 63);
            if (w == (b - 1) >> 6 && (b & 63)) clear &= ~(~uint64_t(0) << (b & 63));
            if (clear) return std::min(b, w * 64 + __builtin_ctzll(clear));
        }
        return b;
    }
    int32_t LastClear(int32_t y, int32_t a, int32_t b) const
    {
        const uint64_t *row = Row(y);
        for (int32_t w = (b - 1) >> 6; w >= a >> 6; --w) {
            uint64_t clear = ~row[w];
            if (w == a >> 6) clear &= ~uint64_t(0) << (a & 63);
            if (w == (b - 1) >> 6 && (b & 63)) clear &= ~(~uint64_t(0) << (b & 63));
            if (clear) return w * 64 + 63 - __builtin_clzll(clear);
        }
        return a - 1;
    }
    void Set(int32_t y, int32_t a, int32_t b)
    {
        if (b <= a) return;
        uint64_t *row = Row(y);
        const int32_t first = a >> 6, last = (b - 1) >> 6;
        const uint64_t head = ~uint64_t(0) << (a & 63), tail = (b & 63) ? ~(~uint64_t(0) << (b & 63)) : ~uint64_t(0);
        if (first == last) {
            row[first] |= head & tail;
            return;
        }
        row[first] |= head;
        for (int32_t w = first + 1; w < last; ++w) row[w] = ~uint64_t(0);
        row[last] |= tail;
    }

private:
    const uint64_t *Row(int32_t y) const { return bits_.data() + int64_t(y - top_) * words_; }
    uint64_t *Row(int32_t y) { return bits_.data() + int64_t(y - top_) * words_; }
    int32_t top_;
    int64_t words_;
    std::vector<uint64_t> bits_;
};

// The rows a block may draw into: its box, or its copied base when left
// flat, inside the target and its output rows.
RowSpan BlockRows(const ExtrudeState &s, const BlockShape &b, const BoxRect &out)
{
    const BoxRect reach = b.flat ? FrontRect(s, b, out) : b.box;
    const int32_t top = std::max({reach.top, out.top, 0}), bottom = std::min({reach.bottom, out.bottom, s.height});
    return bottom > top ? RowSpan{top, bottom} : RowSpan{0, 0};
}

}  // namespace

void FaceRows(const BlockFace &f, int32_t top, int32_t bottom, RowSpan *outer, RowSpan *inner)
{
    // Per row, the crossings of the (at most two) edges through it with its
    // top and bottom, 16.16 as the rasteriser makes them.
    struct Side {
        int64_t top, bottom;
        bool vertical;
    };
    struct Row {
        int count;
        bool snapped;
        Side side[2];
    };
    const int32_t rows = bottom - top;
    if (rows <= 0) return;
    thread_local std::vector<Row> scratch;
    if (scratch.size() < size_t(rows)) scratch.resize(size_t(rows));
    Row *row = scratch.data();
    for (int32_t y = 0; y < rows; ++y) row[y].count = 0, row[y].snapped = false;
    constexpr int64_t kOne = 65536;
    auto snapped = [](int64_t x) {
        const int64_t frac = x & 0xFFFF;
        return frac != 0 && (frac <= kSnapColumnDistance || frac >= kOne - kSnapColumnDistance);
    };
    for (int i = 0; i < f.n; ++i) {
        Vertex a = f.v[i], b = f.v[(i + 1) % f.n];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        const int32_t first = std::max(a.y, top), last = std::min(b.y, bottom);
        if (first >= last) continue;
        // x(y) = a.x + floor((2 dx 65536 (y - a.y) + dy) / (2 dy)), stepped
        // row by row without dividing.
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y, d = 2 * dy;
        const int64_t step = 2 * dx * kOne;
        int64_t stepQ = step / d, stepR = step % d;
        if (stepR < 0) stepR += d, --stepQ;
        const int64_t n = step * (first - a.y) + dy;
        int64_t q = n / d, r = n % d;
        if (r < 0) r += d, --q;
        int64_t x = int64_t(a.x) * kOne + q;
        bool snap = dx != 0 && snapped(x);
        for (int32_t y = first; y < last; ++y) {
            q += stepQ;
            r += stepR;
            if (r >= d) r -= d, ++q;
            const int64_t next = int64_t(a.x) * kOne + q;
            const bool nextSnap = dx != 0 && snapped(next);
            Row &w = row[y - top];
            if (w.count < 2) w.side[w.count] = Side{x, next, dx == 0};
            ++w.count;
            w.snapped = w.snapped || snap || nextSnap;
            x = next;
            snap = nextSnap;
        }
    }
    // A pixel of margin takes in every piece of an edge; pixels whole inside
    // lie right of the left edge and left of the right one, allowing for the
    // rounding, except that an upright edge on a whole column covers its
    // pixels exactly.
    constexpr int64_t kSlack = kOne / 64;
    for (int32_t y = 0; y < rows; ++y) {
        const Row &w = row[y];
        inner[y] = RowSpan{0, 0};
        if (w.count == 0) {
            outer[y] = RowSpan{INT32_MAX, INT32_MIN};
            continue;
        }
        int64_t lo = std::min(w.side[0].top, w.side[0].bottom), hi = std::max(w.side[0].top, w.side[0].bottom);
        if (w.count > 1) {
            lo = std::min({lo, w.side[1].top, w.side[1].bottom});
            hi = std::max({hi, w.side[1].top, w.side[1].bottom});
        }
        outer[y] = RowSpan{int32_t(lo >> 16) - 1, int32_t(hi >> 16) + 2};
        if (w.count != 2 || w.snapped) continue;
        const bool swap = w.side[0].top + w.side[0].bottom > w.side[1].top + w.side[1].bottom;
        const Side &l = w.side[swap ? 1 : 0], &rt = w.side[swap ? 0 : 1];
        const int64_t start = l.vertical ? l.top >> 16 : (std::max(l.top, l.bottom) + kSlack + 0xFFFF) >> 16;
        const int64_t end = rt.vertical ? rt.top >> 16 : (std::min(rt.top, rt.bottom) - kSlack) >> 16;
        if (start < end) inner[y] = RowSpan{int32_t(start), int32_t(end)};
    }
}

namespace {

// The plan's spans for the rows rowTop to rowBottom, last block first.
void PlanRows(const ExtrudeState &s, const std::vector<PlanEntry> &blocks, const std::vector<BlockShape> &shapes,
              ExtrudePlan &plan, CoverBits &cover, int32_t rowTop, int32_t rowBottom)
{
    std::vector<RowSpan> outer, inner;
    for (size_t i = blocks.size(); i-- > 0;) {
        const BlockShape &b = shapes[i];
        const PlanBlock &p = plan.blocks[i];
        int32_t top = std::max(p.top, rowTop), bottom = std::min(p.bottom, rowBottom);
        // Rows where later blocks already cover the whole box show nothing
        // of it (their spans stay empty): the rows worked are those between
        // the first and the last where some of it may show.
        const int32_t left = std::max(b.box.left, 0), right = std::min(b.box.right, s.width);
        if (right <= left) continue;
        while (top < bottom && cover.FirstClear(top, left, right) >= right) ++top;
        while (top < bottom && cover.FirstClear(bottom - 1, left, right) >= right) --bottom;
        const int32_t rowCount = bottom - top;
        if (rowCount <= 0) continue;
        const BoxRect front = FrontRect(s, b, blocks[i].out);
        if (outer.size() < size_t(rowCount) * 4) {
            outer.resize(size_t(rowCount) * 4);
            inner.resize(size_t(rowCount) * 4);
        }
        for (int f = 0; f < b.faceCount; ++f)
            FaceRows(b.faces[f], top, bottom, &outer[size_t(f) * rowCount], &inner[size_t(f) * rowCount]);
        for (int32_t y = top; y < bottom; ++y) {
            const bool inFront = y >= front.top && y < front.bottom && front.right > front.left;
            RowSpan reach = inFront ? RowSpan{front.left, front.right} : RowSpan{INT32_MAX, INT32_MIN};
            for (int f = 0; f < b.faceCount; ++f) {
                const RowSpan o = outer[size_t(f) * rowCount + (y - top)];
                reach.start = std::min(reach.start, o.start);
                reach.end = std::max(reach.end, o.end);
            }
            reach.start = std::max(reach.start, 0);
            reach.end = std::min(reach.end, s.width);
            RowSpan &window = plan.windows[size_t(p.offset + (y - p.top))];
            window = RowSpan{0, 0};
            if (reach.end > reach.start) {
                const int32_t first = cover.FirstClear(y, reach.start, reach.end);
                if (first < reach.end) window = RowSpan{first, cover.LastClear(y, reach.start, reach.end) + 1};
            }
            if (inFront) cover.Set(y, front.left, front.right);
            for (int f = 0; f < b.faceCount; ++f) {
                const RowSpan w = inner[size_t(f) * rowCount + (y - top)];
                cover.Set(y, std::max(w.start, 0), std::min(w.end, s.width));
            }
        }
    }
}

}  // namespace

ExtrudePlan *PlanVisibility(const ExtrudeState &s, const std::vector<PlanEntry> &blocks, int64_t firstBlock,
                            int threads)
{
    if (blocks.empty() || s.width <= 0 || s.height <= 0 || !ExtrudePlanning()) return nullptr;
    try {
        auto plan = std::make_unique<ExtrudePlan>();
        plan->firstBlock = firstBlock;
        plan->blocks.resize(blocks.size());
        std::vector<BlockShape> shapes(blocks.size());
        std::vector<int64_t> weight(size_t(s.height) + 1, 0);
        int64_t rows = 0;
        int32_t reachTop = s.height, reachBottom = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const PlanEntry &e = blocks[i];
            shapes[i] = ShapeBlock(s, e.colX, e.rowY, e.level);
            const RowSpan r = BlockRows(s, shapes[i], e.out);
            plan->blocks[i] = PlanBlock{r.start, r.end, rows, e.level};
            rows += r.end - r.start;
            if (rows > kPlanMaxRows) return nullptr;  // too large to be worth it: drawn whole
            ++weight[size_t(r.start)];
            --weight[size_t(r.end)];
            if (r.end > r.start) {
                reachTop = std::min(reachTop, r.start);
                reachBottom = std::max(reachBottom, r.end);
            }
        }
        plan->windows.resize(size_t(rows));
        for (size_t y = 1; y < weight.size(); ++y) weight[y] += weight[y - 1];
        weight.pop_back();
        const std::vector<int32_t> bounds = SplitRows(weight, 0, std::max(threads, 1));
        // Only the rows the blocks reach (a row of blocks' own, when planned
        // alone).
        CoverBits cover(s.width, reachTop, reachBottom);
        std::atomic<bool> failed{false};
        RunShares(int(bounds.size()) - 1, [&](int share) {
            try {
                PlanRows(s, blocks, shapes, *plan, cover, bounds[size_t(share)], bounds[size_t(share) + 1]);
            } catch (const std::bad_alloc &) {
                failed = true;
            }
        });
        if (failed) return nullptr;
        return plan.release();
    } catch (const std::bad_alloc &) {
        return nullptr;  // drawn whole
    }
}

void FreePlan(ExtrudePlan *plan) { delete plan; }

bool ShowBlock(ExtrudeState &s, int64_t index, unsigned level)
{
    s.visible = nullptr;
    const ExtrudePlan *plan = s.plan;
    if (!plan || index < plan->firstBlock || index - plan->firstBlock >= int64_t(plan->blocks.size())) return false;
    const PlanBlock &p = plan->blocks[size_t(index - plan->firstBlock)];
    if (p.level != level) return false;  // not the block planned: drawn whole
    static const RowSpan kNothing{0, 0};
    s.visible = p.bottom > p.top ? plan->windows.data() + p.offset : &kNothing;
    s.visibleTop = p.top;
    s.visibleBottom = p.bottom;
    return true;
}

namespace {
bool gPlanning = true;
}  // namespace

int ExtrudeThreads(const ExtrudeState &s)
{
    // Below this many pixels a thread costs more than the share it takes.
    constexpr int64_t kThreadedPixels = 256 * 256;
    if (int64_t(s.width) * s.height < kThreadedPixels) return 1;
    return int(std::min(ridedu::parallel::Threads(), 8u));
}

void SetExtrudePlanning(bool on) { gPlanning = on; }
bool ExtrudePlanning() { return gPlanning; }

void RunShares(int n, const std::function<void(int)> &work)
{
    if (n <= 1) {
        if (n == 1) work(0);
        return;
    }
    ridedu::parallel::RunParts(size_t(n), [&work](size_t share) { work(int(share)); });
}

std::vector<int32_t> SplitRows(const std::vector<int64_t> &weight, int32_t top, int n)
{
    const int32_t size = int32_t(weight.size());
    int64_t total = 0;
    for (const int64_t w : weight) total += w;
    std::vector<int32_t> bounds{top};
    int64_t sum = 0;
    int32_t y = 0;
    for (int share = 1; share < n; ++share) {
        const int64_t goal = total * share / n;
        while (y < size && sum + weight[size_t(y)] <= goal) sum += weight[size_t(y++)];
        if (y > bounds.back() - top && y < size) bounds.push_back(top + y);
    }
    bounds.push_back(top + size);
    return bounds;
}
