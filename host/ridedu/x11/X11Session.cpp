// The X session: Xt's application context, the display (the user's or a
// private Xvfb this process starts and stops), the application shell, and
// the routing of events between the screen window and Xt.
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ridedu/x11/X11Internal.h"

namespace ridedu::x11 {

// The one session of the process, a function-local static created on first use.
Session &S()
{
    static Session s;
    return s;
}

namespace {

// Clears serverPid before signalling, so a second call (CloseSession, then atexit) does nothing.
// It waits up to 200 × 10 ms = 2 s after SIGTERM, then sends SIGKILL and reaps the child.
void StopPrivateServer()
{
    Session &s = S();
    if (s.serverPid <= 0) return;
    const pid_t pid = s.serverPid;
    s.serverPid = -1;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Xlib's I/O error handler must not return. exit(1) runs the atexit handlers, which stop a private
// server.
int ConnectionLost(Display *)
{
    std::fprintf(stderr, "the connection to the X display %s was lost\n", S().name.c_str());
    std::exit(1);
}

// Starts `Xvfb -displayfd FD -nolisten tcp`: the server picks a free
// display number and writes it to FD once it accepts connections.
bool StartPrivateServer(std::string &name, std::string &error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        return false;
    }
    const std::string fdText = std::to_string(fds[1]);
    const char *argv[] = {"Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                          nullptr};
    // The parent's pid is taken before the fork, so the child can tell whether the parent died
    // before prctl took effect.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // Its own session, so that Ctrl-C at the terminal does not reach it,
        // and gone when this process goes, however it ends.
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent is already gone, PR_SET_PDEATHSIG would never fire, so the child quits.
        if (getppid() != parent) _exit(1);
        // Clears close-on-exec on the write end in the child only, so Xvfb inherits it; the read
        // end still closes on exec.
        fcntl(fds[1], F_SETFD, 0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], const_cast<char *const *>(argv));
        // Exit code 127 means exec failed; the parent reports it as Xvfb not found.
        _exit(127);
    }
    // With the parent's write end closed, read sees end of file if Xvfb exits without writing.
    close(fds[1]);
    std::string number;
    bool ready = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStartTimeoutMs);
    // Reads until a newline arrives, the 15-second deadline passes, the pipe closes or more than
    // 16 bytes come without a newline. Interrupted calls are retried with the time left.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        number.append(buf, size_t(n));
        if (number.find('\n') != std::string::npos) {
            ready = true;
            break;
        }
        if (number.size() > 16) break;
    }
    close(fds[0]);
    // "57\n" becomes "57", and then the name ":57".
    number = number.substr(0, number.find('\n'));
    const bool numeric = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    if (!ready || !numeric) {
        int status = 0;
        // A child still running (0) has missed the deadline and is killed.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            error = "the virtual X server (Xvfb) did not start within " + std::to_string(kServerStartTimeoutMs / 1000) +
                    " s";
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            error = "cannot start the virtual X server: Xvfb was not found (install the xvfb package)";
        } else {
            error = "the virtual X server (Xvfb) failed to start";
        }
        return false;
    }
    S().serverPid = pid;
    // Registered once per process, however many sessions start.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(StopPrivateServer);
    }
    name = ":" + number;
    return true;
}

bool StartXt(const std::string &name, std::string &error)
{
    Session &s = S();
    // XtToolkitInitialize runs once per process, even across CloseSession.
    static bool toolkit = false;
    if (!toolkit) {
        XtToolkitInitialize();
        toolkit = true;
    }
    // Xlib opens the display, so that a display that cannot be opened
    // costs Xt nothing; Xt then takes it over.
    Display *d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!d) {
        const char *shown = XDisplayName(name.empty() ? nullptr : name.c_str());
        if (!shown || !*shown)
            error = "cannot open the X display: DISPLAY is not set";
        else
            error = std::string("cannot open the X display '") + shown + "'";
        return false;
    }
    XtAppContext app = XtCreateApplicationContext();
    int argc = 0;
    char *argv[1] = {nullptr};
    // An empty argument list means Xt parses no command-line options.
    XtDisplayInitialize(app, d, "plughost", "Plughost", nullptr, 0, &argc, argv);
    // Installed after Xt has the display.
    XSetIOErrorHandler(ConnectionLost);
    s.app = app;
    s.display = d;
    // The name as Xlib opened it, so an empty `name` records $DISPLAY's value, such as ":0".
    s.name = DisplayString(d);
    // Not mapped when managed, so the shell itself never appears; it only parents other shells.
    s.shell = XtVaAppCreateShell("plughost", "Plughost", applicationShellWidgetClass, d, XtNmappedWhenManaged, False,
                                 static_cast<void *>(nullptr));
    // These read S(), so they must follow the assignments above.
    ReadModifierMapping();
    ArmShellTimer();
    return true;
}

}  // namespace

void StopServer() { StopPrivateServer(); }

// On the user's display any `name` is accepted. On private server ":57", the name ":57" succeeds
// and an empty name fails.
bool OpenUserDisplay(const std::string &name, std::string &error)
{
    Session &s = S();
    if (s.display) {
        if (!s.privateServer || (!name.empty() && name == s.name)) return true;
        error = "cannot open the X display: this process already uses its own virtual server " + s.name;
        return false;
    }
    return StartXt(name, error);
}

// A failed start is remembered, and its message repeated, without another try.
bool EnsureSession(std::string &error)
{
    Session &s = S();
    if (s.display) return true;
    if (s.startFailed) {
        error = s.failure;
        return false;
    }
    std::string name;
    // StopPrivateServer also stops a server that started when StartXt then failed.
    if (!StartPrivateServer(name, error) || !StartXt(name, error)) {
        StopPrivateServer();
        s.startFailed = true;
        s.failure = error;
        return false;
    }
    s.privateServer = true;
    return true;
}

// The I/O error handler is removed before the context closes the display. Resetting to Session{}
// also clears startFailed, so the next EnsureSession tries again.
void CloseSession()
{
    Session &s = S();
    if (s.display) {
        DestroyScreenWindow();
        ForgetShellTimer();
        XSetIOErrorHandler(nullptr);
        XtDestroyApplicationContext(s.app);  // closes the display
    }
    StopPrivateServer();
    s = Session{};
}

bool SessionOpen() { return S().display != nullptr; }
std::string DisplayName() { return S().name; }
bool OnPrivateServer() { return S().privateServer; }

void Route(XEvent &event)
{
    Session &s = S();
    // The check on s.window keeps events of window 0 from counting as the screen window's before
    // it exists.
    if (s.window && event.xany.window == s.window) {
        HandleScreenEvent(event);
        return;
    }
    // A new keyboard mapping matters to both.
    if (event.type == MappingNotify) HandleScreenEvent(event);
    XtDispatchEvent(&event);
}

void ReadPending()
{
    Session &s = S();
    if (!s.display) return;
    // XPending also reads what has arrived on the connection, so this empties Xlib's queue without
    // blocking.
    while (XPending(s.display)) {
        XEvent event;
        XNextEvent(s.display, &event);
        Route(event);
    }
}

bool WaitForInput(int timeoutMs)
{
    Session &s = S();
    // Without a display, only Inputs already queued are reported.
    if (!s.display) return !s.inputs.empty();
    ReadPending();
    if (!s.inputs.empty() || timeoutMs <= 0) return !s.inputs.empty();
    // Pending requests (a picture just drawn) reach the server before this waits.
    XFlush(s.display);
    pollfd p{ConnectionNumber(s.display), POLLIN, 0};
    // One wait only. If the events that arrive are all Xt's, this returns false before timeoutMs
    // has passed.
    if (poll(&p, 1, timeoutMs) > 0) ReadPending();
    return !s.inputs.empty();
}

bool TakeInput(Input &input)
{
    Session &s = S();
    if (s.inputs.empty()) return false;
    input = s.inputs.front();
    s.inputs.pop_front();
    return true;
}

void SetRefreshHandler(RefreshHandler handler, void *context)
{
    S().refresh = handler;
    S().refreshContext = context;
}

void Bell()
{
    Session &s = S();
    if (!s.display) return;
    // Percent 0 rings at the base volume; the flush makes it ring now rather than at the next
    // request.
    XBell(s.display, 0);
    XFlush(s.display);
}

}  // namespace ridedu::x11
