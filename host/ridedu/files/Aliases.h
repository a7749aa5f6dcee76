// Alias Manager: aliases are symbolic links.
#pragma once

#include "ridedu/files/Files.h"

extern "C" {

// Replaces `fileSpec` by what the alias it names leads to (every link of a chain
// when resolveAliasChains, else one). An FSSpec that names no alias
// is left as it is with *wasAliased false. fnfErr when the file, or the
// target of an alias, does not exist (and for a chain of more than 32
// links); bdNamErr when the target's name has no Mac form.
OSErr ResolveAliasFile(FSSpec *fileSpec, Boolean resolveAliasChains, Boolean *targetIsFolder, Boolean *wasAliased);

}  // extern "C"
