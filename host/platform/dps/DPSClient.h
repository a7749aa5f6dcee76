// A Display PostScript client of our own over the Ghostscript program.
//
// A context is one `gs` process (run with -dSAFER, never linked) that
// draws into an X drawable. PostScript text goes to its standard input;
// its standard output carries the text it prints, error reports and the
// layer's own markers (answers, sync marks, finished pages). There is no
// thread: the process is looked at only inside these calls.
//
// Device space runs from the context's origin (x, y in the drawable) with
// y down, one unit per pixel; the layer adds the origin when it talks to gs,
// whose device space starts at the drawable's top-left corner.
//
// Pixels reach the drawable when XDPSGetContextStatus finds the context
// idle after new text: the layer has gs output its page (which erases it)
// and puts the page into the drawable through the context's colour cube and
// grey ramp. Drawing therefore must not span two waits.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern "C" {

typedef struct _t_DPSSpaceRec *DPSSpace;
struct DPSContextPriv;

typedef struct _t_DPSContextRec {
    DPSSpace space;               // released with DPSDestroySpace
    struct DPSContextPriv *priv;  // the layer's own state
} DPSContextRec, *DPSContext;

// Context status.
enum {
    PSSTATUSERROR = 0,
    PSRUNNING = 1,
    PSNEEDSINPUT = 2,  // idle: everything sent has been executed
    PSZOMBIE = 3,      // the interpreter has exited
    PSFROZEN = 4
};

typedef int DPSErrorCode;
enum {
    dps_err_ps = 0,              // a PostScript error: arg1 is a DPSPSErrorInfo *
    dps_err_invalidContext = 1,  // the interpreter died or could not be started
};

// What a dps_err_ps report carries.
typedef struct {
    const char *errorName;         // "undefined"
    const char *offendingCommand;  // "foo"
} DPSPSErrorInfo;

typedef void (*DPSTextProc)(DPSContext ctxt, char *buf, unsigned long count);
typedef void (*DPSErrorProc)(DPSContext ctxt, DPSErrorCode errorCode, unsigned long arg1, unsigned long arg2);

// Starts a context drawing into `drawable` with `gc`, its device origin at
// (x, y) in the drawable. `grayramp` and `ccube` say how levels become
// pixels (pixel = base_pixel + level * mult per component, level rounded
// from 0..max); a cube with red_max 0 (or none) makes a grey context.
// A null textProc prints text on standard error. `space` must be null: each
// context gets a space of its own. Null when gs cannot be started.
DPSContext XDPSCreateContext(Display *dpy, Drawable drawable, GC gc, int x, int y, unsigned int eventmask,
                             XStandardColormap *grayramp, XStandardColormap *ccube, int actual,
                             DPSTextProc textProc, DPSErrorProc errorProc, DPSSpace space);
int XDPSGetContextStatus(DPSContext ctxt);

void DPSWritePostScript(DPSContext ctxt, char *buf, unsigned int count);
void DPSPrintf(DPSContext ctxt, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Prints the report of an error on standard error.
void DPSDefaultErrorProc(DPSContext ctxt, DPSErrorCode errorCode, unsigned long arg1, unsigned long arg2);
// Ends the space's interpreter (killed and reaped) and removes its page
// folder. The context is invalid afterwards.
void DPSDestroySpace(DPSSpace space);

// PostScript operators.
void DPSmatrix(DPSContext ctxt);     // pushes an identity matrix
void DPSsetmatrix(DPSContext ctxt);  // pops a matrix: it maps user space to device space
void DPSitransform(DPSContext ctxt, double x1, double y1, float *x2, float *y2);
void DPStranslate(DPSContext ctxt, double x, double y);
void DPSscale(DPSContext ctxt, double x, double y);

// Resource files. Looks in each folder of psResourcePathOverride, else
// defaultPath (':'-separated): its PSres.upr lists files by type and name;
// without one, a file named like the resource. A name holding '/' or ".."
// is never found. Returns the number of files; the two arrays (names and
// file paths) are one block each, released with free().
int ListPSResourceFiles(char *psResourcePathOverride, char *defaultPath, char *resourceType, char *resourceName,
                        char ***resourceNamesReturn, char ***resourceFilesReturn);

}  // extern "C"
