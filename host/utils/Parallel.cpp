#include "utils/Parallel.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <immintrin.h>

namespace ridedu::parallel {

namespace {

// Jobs come in quick succession (a module's tiles, one after the other):
// a worker that has just finished one, and a caller waiting for the
// workers' parts, look for the next event a short while before they sleep,
// so that a hand-over costs no wake-up.
template <typename Ready>
bool SpinFor(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
        _mm_pause();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
    }
}

// Workers wait for a job, take its parts one at a time and go back to
// waiting. One job at a time: the caller takes parts too and returns when
// every part has ended.
class Pool {
public:
    static Pool &Get()
    {
        // Never destroyed: the workers wait on it until the process ends.
        static Pool *pool = new Pool();
        return *pool;
    }

    void run(size_t parts, const std::function<void(size_t)> &fn, std::vector<std::exception_ptr> &errors)
    {
        if (busy_.exchange(true)) {
            for (size_t i = 0; i < parts; ++i) runPart(fn, errors, i);
            return;
        }
        hire(parts - 1);
        uint64_t job;
        {
            std::lock_guard<std::mutex> hold(lock_);
            fn_ = &fn;
            errors_ = &errors;
            parts_ = parts;
            next_ = 0;
            finished_ = 0;
            finishedSoFar_.store(0, std::memory_order_relaxed);
            job = ++job_;
            latestJob_.store(job, std::memory_order_release);
        }
        wake_.notify_all();
        work(job);
        SpinFor([&] { return finishedSoFar_.load(std::memory_order_acquire) == parts; });
        std::unique_lock<std::mutex> hold(lock_);
        ended_.wait(hold, [&] { return finished_ == parts_; });
        fn_ = nullptr;
        errors_ = nullptr;
        busy_.store(false);
    }

private:
    static void runPart(const std::function<void(size_t)> &fn, std::vector<std::exception_ptr> &errors, size_t i)
    {
        try {
            fn(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    }

    // Takes parts of job `job` until none is left (or another job began).
    void work(uint64_t job)
    {
        for (;;) {
            const std::function<void(size_t)> *fn;
            std::vector<std::exception_ptr> *errors;
            size_t i;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (job_ != job || next_ >= parts_) return;
                i = next_++;
                fn = fn_;
                errors = errors_;
            }
            runPart(*fn, *errors, i);
            std::lock_guard<std::mutex> hold(lock_);
            finishedSoFar_.store(++finished_, std::memory_order_release);
            if (finished_ == parts_) ended_.notify_all();
        }
    }

    void hire(size_t wanted)
    {
        while (workers_ < wanted && workers_ < 63) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error &) {
                return;  // no more threads to be had: the caller takes the parts left
            }
            ++workers_;
        }
    }

    void serve()
    {
        uint64_t seen = 0;
        for (;;) {
            SpinFor([&] { return latestJob_.load(std::memory_order_acquire) != seen; });
            uint64_t job;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return job_ != seen; });
                job = seen = job_;
            }
            work(job);
        }
    }

    std::atomic<bool> busy_{false};  // a job is running
    std::mutex lock_;
    std::condition_variable wake_, ended_;
    uint64_t job_ = 0;
    std::atomic<uint64_t> latestJob_{0};      // job_, read without the lock
    std::atomic<size_t> finishedSoFar_{0};    // finished_, read without the lock
    const std::function<void(size_t)> *fn_ = nullptr;
    std::vector<std::exception_ptr> *errors_ = nullptr;
    size_t parts_ = 0, next_ = 0, finished_ = 0;
    size_t workers_ = 0;
};

}  // namespace

unsigned Threads()
{
    if (const char *env = std::getenv("PLUGHOST_THREADS")) {
        char *end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n >= 1 && n <= 64) return unsigned(n);
    }
    static const unsigned cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        unsigned n = 0;
        if (sched_getaffinity(0, sizeof set, &set) == 0) n = unsigned(CPU_COUNT(&set));
        if (n == 0) n = std::thread::hardware_concurrency();
        return n == 0 ? 1u : n > 4 ? 4u : n;
    }();
    return cores;
}

std::vector<std::pair<size_t, size_t>> SplitRange(size_t count, size_t grain)
{
    std::vector<std::pair<size_t, size_t>> parts;
    if (count == 0) return parts;
    if (grain == 0) grain = 1;
    size_t n = count / grain;
    const size_t threads = Threads();
    if (n > threads) n = threads;
    if (n < 1) n = 1;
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
    Pool::Get().run(parts, fn, errors);
    for (std::exception_ptr &e : errors)
        if (e) std::rethrow_exception(e);
}

void ForRanges(size_t count, size_t grain, const std::function<void(size_t, size_t)> &fn)
{
    const std::vector<std::pair<size_t, size_t>> parts = SplitRange(count, grain);
    RunParts(parts.size(), [&](size_t i) { fn(parts[i].first, parts[i].second); });
}

}  // namespace ridedu::parallel
