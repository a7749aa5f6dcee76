// Resource Manager: a chain of open resource files searched from the
// current file down to the system file. Loaded resources are handles that
// stay the same until released or detached; the calling module's own
// resource file is the current one while it runs.
#pragma once

#include <string>

#include "protocol/Types.h"

struct FSSpec;

enum : uint8_t {
    resSysHeap = 64,
    resPurgeable = 32,
    resLocked = 16,
    resProtected = 8,
    resPreload = 4,
    resChanged = 2,
};

extern "C" {

OSErr ResError();
int16_t CurResFile();
void UseResFile(int16_t refNum);
int16_t OpenResFile(ConstStr255Param fileName);
int16_t FSpOpenResFile(const FSSpec *fileSpec, int8_t permission);
int16_t HOpenResFile(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission);
void CloseResFile(int16_t refNum);
int16_t HomeResFile(Handle theResource);

Handle GetResource(ResType theType, int16_t theID);
Handle Get1Resource(ResType theType, int16_t theID);
Handle GetNamedResource(ResType theType, ConstStr255Param name);
Handle Get1NamedResource(ResType theType, ConstStr255Param name);
Handle GetIndResource(ResType theType, int16_t index);
Handle Get1IndResource(ResType theType, int16_t index);
int16_t CountResources(ResType theType);
int16_t Count1Resources(ResType theType);
int16_t CountTypes();
int16_t Count1Types();
void GetIndType(ResType *theType, int16_t index);
void Get1IndType(ResType *theType, int16_t index);
void GetResInfo(Handle theResource, int16_t *theID, ResType *theType, Str255 name);
int16_t GetResAttrs(Handle theResource);
int32_t GetResourceSizeOnDisk(Handle theResource);
void LoadResource(Handle theResource);
void ReleaseResource(Handle theResource);
void DetachResource(Handle theResource);
void SetResLoad(Boolean load);

void GetIndString(Str255 theString, int16_t strListID, int16_t index);
Handle GetString(int16_t stringID);

}  // extern "C"

namespace ridedu::rsrc {

// The system resource file: beside libridedu (System.rsrc), or the file
// named by $RIDEDU_SYSTEM_RSRC. Opened on first use; its refNum is 2.
constexpr int16_t kSystemResFile = 2;
bool SystemFileAvailable(std::string *error = nullptr);

// Opens a file that holds a resource fork as its data (a module's .rsrc),
// read-only; the same path gives the same refNum. Not placed in the chain.
int16_t OpenForkFile(const std::string &path, std::string *error = nullptr);
// Opens the resource fork of a user file (its AppleDouble companion) and
// places it at the top of the chain as the current file.
int16_t OpenUserFile(const std::string &path, int8_t permission);

// While a module runs, its own fork file is at the top of the chain and
// current; afterwards the chain is as before.
class ModuleResourceScope {
public:
    explicit ModuleResourceScope(int16_t moduleFile);
    ~ModuleResourceScope();
    ModuleResourceScope(const ModuleResourceScope &) = delete;
    ModuleResourceScope &operator=(const ModuleResourceScope &) = delete;

private:
    int16_t moduleFile_;
    int16_t savedCurrent_;
    bool pushed_;
};

// Sets what ResError reports (for the layer's own calls).
void SetResError(OSErr err);

// Files in the chain, top first (for tests).
std::string DescribeChain();

}  // namespace ridedu::rsrc
