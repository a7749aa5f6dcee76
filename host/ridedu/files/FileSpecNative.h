// The native path of an FSSpec, for the modules that work on the
// Unix side (their own dialogs and file handling).
#pragma once

#include "ridedu/files/Files.h"

extern "C" {

// Writes the native path named by `fileSpec` (which need not exist) into `path`,
// a buffer of PATH_MAX bytes. Returns 0, or a File Manager code: paramErr for
// a null argument, nsvErr, dirNFErr for an unknown folder id, bdNamErr for a
// bad name or a path that does not fit.
int ql_ridedu_fsspec_to_native(const FSSpec *fileSpec, char *path);

}  // extern "C"
