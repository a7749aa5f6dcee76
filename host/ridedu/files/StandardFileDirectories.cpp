// Working-directory numbers for the older Standard File reply.
#include "ridedu/files/StandardFileDirectories.h"

#include <mutex>
#include <vector>

namespace ridedu::files {

namespace {

// Shared by both functions below and always used under lock: folders fills up to
// kWorkingDirectorySlots entries, after which next picks the slot to reuse, in turn, wrapping from
// 511 back to 0.
struct Table {
    std::mutex lock;
    std::vector<int32_t> folders;  // slot i: number kFirstWorkingDirectory - i
    size_t next = 0;               // the slot given next once all are used
};

Table &Directories()
{
    static Table t;
    return t;
}

}  // namespace

int16_t WorkingDirectoryFor(int32_t dirID)
{
    Table &t = Directories();
    std::lock_guard<std::mutex> guard(t.lock);
    size_t slot = 0;
    // A folder that already has a slot keeps its number, e.g. the first two folders get -32001 and
    // -32002 and asking again for the first returns -32001.
    for (; slot < t.folders.size(); ++slot)
        if (t.folders[slot] == dirID) return int16_t(kFirstWorkingDirectory - int(slot));
    if (t.folders.size() < size_t(kWorkingDirectorySlots)) {
        slot = t.folders.size();
        t.folders.push_back(dirID);
    } else {
        slot = t.next;
        t.next = (t.next + 1) % size_t(kWorkingDirectorySlots);
        t.folders[slot] = dirID;
    }
    return int16_t(kFirstWorkingDirectory - int(slot));
}

bool WorkingDirectoryFolder(int16_t vRefNum, int32_t &dirID)
{
    // Reverses the numbering, e.g. -32001 gives slot 0 and -32512 gives slot 511; numbers outside
    // that range are refused before the lock is taken.
    const int slot = kFirstWorkingDirectory - vRefNum;
    if (slot < 0 || slot >= kWorkingDirectorySlots) return false;
    Table &t = Directories();
    std::lock_guard<std::mutex> guard(t.lock);
    if (size_t(slot) >= t.folders.size()) return false;
    dirID = t.folders[size_t(slot)];
    return true;
}

}  // namespace ridedu::files
