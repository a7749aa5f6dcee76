/*
 * Turns Ctrl-C into a flag, and ModuleAbortRequested combines that flag with the --abort-at poll
 * counter. The progress bar redraws a single line on standard error, only on a terminal and at
 * most once every 100 ms.
 */
#include "Terminal.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace plughost {

namespace {

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int)
{
    // The first Ctrl-C only sets the flag. A second one restores the default action and raises the
    // signal again, which ends the process.
    if (gInterrupted.exchange(true)) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void InstallInterruptHandler()
{
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

bool InterruptRequested() { return gInterrupted.load(); }

namespace {
int64_t gAbortAtPoll = 0;  // 0: only Ctrl-C stops the module
int64_t gModulePolls = 0;
}  // namespace

void AbortModuleAtPoll(int64_t poll)
{
    gAbortAtPoll = poll;
    gModulePolls = 0;
}

bool ModuleAbortRequested()
{
    ++gModulePolls;
    // From the Nth poll on, every poll answers stop. With N=3, polls 1 and 2 fall through to the
    // Ctrl-C flag, and poll 3 and every later one return true.
    if (gAbortAtPoll > 0 && gModulePolls >= gAbortAtPoll) return true;
    return InterruptRequested();
}

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), enabled_(isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int32_t done, int32_t total)
{
    if (!enabled_ || total <= 0) return;
    int64_t now = NowMs();
    // Redraws are throttled to one every 100 ms, but a call with done reaching total always draws,
    // so the bar ends full.
    if (drawn_ && now - lastDrawMs_ < 100 && done < total) return;
    lastDrawMs_ = now;
    if (done < 0) done = 0;
    if (done > total) done = total;
    const int width = 30;
    // With done=50 of total=200, filled is 50*30/200=7 marks and percent is 25; the int64_t
    // product keeps a large done from overflowing.
    int filled = int(int64_t(done) * width / total);
    int percent = int(int64_t(done) * 100 / total);
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '-';
    bar[width] = 0;
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar, percent);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish()
{
    if (drawn_) {
        std::fprintf(stderr, "\n");
        drawn_ = false;
    }
}

}  // namespace plughost
