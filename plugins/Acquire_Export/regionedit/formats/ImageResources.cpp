// Image resources: the list, the resource block of a file (TIFF tag 34377)
// and the "8BIM" resources of a resource fork.
#include <cstring>

#include "RasterFormatsInternal.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"

namespace regionedit {

Handle GetImageResource(const ImageResourceEntry *list, int16_t id)
{
    // Returns the first '8BIM' entry with this id. Because entries are pushed at the head, the
    // most recently added one wins on duplicates; the handle stays owned by the list.
    for (const ImageResourceEntry *e = list; e; e = e->next)
        if (e->type == kTag8BIM && e->id == id) return e->data;
    return nullptr;
}

OSErr AddImageResource(ImageResourceEntry **list, OSType type, int16_t id, StringPtr name, Handle data)
{
    // The list takes ownership of name and data. Even on allocation failure both are disposed
    // here, so a caller must never dispose them after calling.
    auto *entry = reinterpret_cast<ImageResourceEntry *>(NewPtrClear(Size(sizeof(ImageResourceEntry))));
    if (!entry) {
        if (name) DisposePtr(reinterpret_cast<Ptr>(name));
        if (data) DisposeHandle(data);
        return resultNoMemory;
    }
    entry->next = *list;
    entry->type = type;
    entry->id = id;
    entry->name = name;
    entry->data = data;
    *list = entry;
    return noErr;
}

void DisposeImageResources(ImageResourceEntry **list)
{
    // Frees every name, data handle and node, and leaves *list null; an empty list is simply left
    // as it is.
    while (ImageResourceEntry *e = *list) {
        *list = e->next;
        if (e->name) DisposePtr(reinterpret_cast<Ptr>(e->name));
        if (e->data) DisposeHandle(e->data);
        DisposePtr(reinterpret_cast<Ptr>(e));
    }
}

namespace {

// A copy of a length-prefixed name in its own block; null when empty.
OSErr CopyName(const uint8_t *name, StringPtr *out)
{
    *out = nullptr;
    // An empty name gives null rather than a one-byte block.
    if (name[0] == 0) return noErr;
    Ptr p = NewPtr(Size(name[0]) + 1);
    if (!p) return resultNoMemory;
    std::memcpy(p, name, size_t(name[0]) + 1);
    *out = reinterpret_cast<StringPtr>(p);
    return noErr;
}

OSErr ParseOneResource(int16_t refNum, int64_t &position, int64_t end, ImageResourceEntry **list)
{
    // Reads one record at position: a 4-byte type, a 2-byte id, a Pascal name padded to even
    // length, a 4-byte size and then data padded to even size. Lengths are checked against end
    // before reading, and on success position is past the record.
    uint8_t head[7];
    if (end - position < 7) return kRasterFailed;
    if (OSErr err = ReadBytesAt(refNum, position, 7, head)) return err;
    OSType type = OSType(head[0]) << 24 | OSType(head[1]) << 16 | OSType(head[2]) << 8 | head[3];
    int16_t id = int16_t(uint16_t(head[4] << 8 | head[5]));
    // The name: length byte and characters, padded to an even count.
    int64_t nameField = 1 + int64_t(head[6]);
    // Example: a 5-character name takes 1+5 = 6 bytes, already even; a 4-character name takes 5,
    // padded to 6.
    nameField += nameField & 1;
    // Type (4), id (2), name field and size field (4) must all fit before end.
    if (end - position < 4 + 2 + nameField + 4) return kRasterFailed;
    uint8_t name[256];
    name[0] = head[6];
    if (OSErr err = ReadBytesAt(refNum, position + 7, head[6], name + 1)) return err;
    // Skips the type, id and name field together: 6 + nameField bytes.
    position += 6 + nameField;
    uint8_t sizeBytes[4];
    if (OSErr err = ReadBytesAt(refNum, position, 4, sizeBytes)) return err;
    position += 4;
    int32_t size = int32_t(uint32_t(sizeBytes[0]) << 24 | uint32_t(sizeBytes[1]) << 16 |
                           uint32_t(sizeBytes[2]) << 8 | sizeBytes[3]);
    int64_t padded = int64_t(size) + (size & 1);
    // A negative size fails, as does data whose padded length runs past end.
    if (size < 0 || padded > end - position) return kRasterFailed;
    Handle data = NewHandle(size);
    if (!data) return resultNoMemory;
    // Locked so the block cannot move while ReadBytesAt writes through *data.
    HLock(data);
    OSErr err = ReadBytesAt(refNum, position, size, *data);
    HUnlock(data);
    if (err) {
        DisposeHandle(data);
        return err;
    }
    position += padded;
    StringPtr copy = nullptr;
    // If copying the name fails, data is freed here because AddImageResource never received it.
    if ((err = CopyName(name, &copy)) != noErr) {
        DisposeHandle(data);
        return err;
    }
    return AddImageResource(list, type, id, copy, data);
}

}  // namespace

OSErr ParseImageResources(int16_t refNum, int64_t position, int64_t size, ImageResourceEntry **list)
{
    const int64_t end = position + size;
    OSErr err = noErr;
    while (position < end && !err) err = ParseOneResource(refNum, position, end, list);
    if (err) DisposeImageResources(list);
    return err;
}

OSErr GetImageResourcesFromResourceFork(const RasterFileSpec &fileSpec, ImageResourceEntry **list)
{
    // The caller's current resource file is restored after the fork is closed.
    const int16_t saved = CurResFile();
    int16_t resFile = 0;
    OSErr err = OpenResourceFile(fileSpec, &resFile);
    if (err == eofErr) return noErr;  // no fork: no resources
    if (err) return err;
    const int16_t count = Count1Resources(kTag8BIM);
    // Indexed from 1 and only within the fork just opened.
    for (int16_t i = 1; i <= count && !err; ++i) {
        Handle h = Get1IndResource(kTag8BIM, i);
        if (!h) {
            err = ResError();
            // A missing resource with no Resource Manager error still counts as a failure.
            if (!err) err = kRasterFailed;
            break;
        }
        int16_t id = 0;
        ResType type = 0;
        Str255 name{};
        GetResInfo(h, &id, &type, name);
        // Detached so the handle outlives CloseResFile and belongs to the list from here on.
        DetachResource(h);
        StringPtr copy = nullptr;
        if ((err = CopyName(name, &copy)) != noErr) {
            DisposeHandle(h);
            break;
        }
        err = AddImageResource(list, kTag8BIM, id, copy, h);
    }
    CloseResFile(resFile);
    UseResFile(saved);
    if (err) DisposeImageResources(list);
    return err;
}

}  // namespace regionedit
