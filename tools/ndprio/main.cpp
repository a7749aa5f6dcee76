// ndprio [-v]: run by the editor's start script (installed set-user-id
// root) to give the editor's processes a fixed round-robin priority.
// Reads LUMOGRAPH_ROOT and LUMOGRAPH_NDPRI and nothing else; runs with the
// caller's effective uid except around the scheduler call.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Ndprio.h"

namespace {

// The scheduler call, as root only for its duration when set-user-id.
class SystemScheduler : public ndprio::Scheduler {
public:
    explicit SystemScheduler(uid_t caller) : caller_(caller) {}

    int setRoundRobin(pid_t tid, int rrPriority) override { return set(tid, SCHED_RR, rrPriority); }
    int setNormal(pid_t tid) override { return set(tid, SCHED_OTHER, 0); }

private:
    int set(pid_t tid, int policy, int priority)
    {
        if (caller_ != 0 && seteuid(0) != 0) return errno;
        sched_param param{};
        param.sched_priority = priority;
        const int e = sched_setscheduler(tid, policy, &param) == 0 ? 0 : errno;
        if (caller_ != 0 && seteuid(caller_) != 0) {
            // Never go on as root.
            static const char message[] = "ndprio: cannot give up root privilege\n";
            (void)!write(STDERR_FILENO, message, sizeof message - 1);
            _exit(255);
        }
        return e;
    }

    uid_t caller_;
};

// Descriptors 0 to 2 that the caller closed are opened on /dev/null, so
// that no file the tool opens becomes a standard stream.
bool KeepStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (open("/dev/null", O_RDWR) != fd) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!KeepStandardDescriptors()) return 255;
    ndprio::Settings settings;
    // argc may be 0 (or argv[0] empty) through execve.
    if (argc > 0 && argv[0] && argv[0][0]) settings.progname = argv[0];
    if (argc > 1 && std::strcmp(argv[1], "-v") == 0) settings.verbose = true;
    if (settings.verbose) std::printf("verbose %s\n", settings.progname.c_str());

    if (geteuid() != 0) {
        if (settings.verbose) {
            std::fflush(stdout);
            std::fprintf(stderr, "must be root to run %s\n", settings.progname.c_str());
        }
        return 255;
    }
    const uid_t caller = getuid();
    if (caller != 0) {
        settings.restricted = true;
        settings.caller = caller;
        if (seteuid(caller) != 0) {
            try {
                ndprio::fperror(settings, "seteuid");
            } catch (const ndprio::Exit &e) {
                return e.status;
            }
        }
    }
    SystemScheduler scheduler(caller);
    return ndprio::Run(settings, std::getenv("LUMOGRAPH_ROOT"), std::getenv("LUMOGRAPH_NDPRI"), scheduler);
}
