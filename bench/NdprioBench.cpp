// bench_ndprio [COUNT [ROUNDS]]: the walk of ndprio (its library over the
// real /proc, with a scheduler that only counts, as an unprivileged caller)
// against `pgrep -x ZeltoLumograph3`, over COUNT processes (default 2000)
// started with the editor's name, half of them running the installed file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Ndprio.h"

namespace fs = std::filesystem;
// The program's environment, passed to posix_spawnp so pgrep runs with the same variables as this
// benchmark.
extern char **environ;

namespace {

// Handed to ndprio::Run so that the walk changes no process: each round-robin request only
// increments sets and reports success (0), and a request for normal scheduling just reports
// success.
class CountingScheduler : public ndprio::Scheduler {
public:
    int sets = 0;
    int setRoundRobin(pid_t, int) override { return ++sets, 0; }
    int setNormal(pid_t) override { return 0; }
};

// Takes v by value, so sorting leaves the caller's samples in their order; v must hold at least
// one sample. For an even count it returns the upper middle, e.g. sorted {3, 5, 8, 9} gives v[2] =
// 8.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts exact-name matches by piping pgrep into wc -l and reading the one number; it returns 0
// when the pipe cannot start or yields no number.
int CountNamed()
{
    FILE *p = popen("pgrep -x ZeltoLumograph3 | wc -l", "r");
    int n = 0;
    if (p) {
        if (std::fscanf(p, "%d", &n) != 1) n = 0;
        pclose(p);
    }
    return n;
}

}  // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is not a number, so such a count starts no processes.
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    char tmpl[] = "/tmp/ndprio-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    // mkdtemp creates the directory for its owner only; it and the paths below are set to 0755
    // explicitly, so their modes do not depend on the umask.
    chmod(dir.c_str(), 0755);
    // Both copies run under the same name, but only `installed` lies under the root later passed
    // to Run (dir/lumo).
    const fs::path installed = dir / "lumo" / ".system" / "ZeltoLumograph3.0";
    const fs::path other = dir / "other" / "ZeltoLumograph3.0";
    fs::create_directories(installed.parent_path());
    fs::create_directories(other.parent_path());
    fs::copy_file("/bin/sleep", installed);
    fs::copy_file("/bin/sleep", other);
    for (const auto &p : {installed.parent_path().parent_path(), installed.parent_path(), other.parent_path()})
        chmod(p.c_str(), 0755);
    chmod(installed.c_str(), 0755);
    chmod(other.c_str(), 0755);

    // A middle process starts them, so that none is a group leader or looks
    // like a compute thread (group = parent): every installed one is raised.
    // It ends them, by pid, when the benchmark closes the pipe.
    int pipefd[2];
    if (pipe(pipefd) != 0) return 1;
    pid_t middle = fork();
    if (middle == 0) {
        close(pipefd[1]);
        std::vector<pid_t> children;
        // Even i runs the installed copy and odd i the other: 2000 gives 1000 of each, 5 gives 3
        // installed and 2 others.
        for (int i = 0; i < count; ++i) {
            const std::string file = (i % 2 ? other : installed).string();
            pid_t pid = fork();
            if (pid == 0) {
                execl(file.c_str(), file.c_str(), "3600", static_cast<char *>(nullptr));
                _exit(127);
            }
            // A failed fork is skipped, so fewer than count processes may run; the wait below then
            // ends after its limit.
            if (pid > 0) children.push_back(pid);
        }
        char c;
        // read returns 0 only when every write end is closed, which is why the middle closes its
        // own copy first and the parent's close at the end releases it.
        while (read(pipefd[0], &c, 1) > 0) {
        }
        for (pid_t pid : children) kill(pid, SIGKILL);
        for (pid_t pid : children) waitpid(pid, nullptr, 0);
        _exit(0);
    }
    close(pipefd[0]);
    // Waits at most 400 x 50 ms = 20 s for all the processes to show up.
    for (int i = 0; i < 400 && CountNamed() < count; ++i) usleep(50000);
    std::printf("%d processes named ZeltoLumograph3 running\n", CountNamed());

    ndprio::Settings settings;
    settings.restricted = true;
    settings.caller = getuid();
    // The copies were made by this process, so they belong to its effective user.
    settings.trustedOwner = geteuid();
    settings.out = std::fopen("/dev/null", "w");
    const std::string root = (dir / "lumo").string();
    std::vector<double> walk, pgrep;
    int sets = 0;
    for (int r = 0; r < rounds; ++r) {
        CountingScheduler sched;
        auto t0 = std::chrono::steady_clock::now();
        ndprio::Run(settings, root.c_str(), "35", sched);
        auto t1 = std::chrono::steady_clock::now();
        walk.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        // Keeps the count of the last round only; every round walks the same processes.
        sets = sched.sets;

        pid_t pid;
        char *args[] = {const_cast<char *>("pgrep"), const_cast<char *>("-x"), const_cast<char *>("ZeltoLumograph3"),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // pgrep's list goes to /dev/null; the timing covers its start, run and reaping.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        t0 = std::chrono::steady_clock::now();
        if (posix_spawnp(&pid, "pgrep", &actions, nullptr, args, environ) == 0) waitpid(pid, nullptr, 0);
        t1 = std::chrono::steady_clock::now();
        posix_spawn_file_actions_destroy(&actions);
        pgrep.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::printf("ndprio walk: median %.2f ms (%d tasks set per walk)\n", Median(walk), sets);
    std::printf("pgrep -x:    median %.2f ms\n", Median(pgrep));
    std::printf("walk / pgrep: %.2f\n", Median(walk) / Median(pgrep));

    close(pipefd[1]);
    waitpid(middle, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
