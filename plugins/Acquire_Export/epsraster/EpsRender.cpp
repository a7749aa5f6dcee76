// epsraster's renderer: the file and its comments, the pixmap, the
// Display PostScript context that draws the file into it, and the rows read
// back from it.
#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DPSClient.h"
#include "DPSPages.h"
#include "EpsHeader.h"
#include "EpsRender.h"
#include "ridedu/x11/X11Natives.h"

// What the last rendering made, for whoever looks (the pixmap lives until
// finish).
extern "C" {
// These four are set together only at the end of a successful RenderSteps. CleanUpRenderer zeroes
// all four only when the recorded pixmap is the one it frees, so another renderer's result
// survives.
__attribute__((visibility("default"))) Pixmap __epsrasterPixmap__ = 0;
__attribute__((visibility("default"))) int __epsrasterWidth__ = 0;
__attribute__((visibility("default"))) int __epsrasterHeight__ = 0;
__attribute__((visibility("default"))) int __epsrasterDepth__ = 0;
}

namespace epsr {

namespace {

// Size of each fread and DPSWritePostScript call in SendFile. It also sets the window in which
// SendFile asks the abort callback.
constexpr int kSendPiece = 256;
// Rows are fetched back from the pixmap in blocks of about this many bytes
// (at four bytes a pixel): few round trips, and a block that stays small.
constexpr size_t kFetchBytes = size_t(1) << 20;
// The end of the text the exec function runs; its first two lines end the
// exec and report success.
constexpr char kSentinelLine[] = "Magic end of data line )))))))))) 99#2 2#99 <xyz> // 7gsad,32h4ghNmndFgj2";
// RenderSteps calls this name, which is never defined, when the file's text did not finish.
// ErrorProc records the resulting undefined error but keeps it from the default error procedure.
constexpr char kXyzzy[] = "__xyzzy__undef";

}  // namespace

// Shared by every stage in call order: CreateEPSRenderer fills the file, section, box and
// resources. DoPrepWork adds the display, sizes and pixmap. RenderEPS adds the GC and context.
// GetRenderedLine adds the row cache. CleanUpRenderer releases all of it.
struct EPSRenderer {
    std::FILE *file = nullptr;
    std::string baseName;
    // Offset and length of the PostScript part, found by FindPostScript. RenderSteps seeks to the
    // offset and sends exactly that many bytes.
    Section section;
    // The header's bounding box in points. Width is right minus left and height is top minus
    // bottom, both widened to 64 bits before subtracting.
    Box box;
    // Pixels per inch. The user-space scale is resolution × hScale (or vScale) / kPointsPerInch.
    double resolution = 72;
    int32_t width = 0, height = 0;
    Display *dpy = nullptr;
    Pixmap pixmap = 0;
    int depth = 0;
    GC gc = nullptr;
    DPSContext ctx = nullptr;
    double hScale = 1, vScale = 1;
    bool colour = true;  // "RGB Color" (else "Gray Scale")
    // Bit positions of each channel in a 24-bit pixel. They match the cube RenderSteps builds
    // (red_mult 1, green_mult 256, blue_mult 65536), so pixel 0x0000FF is pure red.
    int redShift = 0, greenShift = 8, blueShift = 16;
    ResourceList resources;
    // Counts every byte SendFile writes, resource files included, and is never reset.
    uint64_t bytesRead = 0;
    // Errors the context reported.
    bool psError = false;
    std::string errorName, offendingCommand;
    // Rows read back from the pixmap.
    std::unique_ptr<dpspage::BandImage> rows;
    // The window of rows now held in `rows`: rows rowsTop to rowsTop + rowsCount − 1. A count of 0
    // forces the next GetRenderedLine to fetch.
    int32_t rowsTop = 0, rowsCount = 0;
};

namespace {

// A single pointer, so errors always land in the most recently rendered renderer. CleanUpRenderer
// clears it so ErrorProc never writes into a freed one.
EPSRenderer *gActive = nullptr;  // the renderer the error procedure records into

// Resources known to be in the interpreter, for the life of the process.
std::vector<std::pair<std::string, std::string>> &Resident()
{
    // A function-local static, so the list is built on first use and kept for the process's life.
    // It is shared by every renderer.
    static std::vector<std::pair<std::string, std::string>> list;
    return list;
}
// Linear scan; both type and name must match exactly.
bool IsResident(const std::string &type, const std::string &name)
{
    for (auto &e : Resident())
        if (e.first == type && e.second == name) return true;
    return false;
}

// The module's error procedure: every error is recorded; the one the
// module provokes itself on purpose is not shown.
void ErrorProc(DPSContext ctx, DPSErrorCode code, unsigned long arg1, unsigned long arg2)
{
    if (gActive) {
        gActive->psError = true;
        // Only a PostScript error with info carries a name and command. Any other code is recorded
        // under the generic text with the command cleared.
        if (code == dps_err_ps && arg1) {
            const auto *info = reinterpret_cast<const DPSPSErrorInfo *>(arg1);
            gActive->errorName = info->errorName;
            gActive->offendingCommand = info->offendingCommand;
        } else {
            gActive->errorName = "the PostScript interpreter stopped";
            gActive->offendingCommand.clear();
        }
    }
    // Silenced only when both fields match: an undefined error on any other name still goes to
    // DPSDefaultErrorProc.
    if (code == dps_err_ps && arg1) {
        const auto *info = reinterpret_cast<const DPSPSErrorInfo *>(arg1);
        if (std::strcmp(info->errorName, "undefined") == 0 && std::strcmp(info->offendingCommand, kXyzzy) == 0)
            return;
    }
    DPSDefaultErrorProc(ctx, code, arg1, arg2);
}

// A PostScript string of any bytes.
std::string HexString(const char *s)
{
    // Each byte becomes two uppercase hex digits, high nibble first. For example "A" (0x41) gives
    // "<41>". The loop stops at the first zero byte.
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out + ">";
}

// Defines the procedure that "exec" runs: the text that follows, up to the
// sentinel line, through a SubFileDecode filter inside stopped. The text
// ends with "/execSuccess true def stop"; an error stops it earlier, is
// reported in the standard form, and the filter is read to the sentinel, so
// the interpreter skips the rest of the file.
void PSWDefineExecFunction(DPSContext ctx)
{
    // The sentinel is passed as the SubFileDecode end string with count 0, so the filter ends at
    // the sentinel's first occurrence. stopped yields true both for the text's own stop and for an
    // error, so execSuccess tells them apart. __epsok is true only when both hold. Each %%%%
    // becomes %% in the text sent.
    DPSPrintf(ctx,
              "\n/__epsexec {\n"
              " userdict /__epsfilter currentfile 0 %s /SubFileDecode filter put\n"
              " userdict /__epsfilter get cvx stopped\n"
              " { /execSuccess where { /execSuccess get true eq } { false } ifelse } { false } ifelse\n"
              " dup userdict /__epsok 3 -1 roll put\n"
              " not $error /newerror get and {\n"
              "  { (%%%%[ Error: ) print $error /errorname get 128 string cvs print\n"
              "    (; OffendingCommand: ) print $error /command get 128 string cvs print ( ]%%%%\\n) print flush }\n"
              "  stopped pop } if\n"
              " $error /newerror false put\n"
              " { userdict /__epsfilter get flushfile } stopped pop\n"
              "} bind def\n",
              HexString(kSentinelLine).c_str());
}

// Saves the state as EPSFsave, prepares the page as an EPS file expects it
// (showpage does nothing) and leaves the exec procedure on the stack.
void PSWBeginEPSF(DPSContext ctx)
{
    // The operand count is recorded before the procedure is pushed and the dictionary count before
    // userdict begin. The procedure and that begin are therefore counted as extras: exec consumes
    // the procedure, and PSWEPSFDone's end loop closes the begin.
    DPSPrintf(ctx,
              "\n/EPSFsave save def\n"
              "userdict /__epsdicts countdictstack put userdict /__epsops count put\n"
              "userdict /execSuccess false put userdict /__epsok false put\n"
              "userdict begin /showpage { } def\n"
              "0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin 10 setmiterlimit [ ] 0 setdash newpath\n"
              "/__epsexec load\n");
}

// Drops what the file left on the stacks; provokes the undefined error on
// __xyzzy__undef unless the text reached its end.
void PSWEPSFDone(DPSContext ctx)
{
    // The difference is popped when positive; otherwise the single difference value itself is
    // popped. For example, if the file left 3 extra operands, 3 pops run; if none, only the 0 is
    // dropped.
    DPSPrintf(ctx,
              "\ncount userdict /__epsops get sub dup 0 gt { { pop } repeat } { pop } ifelse\n"
              "countdictstack userdict /__epsdicts get sub dup 0 gt { { end } repeat } { pop } ifelse\n"
              "userdict /__epsok get true eq not { %s } if\n",
              kXyzzy);
}

// idle means the context waits for input (PSNEEDSINPUT). dead covers PSZOMBIE and PSSTATUSERROR.
enum class Wait { idle, dead, aborted };

// Until the context is idle or dead, serving the display and asking
// `abort` in between.
Wait WaitForContext(EPSRenderer *r, const AbortFn &abort)
{
    // With no app context, no host events are dispatched and only the status and abort are polled.
    XtAppContext app = ql_ridedu_get_app_context();
    for (;;) {
        if (abort && abort()) return Wait::aborted;
        const int status = XDPSGetContextStatus(r->ctx);
        if (status == PSNEEDSINPUT) return Wait::idle;
        if (status == PSZOMBIE || status == PSSTATUSERROR) return Wait::dead;
        // Pending X events are dispatched to the host between status checks, so its windows keep
        // responding during a long rendering.
        while (app && (XtAppPending(app) & XtIMXEvent)) {
            XEvent ev;
            XtAppNextEvent(app, &ev);
            ql_ridedu_dispatch_event(&ev);
        }
        // Waits at most 5 ms for display traffic, so the loop does not spin between status
        // queries.
        pollfd f{ConnectionNumber(r->dpy), POLLIN, 0};
        poll(&f, 1, 5);
    }
}

// Sends `length` bytes of `f` from where it stands in 256-byte pieces.
// False when aborted.
bool SendFile(EPSRenderer *r, std::FILE *f, uint64_t length, const ProgressFn &progress, const AbortFn &abort)
{
    char buf[kSendPiece];
    uint64_t sent = 0;
    while (sent < length) {
        // The last piece is shorter when fewer than 256 bytes remain.
        const size_t want = size_t(std::min<uint64_t>(sizeof buf, length - sent));
        const size_t n = std::fread(buf, 1, want, f);
        // A read that yields nothing ends the loop early. The function still returns true, since
        // only an abort returns false.
        if (n == 0) break;
        DPSWritePostScript(r->ctx, buf, unsigned(n));
        sent += n;
        r->bytesRead += n;
        if (progress) progress(double(sent) / double(length));
        // No status query here: it would put the layer's own text in the
        // middle of the file's.
        if ((sent & 0xFFFF) < kSendPiece && abort && abort()) return false;
    }
    return true;
}

std::string ProcsetFolder()
{
    // An unset or empty RIDEDU_ROOT falls back to "/", so the path then begins with "//". An empty
    // result means the folder is missing or not a directory.
    const char *root = std::getenv("RIDEDU_ROOT");
    std::string dir = std::string(root && *root ? root : "/") + "/Lumograph.MacFiles/procsets";
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return dir;
}

enum class Download { done, missing, failed, aborted };

Download DownloadResource(EPSRenderer *r, const std::string &type, const std::string &name, const AbortFn &abort)
{
    // This one proc set name gets an extra warning before the lookup. The lookup then proceeds as
    // for any other name.
    if (name == "Zelto_blend_VF5")
        ShowWarning("This file uses the Zelto_blend_VF5 proc set.\nThis is from an Vectorforge 5 file that includes\n"
                    "gradients. These files must be saved with the\nEPS header in order to be true EPS files.\n");
    std::string folder = ProcsetFolder();
    if (folder.empty()) return Download::missing;
    char **names = nullptr, **files = nullptr;
    // Only the first match is used. Both result arrays are freed right after the path is copied
    // into a std::string.
    const int n = ListPSResourceFiles(nullptr, folder.data(), const_cast<char *>(type.c_str()),
                                      const_cast<char *>(name.c_str()), &names, &files);
    std::string path = n > 0 ? files[0] : "";
    std::free(names);
    std::free(files);
    if (path.empty()) return Download::missing;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return Download::missing;
    struct stat st {};
    fstat(fileno(f), &st);
    const bool font = type == "FontOutline";
    // Makes the font go into shared memory. The previous setting stays on the operand stack until
    // the setshared at the end pops it.
    if (font) DPSPrintf(r->ctx, "\ncurrentshared true setshared\n");
    const bool sent = SendFile(r, f, uint64_t(st.st_size), {}, abort);
    std::fclose(f);
    if (!sent) return Download::aborted;
    if (font) DPSPrintf(r->ctx, "\nsetshared\n");
    const Wait w = WaitForContext(r, abort);
    if (w == Wait::aborted) return Download::aborted;
    // A dead context or any recorded error counts as a failure, even when the send itself
    // completed.
    if (w == Wait::dead || r->psError) return Download::failed;
    // Only fonts are recorded as resident. Other types are looked up and sent again for each
    // rendering.
    if (font) Resident().emplace_back(type, name);
    return Download::done;
}

Download DownloadResources(EPSRenderer *r, const AbortFn &abort)
{
    for (const ResourceType &t : r->resources) {
        // Fonts are only marked resident here, so DownloadResource is reached only for other
        // types.
        if (t.name == "FontOutline") {
            // Fonts are never sent: the interpreter's own stand in for them.
            for (const Resource &res : t.items)
                if (!IsResident(t.name, res.name)) Resident().emplace_back(t.name, res.name);
            continue;
        }
        for (const Resource &res : t.items) {
            // Skipped when the file supplies the resource itself or it is already resident.
            if (res.supplied || IsResident(t.name, res.name)) continue;
            const Download d = DownloadResource(r, t.name, res.name, abort);
            // aborted and failed stop the whole loop. missing only warns and goes on with the next
            // resource.
            if (d == Download::aborted || d == Download::failed) return d;
            if (d == Download::missing)
                ShowWarning("Warning, resource " + res.name + " (" + t.name +
                            ") could\nnot be found.  File execution may fail.\n");
        }
    }
    return Download::done;
}

std::string PostScriptErrorText(const EPSRenderer *r)
{
    std::string s = "PostScript Error interpreting file:\n" + r->baseName;
    return s;
}

int gXError = 0;
int CatchXError(Display *, XErrorEvent *e)
{
    // Keeps only the last error code. Returning 0 tells Xlib the error was handled, so the host's
    // handler does not see it.
    gXError = e->error_code;
    return 0;
}

}  // namespace

std::string BaseName(const std::string &path)
{
    // "/a/b.eps" gives "b.eps". A path without a slash is returned whole, and a trailing slash
    // gives an empty name.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HaveDisplay() { return ql_ridedu_get_display() != nullptr; }

EPSRenderer *CreateEPSRenderer(const std::string &path, int64_t fileSize, float &outWidth, float &outHeight,
                               const ProgressFn &progress)
{
    // Allocated before anything can fail, so every failure path can hand it to CleanUpRenderer,
    // which also closes the file.
    auto *r = new EPSRenderer;
    r->baseName = BaseName(path);
    r->file = std::fopen(path.c_str(), "rb");
    // A negative size is refused before the cast to unsigned, where it would become a huge length.
    if (!r->file || fileSize < 0 || !FindPostScript(r->file, uint64_t(fileSize), r->section)) {
        ShowWarning("Unable to render file\n" + r->baseName);
        CleanUpRenderer(r);
        return nullptr;
    }
    std::string message;
    // Adapts the scanner's done/total callback to a 0-to-1 fraction. A total of 0 is skipped to
    // avoid dividing by zero.
    const std::function<void(uint64_t, uint64_t)> scan = [&](uint64_t done, uint64_t total) {
        if (progress && total) progress(double(done) / double(total));
    };
    if (!ParseFileHeader(r->file, r->section, r->baseName, r->box, r->resources, message, scan)) {
        ShowWarning(message);
        CleanUpRenderer(r);
        return nullptr;
    }
    outWidth = float(int64_t(r->box.right) - r->box.left);
    outHeight = float(int64_t(r->box.top) - r->box.bottom);
    return r;
}

int DetermineMaxDepth(EPSRenderer *r)
{
    // Uses the renderer's display if it has one, else the host's. With none at all, the answer is
    // 1.
    Display *d = r && r->dpy ? r->dpy : ql_ridedu_get_display();
    if (!d) return 1;
    XVisualInfo templ{};
    templ.screen = DefaultScreen(d);
    int n = 0;
    XVisualInfo *v = XGetVisualInfo(d, VisualScreenMask, &templ, &n);
    int best = 1;
    // 24 if any visual is 24 bits or deeper, else 8 if any is 8 or deeper, else 1. For example,
    // visuals of 16 and 32 give 24, and 16 alone gives 8.
    for (int i = 0; i < n; ++i) {
        if (v[i].depth >= 24) best = 24;
        else if (v[i].depth >= 8 && best < 8) best = 8;
    }
    if (v) XFree(v);
    return best;
}

bool DoPrepWork(EPSRenderer *r, const RasterSettings &s, int32_t &outWidth, int32_t &outHeight, int &depthUsed)
{
    r->dpy = ql_ridedu_get_display();
    if (!r->dpy) {
        ShowWarning("Could not allocate resources needed to render\n" + r->baseName + ".  Try a lower resolution.");
        return false;
    }
    int depth = s.depth;
    const int deepest = DetermineMaxDepth(r);
    // A requested depth the screen cannot offer is lowered to the deepest it can, after a warning.
    // A shallower request is kept.
    if (deepest < depth) {
        ShowWarning("Can not render with " + std::to_string(depth) + " bits per pixel.\nThe best we can do is " +
                    std::to_string(deepest) + " bits per pixel.");
        depth = deepest;
    }
    r->resolution = s.resolution;
    r->hScale = s.hScale;
    r->vScale = s.vScale;
    const int64_t w = PixelsFor(double(int64_t(r->box.right) - r->box.left) * s.hScale, s.resolution);
    const int64_t h = PixelsFor(double(int64_t(r->box.top) - r->box.bottom) * s.vScale, s.resolution);
    // Either side above 32767 is refused before any X request is made.
    if (w > 32767 || h > 32767) {
        ShowWarning("Could not allocate resources needed to render\n" + r->baseName + ".  Try a lower resolution.");
        return false;
    }
    r->width = int32_t(w);
    r->height = int32_t(h);
    r->depth = depth;
    r->colour = s.depth == 24;
    // An allocation the server refuses arrives as an X error: caught here,
    // not by the host's handler.
    XSync(r->dpy, False);
    gXError = 0;
    XErrorHandler old = XSetErrorHandler(CatchXError);
    r->pixmap = XCreatePixmap(r->dpy, RootWindow(r->dpy, DefaultScreen(r->dpy)), unsigned(w), unsigned(h),
                              unsigned(depth));
    // This second sync makes an allocation error arrive while CatchXError is installed. Without it
    // the error could come after the old handler is back.
    XSync(r->dpy, False);
    XSetErrorHandler(old);
    if (gXError || !r->pixmap) {
        if (r->pixmap && gXError) r->pixmap = 0;
        ShowWarning("Could not allocate resources needed to render\n" + r->baseName + ".  Try a lower resolution.");
        return false;
    }
    outWidth = r->width;
    outHeight = r->height;
    depthUsed = depth;
    return true;
}

namespace {
int RenderSteps(EPSRenderer *r, const ProgressFn &progress, const AbortFn &abort);
}

// An abort or a failure ends the interpreter at once.
int RenderEPS(EPSRenderer *r, const ProgressFn &progress, const AbortFn &abort)
{
    const int result = RenderSteps(r, progress, abort);
    // Any non-zero result ends the interpreter. ctx is nulled so CleanUpRenderer does not destroy
    // the space a second time.
    if (result != 0 && r && r->ctx) {
        DPSDestroySpace(r->ctx->space);
        r->ctx = nullptr;
    }
    return result;
}

namespace {
int RenderSteps(EPSRenderer *r, const ProgressFn &progress, const AbortFn &abort)
{
    // DoPrepWork must have made the pixmap first.
    if (!r || !r->pixmap) return 1;
    r->gc = XCreateGC(r->dpy, r->pixmap, 0, nullptr);
    XStandardColormap gray{}, cube{};
    // At 24 bits a colour is r + g×256 + b×65536. The gray multiplier 65793 (0x010101) puts a
    // level in all three bytes, so level 0x80 gives 0x808080.
    if (r->depth >= 24) {
        cube.red_max = cube.green_max = cube.blue_max = 255;
        cube.red_mult = 1;
        cube.green_mult = 256;
        cube.blue_mult = 65536;
        gray.red_max = 255;
        gray.red_mult = 65793;
    } else if (r->depth == 8) {
        // 8 reds × 6 greens × 5 blues at r×30 + g×5 + b fill pixels 0 to 239; for example, white
        // (7, 5, 4) is 239. The 16 greys start at 240. IndexedPalette builds the same layout.
        if (r->colour) {
            cube.red_max = 7;
            cube.red_mult = 30;
            cube.green_max = 5;
            cube.green_mult = 5;
            cube.blue_max = 4;
            cube.blue_mult = 1;
            gray.base_pixel = 240;
            gray.red_max = 15;
            gray.red_mult = 1;
        } else {
            // Gray Scale: a 256-level ramp, so the pixel is the grey level.
            gray.red_max = 255;
            gray.red_mult = 1;
        }
    } else {
        // One bit: grey level 0 or 1, which GetRenderedLine turns into 0 or 255.
        gray.red_max = 1;
        gray.red_mult = 1;
    }
    // Set before the context exists, so errors raised while it is set up are recorded too.
    gActive = r;
    r->psError = false;
    // The device origin is placed at the pixmap's centre; by the layer's test, device y then runs
    // downward.
    r->ctx = XDPSCreateContext(r->dpy, r->pixmap, r->gc, r->width / 2, r->height / 2, 0, &gray, &cube, 0, nullptr,
                               ErrorProc, nullptr);
    if (!r->ctx) {
        ShowWarning("Can't create Display PostScript context.\n");
        return 1;
    }
    DPSPrintf(r->ctx, "\nerasepage\n");
    PSWDefineExecFunction(r->ctx);
    // Pushes the identity matrix and sets it, so the transforms below start from device space.
    DPSmatrix(r->ctx);
    DPSsetmatrix(r->ctx);
    float ux = 0, uy = 0;
    // Maps the bottom-left corner to user space. For a 41 × 31 pixmap, w/2 = 20 and h − h/2 = 16,
    // so the origin moves 20 left and 16 down. The negative vertical scale then makes y grow
    // upward.
    DPSitransform(r->ctx, -double(r->width / 2), double(r->height - r->height / 2), &ux, &uy);
    DPStranslate(r->ctx, ux, uy);
    DPSscale(r->ctx, r->resolution * r->hScale / kPointsPerInch, -r->resolution * r->vScale / kPointsPerInch);
    // Shifts so the box's lower-left corner lands on the pixmap's lower-left corner.
    DPStranslate(r->ctx, -double(r->box.left), -double(r->box.bottom));

    // Resources are sent before EPSFsave is taken, so the restore after the file does not undo
    // them.
    const Download d = DownloadResources(r, abort);
    if (d == Download::aborted) return 1;
    if (d == Download::failed) {
        ShowWarning("Resource downloading was unsucessful!\n" + PostScriptErrorText(r));
        return 1;
    }

    if (std::fseek(r->file, long(r->section.offset), SEEK_SET) != 0) {
        ShowWarning("Unable to render file\n" + r->baseName);
        return 1;
    }
    PSWBeginEPSF(r->ctx);
    // Runs the procedure PSWBeginEPSF left on the stack. From here the interpreter reads the
    // file's bytes through the filter.
    DPSPrintf(r->ctx, "\nexec\n");
    if (!SendFile(r, r->file, r->section.length, progress, abort)) return 1;
    // Appended after the file: the success flag and stop end the text, and the sentinel closes the
    // filter.
    DPSPrintf(r->ctx, "\n/execSuccess true def\nstop\n%s\n", kSentinelLine);
    // Cleared just before the closing procedure is sent. After the wait, the flag then reflects
    // reports arriving from here on, among them the undefined error raised when __epsok is false.
    r->psError = false;
    PSWEPSFDone(r->ctx);
    const Wait w = WaitForContext(r, abort);
    if (w == Wait::aborted) return 1;
    // Sent before the verdict, so the saved state is restored whether or not the file succeeded.
    DPSPrintf(r->ctx, "\nEPSFsave restore\n");
    if (w == Wait::dead || r->psError) {
        ShowWarning(PostScriptErrorText(r));
        return 1;
    }
    if (progress) progress(1.0);
    __epsrasterPixmap__ = r->pixmap;
    __epsrasterWidth__ = r->width;
    __epsrasterHeight__ = r->height;
    __epsrasterDepth__ = r->depth;
    return 0;
}
}  // namespace

void GetRenderedLine(EPSRenderer *r, uint8_t *buffer, int32_t row)
{
    // The caller's buffer must hold width × 3 bytes. Rows outside the pixmap, or a renderer with
    // no pixmap, come back as zeros.
    const size_t bytes = size_t(r->width) * 3;
    if (row < 0 || row >= r->height || !r->pixmap) {
        std::memset(buffer, 0, bytes);
        return;
    }
    if (!r->rows || row < r->rowsTop || row >= r->rowsTop + r->rowsCount) {
        // About 1 MiB of rows at four bytes a pixel, and at least one. For example, width 1000
        // gives 1048576 / 4000 = 262 rows.
        const int32_t block = int32_t(std::max<size_t>(1, kFetchBytes / (size_t(r->width) * 4)));
        // Created once, no taller than the pixmap, and reused for every later block.
        if (!r->rows) r->rows = std::make_unique<dpspage::BandImage>(r->dpy, unsigned(r->depth), unsigned(r->width),
                                                                     unsigned(std::min(block, r->height)));
        // Only the rows that remain: a fetch past the pixmap is an X error.
        r->rowsTop = row;
        r->rowsCount = std::min(block, r->height - row);
        // On failure the count is zeroed, so the next call tries the fetch again instead of
        // reading stale rows.
        if (!r->rows->Image() || !r->rows->Get(r->pixmap, row, unsigned(r->rowsCount))) {
            r->rowsCount = 0;
            std::memset(buffer, 0, bytes);
            return;
        }
    }
    XImage *img = r->rows->Image();
    const int y = row - r->rowsTop;
    const uint8_t *line = reinterpret_cast<const uint8_t *>(img->data) + size_t(y) * size_t(img->bytes_per_line);
    // Little-endian 32-bit and 8-bit images are read directly. Other layouts go through XGetPixel.
    const bool fast32 = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
    for (int32_t x = 0; x < r->width; ++x) {
        unsigned long p;
        if (fast32) {
            uint32_t v;
            std::memcpy(&v, line + size_t(x) * 4, 4);
            p = v;
        } else if (img->bits_per_pixel == 8) {
            p = line[x];
        } else {
            p = XGetPixel(img, x, y);
        }
        uint8_t *out = buffer + size_t(x) * 3;
        if (r->depth >= 24) {
            out[0] = uint8_t(p >> r->redShift);
            out[1] = uint8_t(p >> r->greenShift);
            out[2] = uint8_t(p >> r->blueShift);
        } else if (r->depth == 8) {
            // The pixel value is copied to all three bytes.
            out[0] = out[1] = out[2] = uint8_t(p);
        } else {
            // A set bit becomes 255 and a clear bit 0.
            out[0] = out[1] = out[2] = (p & 1) ? 255 : 0;
        }
    }
}

void CleanUpRenderer(EPSRenderer *r)
{
    if (!r) return;
    if (gActive == r) gActive = nullptr;
    if (r->ctx) DPSDestroySpace(r->ctx->space);
    // The band image is released before the GC and pixmap, while the display is still in use.
    r->rows.reset();
    if (r->dpy && r->gc) XFreeGC(r->dpy, r->gc);
    if (r->dpy && r->pixmap) XFreePixmap(r->dpy, r->pixmap);
    if (r->dpy) XFlush(r->dpy);
    // The pixmap id is only compared here, so its earlier release does not matter.
    if (__epsrasterPixmap__ == r->pixmap) {
        __epsrasterPixmap__ = 0;
        __epsrasterWidth__ = __epsrasterHeight__ = __epsrasterDepth__ = 0;
    }
    if (r->file) std::fclose(r->file);
    delete r;
}

void IndexedPalette(uint8_t red[256], uint8_t green[256], uint8_t blue[256])
{
    for (int i = 0; i < 256; ++i) red[i] = green[i] = blue[i] = 0;
    for (int rr = 0; rr < 8; ++rr)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 5; ++b) {
                const int i = rr * 30 + g * 5 + b;
                // Each step is scaled to 16 bits and the high byte kept. For example, red 1 gives
                // 9362 >> 8 = 36, and red 7 gives 255.
                red[i] = uint8_t((rr * 65535 / 7) >> 8);
                green[i] = uint8_t((g * 65535 / 5) >> 8);
                blue[i] = uint8_t((b * 65535 / 4) >> 8);
            }
    // The 16 greys run evenly from 0 to 255 in steps of 17, for example j = 1 gives 4369 >> 8 =
    // 17.
    for (int j = 0; j < 16; ++j) red[240 + j] = green[240 + j] = blue[240 + j] = uint8_t((j * 65535 / 15) >> 8);
}

}  // namespace epsr
