// capture_timer COMMAND...: runs COMMAND (a plughost acquire screengrab on
// $DISPLAY), waits for its capture window (WM_CLASS "Capture"), presses
// button 3 over the screen's centre through XTEST and prints the seconds
// from the release of the button to the command's exit. Its exit status
// is the command's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// True only for a window whose WM_CLASS class is exactly "Capture" and whose map state is
// IsViewable; both hint strings are freed whether or not the class matched, and the attributes are
// only fetched once the class matches.
bool IsCapture(Display *d, Window w)
{
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return false;
    const bool yes = hint.res_class && std::strcmp(hint.res_class, "Capture") == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!yes) return false;
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

bool CaptureShown(Display *d)
{
    // XQueryTree lists only the root's direct children, so only top-level windows are checked; the
    // reply's own root is written back into root, which is not used afterwards.
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) found = IsCapture(d, children[i]);
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs("usage: capture_timer COMMAND...\n", stderr);
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fputs("capture_timer: cannot open the display\n", stderr);
        return 2;
    }
    // The child becomes the command with its arguments as given; 127 reports that execvp could not
    // start it.
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    // The display is polled every 5 ms for up to 60 seconds, and the wait ends early if the child
    // has already exited without a capture window being seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!CaptureShown(d)) {
        int status;
        if (waitpid(child, &status, WNOHANG) == child || std::chrono::steady_clock::now() > deadline) {
            std::fputs("capture_timer: no capture window\n", stderr);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int screen = DefaultScreen(d);
    XTestFakeMotionEvent(d, screen, DisplayWidth(d, screen) / 2, DisplayHeight(d, screen) / 2, CurrentTime);
    // XSync makes sure the motion and the press have reached the server before t0 is taken, so the
    // time measured starts at the release.
    XTestFakeButtonEvent(d, 3, True, CurrentTime);
    XSync(d, False);
    const auto t0 = std::chrono::steady_clock::now();
    // XFlush sends the release without waiting for a reply, so the span runs from the release
    // being sent to the command's exit.
    XTestFakeButtonEvent(d, 3, False, CurrentTime);
    XFlush(d);
    int status = 0;
    waitpid(child, &status, 0);
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%.4f\n", std::chrono::duration<double>(t1 - t0).count());
    XCloseDisplay(d);
    // A command killed by a signal is reported as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
