// ColorAdjust: the adjuster front end and the system settings file.
#include "ColorAdjust.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// XGetVisualInfo returns null when nothing matches; a list of more than one is freed and refused.
// The caller owns the returned record, which FreeAdjuster releases with XFree.
XVisualInfo *VisInfo(Display *display, Visual *visual)
{
    XVisualInfo want{};
    want.visualid = XVisualIDFromVisual(visual);
    int count = 0;
    XVisualInfo *info = XGetVisualInfo(display, VisualIDMask, &want, &count);
    if (info != nullptr && count != 1) {
        XFree(info);
        return nullptr;
    }
    return info;
}

// Counts trailing zero bits, so a mask of 0xFF00 gives 8. The zero check is needed because the
// loop would never end on an empty mask.
unsigned char ShiftAmount(unsigned long mask)
{
    if (mask == 0) return 0;
    unsigned char shift = 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

bool WritableMap(int visualClass)
{
    return visualClass == GrayScale || visualClass == PseudoColor || visualClass == DirectColor;
}

// The -1 test comes before clamping, so only -1 names the middle level and any other negative
// gives 0. With n = 21: -1 gives 10, 25 gives 20 and -3 gives 0.
int GrayLevel(const ColorAdjuster *adjuster, int index)
{
    const int n = adjuster->grayCount;
    if (index == -1) return n / 2;
    return index < 0 ? 0 : index > n - 1 ? n - 1 : index;
}

ColorAdjuster *CreateColorAdjuster(Display *display, Visual *visual, Screen *screen, bool privateColormap,
                                   int grayCount)
{
    // Levels are spread as i x 255 div (n - 1): one level has no spread.
    if (display == nullptr || visual == nullptr || screen == nullptr || grayCount < 2) return nullptr;
    auto *adjuster = new ColorAdjuster{};
    adjuster->display = display;
    adjuster->screen = screen;
    adjuster->grayCount = grayCount;
    adjuster->visualInfo = VisInfo(display, visual);
    bool made = false;
    if (adjuster->visualInfo != nullptr) {
        const XVisualInfo &info = *adjuster->visualInfo;
        // The masks give channel positions only for these classes; other classes keep the zero
        // shifts.
        if (info.c_class == TrueColor || info.c_class == DirectColor) {
            adjuster->redShift = ShiftAmount(info.red_mask);
            adjuster->greenShift = ShiftAmount(info.green_mask);
            adjuster->blueShift = ShiftAmount(info.blue_mask);
        }
        // Writable classes get colormap cells; every other class goes to the soft builder, which
        // decides whether it can serve it.
        made = WritableMap(info.c_class) ? CreateMapAdjuster(adjuster, visual, privateColormap)
                                         : CreateSoftAdjuster(adjuster);
    }
    // FreeAdjuster runs whatever freeProc the builder already installed, so cells or a colormap
    // taken before a failure are released with the adjuster.
    if (!made) {
        FreeAdjuster(adjuster);
        return nullptr;
    }
    // Both kinds share the file-based load and save, set only once building has succeeded.
    adjuster->saveSystemProc = GenericSaveProc;
    adjuster->loadSystemProc = GenericLoadProc;
    return adjuster;
}

void FreeAdjuster(ColorAdjuster *adjuster)
{
    if (adjuster == nullptr) return;
    if (adjuster->freeProc != nullptr) adjuster->freeProc(adjuster);
    if (adjuster->visualInfo != nullptr) XFree(adjuster->visualInfo);
    delete adjuster;
}

// These front ends call the installed procs directly, so the adjuster must come from a successful
// CreateColorAdjuster.
unsigned long GetGray(ColorAdjuster *adjuster, int index) { return adjuster->getGrayProc(adjuster, index); }

AdjustParams GetAdjustParams(const ColorAdjuster *adjuster)
{
    return AdjustParams{adjuster->soft, adjuster->colormap, adjuster->visualInfo};
}

bool MakeAdjustments(ColorAdjuster *adjuster, const Adjustments *settings)
{
    return adjuster->makeAdjustmentsProc(adjuster, settings);
}

bool SaveAsSystemSettings(ColorAdjuster *adjuster, const Adjustments *settings)
{
    return adjuster->saveSystemProc(adjuster, settings);
}

bool ReadSystemSettings(ColorAdjuster *adjuster, Adjustments *settings)
{
    return adjuster->loadSystemProc(adjuster, settings);
}

const std::string &GenDefaultFileName(Display *display)
{
    // Initialised on the first call only; later calls return that path whatever display they pass.
    static const std::string path = SystemSettingsPath(display);
    return path;
}

bool GenericLoadProc(ColorAdjuster *adjuster, Adjustments *settings)
{
    return TryFile(GenDefaultFileName(adjuster->display).c_str(), false, settings);
}

bool GenericSaveProc(ColorAdjuster *adjuster, const Adjustments *settings)
{
    // With write true, TryFile only reads settings and hands them to WriteAdjustments.
    return TryFile(GenDefaultFileName(adjuster->display).c_str(), true, const_cast<Adjustments *>(settings));
}

namespace {

// The file a write through `path` reaches, through any symbolic links
// (relative targets from the link's folder); it need not exist yet.
bool LinkTarget(std::string path, std::string &target)
{
    // After 40 links the walk stops with ELOOP. Example: "/home/u/.x.lgc" linking to "cfg/x"
    // continues at "/home/u/cfg/x".
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link);
        // readlink adds no terminator, and a result filling the buffer may be truncated, so it is
        // refused.
        if (n <= 0 || static_cast<size_t>(n) == sizeof link) return false;
        std::string next(link, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = std::move(next);
    }
    errno = ELOOP;
    return false;
}

bool ReplaceSettingsFile(const char *path, const Adjustments *settings)
{
    std::string target;
    if (!LinkTarget(path, target)) return false;
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    // An existing non-regular target, such as a folder or device, is left alone.
    if (exists && !S_ISREG(old.st_mode)) return false;

    const size_t slash = target.rfind('/');
    // "/a.lgc" has its slash at 0 and gives "/"; a bare "a.lgc" gives ".".
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string temp = folder + "/.calibrate-XXXXXX";
    // The temporary file sits in the target's own folder, so the final rename stays within one
    // filesystem.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is restored at once. A mask of 022 gives
        // 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // mkostemp creates the file as 0600, so the intended mode is applied before writing. Once
    // fdopen succeeds, the stream owns fd.
    FILE *file = fchmod(fd, mode) == 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    // fsync runs before the rename, so the name never points at unwritten data.
    bool written = WriteAdjustments(file, settings) && fflush(file) == 0 && fsync(fd) == 0;
    // fclose runs even after a failed write, so the descriptor is always closed.
    written = fclose(file) == 0 && written;
    if (!written || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool TryFile(const char *path, bool write, Adjustments *settings)
{
    if (write) return ReplaceSettingsFile(path, settings);
    FILE *file = fopen(path, "r");
    if (file == nullptr) return false;
    // On a wrong magic or a short file, settings may still hold the fields read before the
    // failure.
    const bool read = ReadAdjustments(file, settings);
    fclose(file);
    return read;
}
