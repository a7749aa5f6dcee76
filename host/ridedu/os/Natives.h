// The layer's native routines that name no X type: set-up before any module
// code runs, and the Pascal-to-C string copy. X11Natives.h has the rest and
// includes this header.
#pragma once

extern "C" {

// Set-up before any module code runs: QuickDraw's globals, the resource
// chain with the system file, and an event source (the empty script when
// the host installed none). Idempotent; the X session itself still starts
// only when a module asks for the display.
void ql_ridedu_pre_init(void);

// Copies the Pascal string `src` (length byte, then up to 255 bytes) into
// `dst` as a NUL-terminated C string; `dst` holds at least 256 bytes.
// Returns `dst`, or null when `dst` is null; a null `src` gives "". Bytes
// are copied as they are (Mac Roman); a NUL inside the string ends the C
// string there.
char *ql_ridedu_passtr(const unsigned char *src, char *dst);

}  // extern "C"
