// The Display PostScript layer: one gs process per context, spoken to
// through its standard input (a socket, so that a dead gs gives an error
// instead of SIGPIPE) and read through its standard output. See DPSClient.h.
#include "DPSClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DPSPages.h"

struct DPSContextPriv {
    Display *dpy = nullptr;
    Drawable drawable = 0;
    GC gc = nullptr;
    int ox = 0, oy = 0;
    unsigned width = 0, height = 0, depth = 0;
    dpspage::Mapping mapping;
    DPSTextProc text = nullptr;
    DPSErrorProc error = nullptr;
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string dir;
    bool eof = false, deathReported = false;
    uint64_t syncSent = 0, syncBack = 0, pageSent = 0, pageBack = 0, errors = 0;
    bool textSinceSync = false, dirty = false;
    std::string pending;  // output not yet ended by a line end
    std::string outbuf;   // text not yet written
    uint64_t written = 0; // bytes written to gs so far
    bool answered = false;
    std::string answer;
    // Random, per context: the layer's procedures answer only to it and
    // put it in every marker they print. The document never sees it.
    std::string token;
};

struct _t_DPSSpaceRec {
    DPSContextRec context{};
    DPSContextPriv priv;
};

namespace {

// Markers the layer's own procedures print: "\001%%[ TOKEN WHAT ]%%" on
// a line of its own. A line that does not carry the context's token is the
// document's text, whatever it looks like.
constexpr char kMark = '\001';

// The layer's PostScript, the first text gs reads (before any of the
// document's). What a document can reach is harmless:
// - the procedures it may name (__lgsync, __lgpage, __lgans) act only
//   when given the token as their first operand, and are execute-only, so
//   the token they hold cannot be read out of them;
// - the procedure that prints markers, the token itself and the flag that
//   lets a page out are embedded in those procedures (//name) and their
//   names removed before the document's text runs;
// - a page goes out only through __lgpage: the page device's EndPage lets
//   a showpage transmit only while that flag is set, so the document's own
//   showpage (even systemdict's) writes no page file, leaves gs's page
//   count alone, and (BeginPage putting back the graphics state showpage
//   reset) leaves the drawing as it was. The marker still names the file
//   by gs's count, so a document that changes EndPage shifts nothing.
// Everything is bound, so redefining an operator's name changes nothing.
std::string Prolog(const std::string &token)
{
    return "/__lgT (" + token +
           ") readonly def "
           "/__lgF 2 dict def __lgF /go false put "
           "/__lgstr { dup type dup /nametype eq exch /operatortype eq or { 256 string cvs }"
           " { dup type /stringtype eq { dup length 200 gt { 0 200 getinterval } if } { pop (--nostringval--) } ifelse }"
           " ifelse } bind def "
           // Markers are printed in pieces by operators alone: no name the
           // document could redefine runs while the token is at hand.
           "/__lgopen { (\\001%%[ ) print //__lgT print ( ) print } bind def "
           "/__lgclose { ( ]%%\\n) print flush } bind def "
           "/__lgsync { count 2 ge { exch //__lgT eq { //__lgopen exec (LGSYNC ) print 20 string cvs print"
           " //__lgclose exec } { pop } ifelse } if } bind executeonly def "
           "/__lgpage { count 2 ge { exch //__lgT eq { gsave //__lgF /go true put //systemdict /showpage get exec"
           " //__lgF /go false put grestore //__lgopen exec (LGPAGE ) print 20 string cvs print ( ) print"
           " //currentpagedevice exec /PageCount get 20 string cvs print //__lgclose exec } { pop } ifelse } if }"
           " bind executeonly def "
           "/__lgans { count 3 ge { 3 -1 roll //__lgT eq { //__lgopen exec (LGANS ) print exch 64 string cvs print"
           " ( ) print 64 string cvs print //__lgclose exec } { pop pop } ifelse } if } bind executeonly def "
           "/__lgreport { { //__lgopen exec (Error: ) print //$error /errorname get //__lgstr exec print"
           " (; OffendingCommand: ) print //$error /command get //__lgstr exec print //__lgclose exec } stopped pop"
           " //$error /newerror false put } bind executeonly def "
           // A showpage not the layer's transmits nothing and changes
           // nothing: its graphics state, which showpage resets, is kept
           // at its end and put back when the next page begins.
           "<< /EndPage { exch pop 2 ne { //__lgF /go get dup not { //__lgF /gs gstate currentgstate put } if }"
           " { false } ifelse } bind executeonly"
           " /BeginPage { pop //__lgF /gs known { //__lgF /gs get setgstate //__lgF /gs undef } if } bind executeonly"
           " >> setpagedevice "
           "userdict /__lgT undef userdict /__lgF undef userdict /__lgstr undef userdict /__lgopen undef "
           "userdict /__lgclose undef\n";
}

// The first text on standard input, which gs runs as its file (-_): the
// rest of standard input runs as PostScript; an error that reaches the
// loop is reported and the loop goes on with the text that follows. gs
// reads a standard input named on its command line with "-_" in blocks
// (see FlushForWait); the "-" form and a loop started from -c read one
// byte per system call (a second of system time for a 2 MB file).
constexpr uint64_t kInBlock = 1024;
const char kLoop[] = "{ (%stdin) (r) file cvx stopped { //__lgreport exec } { exit } ifelse } loop\n";

void Number(std::string &s, double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
    s += ' ';
}

void DefaultText(DPSContext, char *buf, unsigned long count)
{
    std::fwrite(buf, 1, count, stderr);
    std::fflush(stderr);
}

void ReportDeath(DPSContext c)
{
    DPSContextPriv &p = *c->priv;
    if (p.deathReported) return;
    p.deathReported = true;
    if (p.error) p.error(c, dps_err_invalidContext, 0, 0);
}

void ReportError(DPSContext c, const char *name, const char *command)
{
    DPSContextPriv &p = *c->priv;
    DPSPSErrorInfo info{name, command};
    ++p.errors;
    if (p.error) p.error(c, dps_err_ps, reinterpret_cast<unsigned long>(&info), 0);
}

// Puts gs's page `count` (the number its page device gave the file) into
// the drawable. A page that cannot be shown is an error of the drawing,
// never an empty success.
void PutPage(DPSContext c, const std::string &count)
{
    DPSContextPriv &p = *c->priv;
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (ec != std::errc() || end != count.data() + count.size() || n == 0) {
        ReportError(c, "ioerror", "showpage");
        return;
    }
    const std::string path = p.dir + "/p" + std::to_string(n);
    std::string why;
    if (!dpspage::PutFile(path, p.dpy, p.drawable, p.gc, p.width, p.height, p.depth, p.mapping, why)) {
        std::fprintf(stderr, "Display PostScript: page %llu not shown: %s\n", static_cast<unsigned long long>(n),
                     why.c_str());
        ReportError(c, "ioerror", "showpage");
    }
    unlink(path.c_str());
}

// One line of output (without its line end; `ended` tells whether it had one).
void Line(DPSContext c, const std::string &line, bool ended)
{
    DPSContextPriv &p = *c->priv;
    // Only a line that ends in the layer's marker, token and all, is one.
    const std::string open = std::string(1, kMark) + "%%[ " + p.token + " ";
    const size_t mark = line.find(open);
    const size_t body = mark + open.size();
    if (mark != std::string::npos && ended && line.size() >= body + 4 &&
        line.compare(line.size() - 4, 4, " ]%%") == 0) {
        if (mark > 0) {
            std::string before = line.substr(0, mark);
            p.text ? p.text(c, before.data(), before.size()) : DefaultText(c, before.data(), before.size());
        }
        const std::string m = line.substr(body, line.size() - 4 - body);
        if (m.rfind("LGSYNC ", 0) == 0) {
            p.syncBack = std::strtoull(m.c_str() + 7, nullptr, 10);
        } else if (m.rfind("LGPAGE ", 0) == 0) {
            // "LGPAGE n count": the layer's page n, gs's page file count.
            const size_t space = m.find(' ', 7);
            p.pageBack = std::strtoull(m.c_str() + 7, nullptr, 10);
            PutPage(c, space == std::string::npos ? std::string() : m.substr(space + 1));
        } else if (m.rfind("LGANS ", 0) == 0) {
            p.answer = m.substr(6);
            p.answered = true;
        } else if (m.rfind("Error: ", 0) == 0) {
            const size_t semi = m.find("; OffendingCommand: ");
            std::string name = m.substr(7, semi == std::string::npos ? std::string::npos : semi - 7);
            std::string cmd = semi == std::string::npos ? std::string() : m.substr(semi + 20);
            ReportError(c, name.c_str(), cmd.c_str());
        }
        return;
    }
    // An error the PostScript side reported as text, in the standard form.
    const size_t e = line.find("%%[ Error: ");
    const size_t semi = e == std::string::npos ? e : line.find("; OffendingCommand: ", e);
    const size_t close = semi == std::string::npos ? semi : line.find(" ]%%", semi);
    if (close != std::string::npos) {
        std::string name = line.substr(e + 11, semi - e - 11), cmd = line.substr(semi + 20, close - semi - 20);
        ReportError(c, name.c_str(), cmd.c_str());
        return;
    }
    std::string t = line;
    if (ended) t += '\n';
    if (t.empty()) return;
    p.text ? p.text(c, t.data(), t.size()) : DefaultText(c, t.data(), t.size());
}

// Reads what gs has written, without blocking; handles every whole line.
void Drain(DPSContext c)
{
    DPSContextPriv &p = *c->priv;
    if (p.eof || p.out < 0) return;
    char buf[8192];
    for (;;) {
        const ssize_t n = read(p.out, buf, sizeof buf);
        if (n > 0) {
            p.pending.append(buf, size_t(n));
            size_t start = 0, nl;
            while ((nl = p.pending.find('\n', start)) != std::string::npos) {
                Line(c, p.pending.substr(start, nl - start), true);
                start = nl + 1;
            }
            p.pending.erase(0, start);
            if (p.pending.size() > 65536) {
                Line(c, p.pending, false);
                p.pending.clear();
            }
            continue;
        }
        if (n == 0) {
            if (!p.pending.empty()) Line(c, p.pending, false);
            p.pending.clear();
            p.eof = true;
            ReportDeath(c);
        } else if (errno == EINTR) {
            continue;
        }
        return;
    }
}

// Waits up to `ms` for output (or the end of it).
void AwaitOutput(DPSContext c, int ms)
{
    DPSContextPriv &p = *c->priv;
    if (p.eof) return;
    pollfd f{p.out, POLLIN, 0};
    poll(&f, 1, ms);
    Drain(c);
}

// Writes what is buffered, reading gs's output meanwhile so that neither
// side blocks the other. A dead gs ends the send.
void Flush(DPSContext c)
{
    DPSContextPriv &p = *c->priv;
    const char *data = p.outbuf.data();
    size_t count = p.outbuf.size();
    while (count > 0 && !p.eof && p.in >= 0) {
        const ssize_t n = send(p.in, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            count -= size_t(n);
            p.written += uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd f[2] = {{p.in, POLLOUT, 0}, {p.out, POLLIN, 0}};
            poll(f, 2, 1000);
            Drain(c);
            continue;
        }
        // The other end is gone.
        close(p.in);
        p.in = -1;
        Drain(c);
        break;
    }
    p.outbuf.clear();
}

// Text goes out in blocks of up to 64 KiB (a file sent in small pieces
// costs one write per block, not per piece); anything that waits for gs
// flushes first.
void Send(DPSContext c, const char *data, size_t count, bool isText = true)
{
    DPSContextPriv &p = *c->priv;
    if (isText) {
        p.textSinceSync = true;
        p.dirty = true;
    }
    p.outbuf.append(data, count);
    if (p.outbuf.size() >= 65536) Flush(c);
}

// Before a wait: gs fills its standard input's buffer whole, in blocks of
// kInBlock bytes from the start, before it runs any of it, so the text is
// padded with spaces to the end of a block (it ends at a line end there).
void FlushForWait(DPSContext c)
{
    DPSContextPriv &p = *c->priv;
    const uint64_t end = p.written + p.outbuf.size();
    if (end % kInBlock) p.outbuf.append(size_t(kInBlock - end % kInBlock), ' ');
    Flush(c);
}

void SendString(DPSContext c, const std::string &s, bool isText = true)
{
    Send(c, s.data(), s.size(), isText);
    if (!isText) FlushForWait(c);
}

// 128 random bits as hex; false when the system has none to give.
bool MakeToken(std::string &token)
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    static const char hex[] = "0123456789abcdef";
    token.clear();
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return true;
}

bool StartInterpreter(DPSContextPriv &p)
{
    if (!MakeToken(p.token)) return false;
    char templ[] = "/tmp/lgdps.XXXXXX";
    const char *tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/lgdps.XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
        if (!mkdtemp(templ)) return false;
        p.dir = templ;
    } else {
        p.dir = name.data();
    }
    chmod(p.dir.c_str(), 0700);

    int sv[2], pipefd[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        close(sv[0]);
        close(sv[1]);
        return false;
    }
    const char *device = p.mapping.device == dpspage::Device::ppm   ? "-sDEVICE=ppmraw"
                         : p.mapping.device == dpspage::Device::pgm ? "-sDEVICE=pgmraw"
                                                                   : "-sDEVICE=pbmraw";
    const std::string geometry = "-g" + std::to_string(p.width) + "x" + std::to_string(p.height);
    const std::string output = "-sOutputFile=" + p.dir + "/p%d";
    // gs lets a file write into its temporary folder even under -dSAFER:
    // that folder is the context's own.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) && std::strncmp(*e, "TEMP=", 5) && std::strncmp(*e, "TMP=", 4))
            env.emplace_back(*e);
    env.push_back("TMPDIR=" + p.dir);
    env.push_back("TEMP=" + p.dir);
    env.push_back("TMP=" + p.dir);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(sv[0]);
        close(sv[1]);
        close(pipefd[0]);
        close(pipefd[1]);
        return false;
    }
    if (pid == 0) {
        // No gs outlives the process that started it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        dup2(sv[1], 0);
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        environ = envp.data();
        execlp("gs", "gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-r72", geometry.c_str(), device,
               output.c_str(), "-_", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(sv[1]);
    close(pipefd[1]);
    p.pid = pid;
    p.in = sv[0];
    p.out = pipefd[0];
    fcntl(p.out, F_SETFL, fcntl(p.out, F_GETFL) | O_NONBLOCK);
    // The prolog comes first: nothing of the document runs before it.
    p.outbuf = Prolog(p.token) + kLoop;
    return true;
}

void RemoveFolder(const std::string &dir)
{
    if (dir.empty()) return;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            unlink((dir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Waits until gs has answered a sync sent now; false when it died or the
// time ran out.
bool SyncNow(DPSContext c, int timeoutMs)
{
    DPSContextPriv &p = *c->priv;
    const uint64_t n = ++p.syncSent;
    p.textSinceSync = false;
    SendString(c, "\n(" + p.token + ") " + std::to_string(n) + " __lgsync\n", false);
    for (int waited = 0; p.syncBack < n && !p.eof && waited < timeoutMs; waited += 50) AwaitOutput(c, 50);
    return p.syncBack >= n;
}

}  // namespace

extern "C" {

DPSContext XDPSCreateContext(Display *dpy, Drawable drawable, GC gc, int x, int y, unsigned int, XStandardColormap *grayramp,
                             XStandardColormap *ccube, int, DPSTextProc textProc, DPSErrorProc errorProc, DPSSpace space)
{
    if (!dpy || !drawable || space) return nullptr;
    Window root;
    int gx, gy;
    unsigned w, h, border, depth;
    if (!XGetGeometry(dpy, drawable, &root, &gx, &gy, &w, &h, &border, &depth)) return nullptr;
    DPSSpace s = new _t_DPSSpaceRec;
    s->context.space = s;
    s->context.priv = &s->priv;
    DPSContextPriv &p = s->priv;
    p.dpy = dpy;
    p.drawable = drawable;
    p.gc = gc;
    p.ox = x;
    p.oy = y;
    p.width = w;
    p.height = h;
    p.depth = depth;
    p.mapping = dpspage::MakeMapping(grayramp, ccube);
    p.text = textProc;
    p.error = errorProc;
    DPSContext c = &s->context;
    if (!StartInterpreter(p) || !SyncNow(c, 30000)) {
        DPSDestroySpace(s);
        return nullptr;
    }
    p.dirty = false;
    return c;
}

int XDPSGetContextStatus(DPSContext c)
{
    if (!c || !c->priv) return PSSTATUSERROR;
    DPSContextPriv &p = *c->priv;
    Flush(c);
    Drain(c);
    if (p.eof || p.in < 0) return PSZOMBIE;
    if (p.pageBack < p.pageSent) return PSRUNNING;
    if (p.textSinceSync) {
        const uint64_t n = ++p.syncSent;
        p.textSinceSync = false;
        SendString(c, "\n(" + p.token + ") " + std::to_string(n) + " __lgsync\n", false);
        return PSRUNNING;
    }
    if (p.syncBack < p.syncSent) return PSRUNNING;
    if (p.dirty) {
        p.dirty = false;
        const uint64_t n = ++p.pageSent;
        SendString(c, "\n(" + p.token + ") " + std::to_string(n) + " __lgpage\n", false);
        Drain(c);
        return p.pageBack < p.pageSent ? PSRUNNING : PSNEEDSINPUT;
    }
    return PSNEEDSINPUT;
}

void DPSWritePostScript(DPSContext c, char *buf, unsigned int count)
{
    if (c && c->priv && buf) Send(c, buf, count);
}

void DPSPrintf(DPSContext c, const char *fmt, ...)
{
    if (!c || !c->priv) return;
    va_list ap;
    va_start(ap, fmt);
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) {
        va_end(ap);
        return;
    }
    if (size_t(n) < sizeof small) {
        Send(c, small, size_t(n));
    } else {
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        Send(c, big.data(), size_t(n));
    }
    va_end(ap);
}

void DPSDefaultErrorProc(DPSContext, DPSErrorCode code, unsigned long arg1, unsigned long)
{
    if (code == dps_err_ps && arg1) {
        const DPSPSErrorInfo *info = reinterpret_cast<const DPSPSErrorInfo *>(arg1);
        std::fprintf(stderr, "%%%%[ Error: %s; OffendingCommand: %s ]%%%%\n", info->errorName, info->offendingCommand);
    } else if (code == dps_err_invalidContext) {
        std::fprintf(stderr, "Display PostScript: the PostScript interpreter has exited\n");
    } else {
        std::fprintf(stderr, "Display PostScript: error %d\n", code);
    }
}

void DPSDestroySpace(DPSSpace s)
{
    if (!s) return;
    DPSContextPriv &p = s->priv;
    if (p.in >= 0) close(p.in);
    if (p.pid > 0) {
        kill(p.pid, SIGKILL);
        while (waitpid(p.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (p.out >= 0) close(p.out);
    RemoveFolder(p.dir);
    delete s;
}

void DPSmatrix(DPSContext c)
{
    if (c && c->priv) SendString(c, "\nmatrix\n");
}

void DPSsetmatrix(DPSContext c)
{
    if (!c || !c->priv) return;
    // The matrix maps to device space from the context's origin; gs's
    // starts at the drawable's top-left corner.
    std::string s = "\n";
    Number(s, c->priv->ox);
    Number(s, c->priv->oy);
    s += "matrix translate matrix concatmatrix setmatrix\n";
    SendString(c, s);
}

void DPSitransform(DPSContext c, double x1, double y1, float *x2, float *y2)
{
    if (x2) *x2 = 0;
    if (y2) *y2 = 0;
    if (!c || !c->priv) return;
    DPSContextPriv &p = *c->priv;
    std::string s = "\n(" + p.token + ") ";
    Number(s, x1 + p.ox);
    Number(s, y1 + p.oy);
    s += "itransform __lgans\n";
    p.answered = false;
    const uint64_t errorsBefore = p.errors;
    SendString(c, s);
    FlushForWait(c);
    for (int waited = 0; !p.answered && !p.eof && p.errors == errorsBefore && waited < 30000; waited += 50)
        AwaitOutput(c, 50);
    if (!p.answered) return;
    // Read in the C locale's form, whatever the process's locale.
    double ux = 0, uy = 0;
    const char *a = p.answer.data(), *e = a + p.answer.size();
    auto r = std::from_chars(a, e, ux);
    if (r.ptr < e) std::from_chars(r.ptr + 1, e, uy);
    if (x2) *x2 = float(ux);
    if (y2) *y2 = float(uy);
}

void DPStranslate(DPSContext c, double x, double y)
{
    if (!c || !c->priv) return;
    std::string s = "\n";
    Number(s, x);
    Number(s, y);
    s += "translate\n";
    SendString(c, s);
}

void DPSscale(DPSContext c, double x, double y)
{
    if (!c || !c->priv) return;
    std::string s = "\n";
    Number(s, x);
    Number(s, y);
    s += "scale\n";
    SendString(c, s);
}

}  // extern "C"
