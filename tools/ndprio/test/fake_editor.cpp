// A stand-in for the editor, run from the editor's file name: it becomes a
// process group leader and forks a child, which forks a grandchild; each
// starts a second thread, prints "ROLE PID" on standard output and sleeps
// until killed. The child is what the tool calls a compute thread (its
// group is its parent), the grandchild what it raises.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

static void *Sleep(void *)
{
    for (;;) pause();
    return nullptr;
}

static void Announce(const char *role)
{
    pthread_t thread;
    pthread_create(&thread, nullptr, Sleep, nullptr);
    char line[64];
    int n = std::snprintf(line, sizeof line, "%s %d\n", role, static_cast<int>(getpid()));
    (void)!write(STDOUT_FILENO, line, static_cast<size_t>(n));
}

int main()
{
    setpgid(0, 0);
    pid_t child = fork();
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            Announce("grandchild");
            Sleep(nullptr);
        }
        Announce("child");
        Sleep(nullptr);
    }
    Announce("leader");
    Sleep(nullptr);
}
