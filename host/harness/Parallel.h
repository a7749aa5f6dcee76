// The host's own work over a whole image (reading a file into planes,
// interleaving a snapshot, writing a file) split across the machine's
// cores. Only the host's copying runs on these threads: modules are always
// called from the thread that runs the driver.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace lghost {

// Host work is split only where each part moves at least this many bytes:
// below it a thread costs more than it saves.
constexpr size_t kHostPieceBytes = size_t(4) << 20;

// How many threads large host work may use: $PLUGHOST_THREADS when it is a
// number from 1 to 64 (1: none besides the caller's), else the processors
// this process may run on, at most 4.
unsigned HostThreads();

// [0, count) in at most HostThreads() consecutive parts of at least `grain`
// each (one part when count < 2 * grain), as (begin, end) pairs.
std::vector<std::pair<size_t, size_t>> SplitRange(size_t count, size_t grain);

// fn(i) for every i < parts, each on its own thread but the first, which
// runs on the caller's. Returns when all have ended; the first exception
// thrown (by part order) is rethrown then.
void RunParts(size_t parts, const std::function<void(size_t)> &fn);

// fn(begin, end) over the parts SplitRange(count, grain) gives, in parallel.
void ParallelRanges(size_t count, size_t grain, const std::function<void(size_t, size_t)> &fn);

}  // namespace lghost
