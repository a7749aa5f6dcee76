// Working-directory numbers: what the older Standard File reply (SFReply)
// gives as its vRefNum, a number that stands for the volume and one folder
// of it. The File Manager's calls that take a volume and a folder id read
// such a number as its folder when the folder id is 0. Not for modules.
#pragma once

#include <cstdint>

namespace ridedu::files {

// Numbers run from -32001 down; a folder keeps its number. After 512
// folders the oldest numbers are given again.
constexpr int16_t kFirstWorkingDirectory = -32001;
constexpr int kWorkingDirectorySlots = 512;

// The number that stands for folder dirID (a registered folder id).
int16_t WorkingDirectoryFor(int32_t dirID);
// The folder a number stands for; false when it is not a working-directory
// number given out by this process.
bool WorkingDirectoryFolder(int16_t vRefNum, int32_t &dirID);

}  // namespace ridedu::files
