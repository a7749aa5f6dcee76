// In-process tests of Xt and Motif code: a private Xvfb per fixture at a
// chosen depth, widgets found by name and worked through their real
// callbacks, WM_DELETE_WINDOW sent as a window manager sends it, events
// pumped until the queue stays empty (bounded), and pixels read back with
// XGetImage. Header-only; the test links X11 and Xt.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace xtdrive {

// Whether a program is on PATH (Xvfb, xdotool ...).
inline bool Installed(const char *program)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// `Xvfb -displayfd` of the given depth, ready when constructed (Name() is
// empty when it could not start, with Error() saying why), killed when
// destroyed. -noreset: the server does not reset between clients.
// serverArgs go before the screen (`-cc 0`: a StaticGray default visual).
class Xvfb {
public:
    explicit Xvfb(int depth, int width = 1024, int height = 768, int timeoutMs = 60000,
                  const std::vector<std::string> &serverArgs = {})
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
        pid_ = fork();
        if (pid_ == 0) {
            fcntl(fds[1], F_SETFD, 0);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<const char *> argv = {"Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp"};
            for (const std::string &arg : serverArgs) argv.push_back(arg.c_str());
            for (const char *arg : {"-screen", "0", screen.c_str()}) argv.push_back(arg);
            argv.push_back(nullptr);
            execvp("Xvfb", const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            error_ = "Xvfb (" + screen + ") did not report a display within " + std::to_string(timeoutMs / 1000) + " s";
            return;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
    }
    ~Xvfb()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    const std::string &Name() const { return name_; }
    const std::string &Error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string name_, error_;
};

// Dispatches events until none has come for `quietMs`, at most `limitMs`
// in all. False when the queue never went quiet.
inline bool PumpUntilIdle(XtAppContext app, int quietMs = 50, int limitMs = 20000)
{
    Display **displays = nullptr;
    Cardinal count = 0;
    XtGetDisplays(app, &displays, &count);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto quietSince = std::chrono::steady_clock::now();
    bool idle = false;
    while (std::chrono::steady_clock::now() < end) {
        for (Cardinal i = 0; i < count; ++i) XSync(displays[i], False);
        if (XtAppPending(app)) {
            XtAppProcessEvent(app, XtIMAll);
            quietSince = std::chrono::steady_clock::now();
            continue;
        }
        if (std::chrono::steady_clock::now() - quietSince >= std::chrono::milliseconds(quietMs)) {
            idle = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XtFree(reinterpret_cast<char *>(displays));
    return idle;
}

// The widget at `path` under `root` ("board.ok", "*ok"), as XtNameToWidget.
inline Widget Find(Widget root, const char *path) { return XtNameToWidget(root, path); }

// Calls a widget's callback list as the widget does when a person acts.
inline void Fire(Widget w, const char *callbackList, XtPointer callData = nullptr)
{
    XtCallCallbacks(w, callbackList, callData);
}

// WM_DELETE_WINDOW to a shell, as a window manager sends it.
inline void SendDelete(Widget shell)
{
    Display *d = XtDisplay(shell);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(shell);
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, XtWindow(shell), False, NoEventMask, &ev);
    XFlush(d);
}

// An event for a shell that nothing handles: a module's loop waiting in
// XtAppNextEvent returns, and sees what a callback run from a timer did.
inline void Wake(Widget shell)
{
    Display *d = XtDisplay(shell);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(shell);
    ev.xclient.message_type = XInternAtom(d, "XTDRIVE_WAKE", False);
    ev.xclient.format = 32;
    XSendEvent(d, XtWindow(shell), False, NoEventMask, &ev);
    XFlush(d);
}

// The colour (8 bits a channel) of a window's pixel, through its colour
// map: what a person sees whatever the visual.
struct RGB {
    int r = 0, g = 0, b = 0;
};
inline RGB PixelAt(Display *d, Window w, int x, int y)
{
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    XImage *image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {};
    XColor c{};
    c.pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    XQueryColor(d, a.colormap, &c);
    return {c.red >> 8, c.green >> 8, c.blue >> 8};
}

}  // namespace xtdrive
