// ndprio: raises the running editor's processes to a fixed round-robin
// real-time priority. The checks live here, apart from the program, so that
// tests run them on a fake /proc tree with a scheduler that records; the
// program (main.cpp) supplies the real scheduler and privileges.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace ndprio {

// The editor's executable below $LUMOGRAPH_ROOT, and the name the kernel
// shows for it: Linux keeps 15 characters of a command name.
inline constexpr const char *kEditorDir = ".system";
inline constexpr const char *kEditorName = "ZeltoLumograph3.0";
inline constexpr size_t kCommandNameMax = 15;

// Requested priorities (the editor's scale) and the SCHED_RR priority each
// becomes: 30 -> 10 ... 39 -> 1, below the kernel's own real-time threads.
inline constexpr int kLowestPriority = 30;
inline constexpr int kHighestPriority = 39;
inline int RoundRobinPriority(int priority) { return 40 - priority; }

// Sets and resets the scheduling of one task (a thread id). Returns 0 or
// the errno of the failure (ESRCH: the task has ended).
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual int setRoundRobin(pid_t tid, int rrPriority) = 0;
    virtual int setNormal(pid_t tid) = 0;
};

// What one run may do and where it looks.
struct Settings {
    std::string progname = "ndprio";  // prefix of the fatal messages
    bool verbose = false;
    // A set-user-id run by an unprivileged caller: only processes whose
    // real uid is `caller` are changed, and the executable must be trusted.
    bool restricted = false;
    uid_t caller = 0;
    // Who may own the executable and its folders besides root (root in the
    // program; tests name their own uid).
    uid_t trustedOwner = 0;
    std::string procRoot = "/proc";
    FILE *out = stdout;  // verbose lines
    FILE *err = stderr;  // perror lines and fatal messages
};

// Ends a run with an exit status (thrown by fperror and fatal).
struct Exit {
    int status;
};

// "PROGNAME: " and then perror(text) on the error stream; ends the run
// with 255.
[[noreturn]] void fperror(const Settings &settings, const char *text);
// "PROGNAME: ", the formatted message and ".\n" on the error stream; ends
// the run with 255.
[[noreturn]] void fatal(const Settings &settings, const char *format, ...) __attribute__((format(printf, 2, 3)));
// perror(text) on the error stream (after the verbose lines so far).
void reportError(const Settings &settings, const char *text);

// The steps after the root check, given the two environment values (null
// when unset). Returns the exit status: 0, or 255 after a failure.
int Run(const Settings &settings, const char *lumographRoot, const char *requestedPriority, Scheduler &scheduler);

// A priority string: a whole decimal number, digits only, in [30, 39].
bool ParsePriority(const char *text, int &priority);

// The fields of /proc/PID/stat the tool uses. The command name is what
// lies between the first '(' and the last ')'; it may hold spaces and
// parentheses.
struct ProcStat {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    unsigned long long startTime = 0;  // field 22, clock ticks since boot
    std::string_view comm;             // points into the parsed text
};
bool ParseStat(std::string_view text, ProcStat &stat);

}  // namespace ndprio
