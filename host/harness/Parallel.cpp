/*
 * Splits the host's work on a range across threads. HostThreads picks the thread count from the
 * environment or the processor affinity, capped at 4. SplitRange cuts the range into that many
 * contiguous parts at most, and RunParts runs part 0 on the caller's thread and the rest on
 * threads of their own. ParallelRanges joins the two.
 */
#include "harness/Parallel.h"

#include <sched.h>

#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

namespace lghost {

unsigned HostThreads()
{
    if (const char *env = std::getenv("PLUGHOST_THREADS")) {
        char *end = nullptr;
        const long n = std::strtol(env, &end, 10);
        // Values such as "0", "100" or "8x" are rejected, and the core count is used instead.
        if (end != env && *end == '\0' && n >= 1 && n <= 64) return unsigned(n);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = unsigned(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores > 4 ? 4 : cores;
}

std::vector<std::pair<size_t, size_t>> SplitRange(size_t count, size_t grain)
{
    std::vector<std::pair<size_t, size_t>> parts;
    if (count == 0) return parts;
    if (grain == 0) grain = 1;
    // For count 10 and grain 4, n is 2, giving [0,5) and [5,10). For count 3, n is 0 and is raised
    // to 1.
    size_t n = count / grain;
    if (n > HostThreads()) n = HostThreads();
    if (n < 1) n = 1;
    // Boundaries at count*i/n keep the parts contiguous and make their sizes differ by at most
    // one.
    for (size_t i = 0; i < n; ++i) parts.emplace_back(count * i / n, count * (i + 1) / n);
    return parts;
}

void RunParts(size_t parts, const std::function<void(size_t)> &fn)
{
    if (parts == 0) return;
    if (parts == 1) {
        fn(0);
        return;
    }
    std::vector<std::exception_ptr> errors(parts);
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    auto runOne = [&](size_t i) {
        try {
            fn(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    // Starts at 1 because part 0 is kept for the caller's thread.
    size_t started = 1;
    try {
        for (; started < parts; ++started) threads.emplace_back(runOne, started);
    } catch (const std::system_error &) {
        // No more threads to be had: the caller's thread does the rest.
    }
    runOne(0);
    // Parts whose thread could not be created run here, after part 0.
    for (size_t i = started; i < parts; ++i) runOne(i);
    for (std::thread &t : threads) t.join();
    // Read only after every join, and in part order, so the exception rethrown is the one from the
    // lowest-numbered part that threw.
    for (std::exception_ptr &e : errors)
        if (e) std::rethrow_exception(e);
}

void ParallelRanges(size_t count, size_t grain, const std::function<void(size_t, size_t)> &fn)
{
    const std::vector<std::pair<size_t, size_t>> parts = SplitRange(count, grain);
    RunParts(parts.size(), [&](size_t i) { fn(parts[i].first, parts[i].second); });
}

}  // namespace lghost
