// Work the host does over many pixels (reading a file into planes,
// interleaving a snapshot, writing a file, resampling for a module) split
// across the machine's cores, on a few worker threads kept for the life of
// the process. Only the host's own routines run there: modules are always
// called from the thread that called the host.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace ridedu::parallel {

// Host work is split only where each part moves at least this many bytes:
// below it a thread costs more than it saves.
constexpr size_t kPieceBytes = size_t(4) << 20;

// How many threads large host work may use: $PLUGHOST_THREADS when it is a
// number from 1 to 64 (1: none besides the caller's), else the processors
// this process may run on, at most 4.
unsigned Threads();

// [0, count) in at most Threads() consecutive parts of at least `grain`
// each (one part when count < 2 * grain), as (begin, end) pairs.
std::vector<std::pair<size_t, size_t>> SplitRange(size_t count, size_t grain);

// fn(i) for every i < parts, spread over the caller's thread and the
// workers. Returns when all have ended; the first exception thrown (by part
// order) is rethrown then. A call made while another is running (from
// another thread, or from inside fn) runs its parts on its own thread.
void RunParts(size_t parts, const std::function<void(size_t)> &fn);

// fn(begin, end) over the parts SplitRange(count, grain) gives, in parallel.
void ForRanges(size_t count, size_t grain, const std::function<void(size_t, size_t)> &fn);

}  // namespace ridedu::parallel
