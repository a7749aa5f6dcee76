// The columns of each row that every block must draw, worked out ahead
// from where the blocks drawn after it rise to (ExtrudePlan.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ExtrudeState.h"

// A block to plan: where it stands, its level, and the output rows it is
// drawn with.
struct PlanEntry {
    int32_t colX, rowY;
    unsigned level;
    BoxRect out;
};

struct PlanBlock {
    int32_t top, bottom;  // the target rows it may draw into
    int64_t offset;       // of its first row's span in `windows`
    unsigned level;
};

struct ExtrudePlan {
    int64_t firstBlock = 0;  // the drawing index of blocks[0]
    std::vector<PlanBlock> blocks;
    std::vector<RowSpan> windows;  // per block, per row: the columns it must draw
};

// Past this many rows of blocks a plan is not made: its spans would take
// more memory than the drawing it saves is worth.
constexpr int64_t kPlanMaxRows = int64_t(32) << 20;

// The plan for `blocks`, in drawing order, the first of them block
// number `firstBlock`; null when it would be too large or memory ran out
// (every block is then drawn whole).
ExtrudePlan *PlanVisibility(const ExtrudeState &s, const std::vector<PlanEntry> &blocks, int64_t firstBlock,
                            int threads);
void FreePlan(ExtrudePlan *plan);
// Points s.visible at block number `index`'s spans; when the plan does
// not hold that block (or planned another level) it is drawn whole and
// the result is false.
bool ShowBlock(ExtrudeState &s, int64_t index, unsigned level);
// For the rows top to bottom of a convex face: the columns each may touch
// (outer; empty when the face does not reach the row) and those it covers
// whole (inner; may be empty).
void FaceRows(const BlockFace &f, int32_t top, int32_t bottom, RowSpan *outer, RowSpan *inner);

// ---- Threads ----
// The blocks' rows do not depend on one another: planning and drawing are
// shared out by rows, each thread drawing every block into its own rows.

// How many threads plan and draw for the target: the host's count for
// large work (PLUGHOST_THREADS sets it), one for small targets.
int ExtrudeThreads(const ExtrudeState &s);
// Whether blocks are planned at all (on by default; off draws every
// block whole, as a check of the plans).
void SetExtrudePlanning(bool on);
bool ExtrudePlanning();
// Runs work(0) .. work(n - 1) on the host's threads, work(0) on this one.
void RunShares(int n, const std::function<void(int)> &work);
// Bounds of n runs of rows from `top`, of about equal weight (weight[i]
// for row top + i): n + 1 of them, the first `top`, the last top + size.
std::vector<int32_t> SplitRows(const std::vector<int64_t> &weight, int32_t top, int n);
