#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <unistd.h>

#include "Commands.h"
#include "ridedu/MemoryControl.h"
#include "ridedu/OSUtils.h"

namespace plughost {

const char *kRunOptionsHelp =
    "  --seed N              fix the random seed and run the clock virtually from N,\n"
    "                        so that runs of modules that use Random or TickCount repeat\n"
    "  --memory-budget BYTES let modules allocate at most BYTES through the host\n";

std::string ArgReader::value(const std::string &option)
{
    if (done()) throw UsageError{option + " needs a value"};
    return next();
}

int64_t ParseInteger(const std::string &text, const std::string &what, int64_t min, int64_t max)
{
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE)
        throw UsageError{what + ": '" + text + "' is not a whole number"};
    if (v < min || v > max)
        throw UsageError{what + ": " + text + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) +
                         ")"};
    return v;
}

std::vector<int64_t> ParseList(const std::string &text, size_t count, const std::string &what, int64_t min,
                               int64_t max)
{
    std::vector<int64_t> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) out.push_back(ParseInteger(part, what, min, max));
    if (out.size() != count)
        throw UsageError{what + ": expected " + std::to_string(count) + " comma-separated numbers, got '" + text + "'"};
    return out;
}

bool ParseRunOption(const std::string &arg, ArgReader &in, RunOptions &run)
{
    if (arg == "--seed") {
        run.seed = uint32_t(ParseInteger(in.value(arg), "--seed", 0, 0x7FFFFFFE));
        return true;
    }
    if (arg == "--memory-budget") {
        run.memoryBudget = ParseInteger(in.value(arg), "--memory-budget", 0, int64_t(1) << 40);
        return true;
    }
    return false;
}

void ApplyRunOptions(const RunOptions &run)
{
    if (run.seed) {
        SetRandSeed(int32_t(*run.seed));
        ridedu::clock::UseVirtualClock(*run.seed, 1);
    } else {
        // Modules never seed the generator themselves: two runs differ.
        SetRandSeed(int32_t((uint32_t(std::time(nullptr)) ^ (uint32_t(getpid()) << 8)) % 0x7FFFFFFE + 1));
    }
    if (run.memoryBudget) ridedu::memory::SetBudget(ridedu::memory::BytesInUse() + *run.memoryBudget);
}

}  // namespace plughost
