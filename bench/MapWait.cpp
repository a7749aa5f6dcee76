// map_wait NAME COMMAND...: starts COMMAND and prints the milliseconds from
// just before its start until a top-level window named NAME is mapped on
// $DISPLAY, then ends the command and prints, after a blank, the processor
// time (user and system, in ms) the command took until it ended. Woken by the server's MapNotify, not by
// polling. Needs a display without a window manager (top-level windows are
// the root's children). Exit status 1 when the window does not come within
// 30 s or the command ends first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern char **environ;

namespace {

bool Named(Display *display, Window window, const char *name)
{
    char *text = nullptr;
    const bool same = XFetchName(display, window, &text) && text != nullptr && strcmp(text, name) == 0;
    if (text != nullptr) XFree(text);
    return same;
}

int ErrorHandler(Display *, XErrorEvent *) { return 0; }  // a window gone before it was asked

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s NAME COMMAND...\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fprintf(stderr, "map_wait: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ErrorHandler);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = std::chrono::steady_clock::now();
    pid_t child;
    if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        perror("map_wait: cannot start the command");
        return 2;
    }
    double ms = -1;
    const auto deadline = start + std::chrono::seconds(30);
    while (ms < 0 && std::chrono::steady_clock::now() < deadline) {
        while (ms < 0 && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && Named(display, event.xmap.window, argv[1]))
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        if (ms >= 0) break;
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "map_wait: the command ended before its window came\n");
            return 1;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 100);
    }
    // Ended, and killed outright if it does not end within 2 s of the request.
    kill(child, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = waitpid(child, nullptr, WNOHANG) == child;
        if (!ended) usleep(10000);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    XCloseDisplay(display);
    if (ms < 0) {
        fprintf(stderr, "map_wait: no window named '%s' within 30 s\n", argv[1]);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    printf("%.1f %.1f\n", ms, cpu);
    return 0;
}
