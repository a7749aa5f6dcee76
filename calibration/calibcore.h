/* calibcore: the monitor calibration library. Besides the calibration
 * program's own main, it offers other programs the tone ramps of a display's
 * system settings and the settings file routines.
 *
 * Settings files (".lgc") are 26 bytes, little-endian: the magic bytes
 * 49 4C 41 43, then gammaTarget, gammaOffset, the black point (red, green,
 * blue), the white point and the colour balance, each a signed 16-bit value.
 * The system settings of a display lie in $HOME (else "/") under the name
 * DefaultFileName gives, such as ".iris:0.0.lgc". */
#ifndef CALIBCORE_H
#define CALIBCORE_H

#include <X11/Xlib.h>
#include <stdbool.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CALIBCORE_API __attribute__((visibility("default")))

/* The calibration settings: 22 bytes in memory. */
typedef struct Adjustments {
    short whitePoint[3];   /* red, green, blue: output level of full input (0..255, default 255) */
    short blackPoint[3];   /* output level of zero input (0..255, default 0) */
    short colorBalance[3]; /* per-channel gamma trim (-100..100, default 0) */
    short gammaTarget;     /* base gamma x 100 (100, 140, 180, 220; default 180) */
    short gammaOffset;     /* common gamma trim (-100..100, default 0) */
} Adjustments;

/* Fills three 256-entry ramps from the settings; base is the display's own
 * gamma (the window passes 1.0). Any field values give ramps within 0..255. */
CALIBCORE_API void MakeRamps(const Adjustments *settings, double base, unsigned char *red, unsigned char *green,
                             unsigned char *blue);

/* Reads a settings file from an open stream (not closed); true on success.
 * A read that fails after the magic leaves the fields read so far. */
CALIBCORE_API bool ReadAdjustments(FILE *stream, Adjustments *settings);
/* Writes the 26 bytes to an open stream (not closed); true on success. */
CALIBCORE_API bool WriteAdjustments(FILE *stream, const Adjustments *settings);

/* The name (no folder) of the display's system settings file, newly
 * allocated (free it), or null when out of memory. A null display names
 * the display of $DISPLAY. */
CALIBCORE_API char *DefaultFileName(Display *display);

/* Reads the display's system settings (display null: $DISPLAY, opened for
 * the call) into the three ramps and returns a newly allocated copy of them
 * (free it). Without a readable file: identity ramps and null. */
CALIBCORE_API Adjustments *LoadDefaultFile(Display *display, double base, unsigned char *red, unsigned char *green,
                                           unsigned char *blue);

/* The calibration window's state: the settings file chosen last in its
 * file selection (null until one is), and whether that selection saves. */
extern CALIBCORE_API char *curFileName;
extern CALIBCORE_API bool saving;

#ifdef __cplusplus
}
#endif

#endif
