// Opening the resource forks of files named by FSSpec.
#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "ridedu/resources/Resources.h"

extern "C" {

// Turns the FSSpec into a native path and passes it to OpenUserFile; a null spec returns -1
// without setting a resource error, while a failed path conversion records its error through
// SetResError before returning -1.
int16_t FSpOpenResFile(const FSSpec *fileSpec, int8_t permission)
{
    std::string path;
    if (!fileSpec) return -1;
    if (OSErr err = ridedu::files::NativePath(*fileSpec, path)) {
        ridedu::rsrc::SetResError(err);
        return -1;
    }
    return ridedu::rsrc::OpenUserFile(path, permission);
}

// Same path as FSpOpenResFile, but the path comes from a volume, directory and name, and any
// resolution error is recorded the same way.
int16_t HOpenResFile(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission)
{
    std::string path;
    if (OSErr err = ridedu::files::ResolvePath(vRefNum, dirID, fileName, path)) {
        ridedu::rsrc::SetResError(err);
        return -1;
    }
    return ridedu::rsrc::OpenUserFile(path, permission);
}

}  // extern "C"
