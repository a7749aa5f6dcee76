/*
 * Answers Gestalt queries from a selector table that starts with five fixed values, which SetValue
 * can add to or overwrite. One mutex guards both lookups and writes.
 */
#include "ridedu/os/Gestalt.h"

#include <map>
#include <mutex>

#include "protocol/Results.h"

namespace {

struct Selectors {
    std::mutex lock;
    std::map<OSType, int32_t> values{
        {gestaltAliasMgrAttr, 1 << gestaltAliasMgrPresent},
        {gestaltSystemVersion, 0x0760},
        {gestaltQuickdrawVersion, gestalt32BitQD13},
        {gestaltFSAttr, 1 << gestaltHasFSSpecCalls},
        {gestaltFindFolderAttr, 1 << gestaltFindFolderPresent},
    };
};

Selectors &S()
{
    // Built on first use; C++ makes that initialization thread-safe.
    static Selectors s;
    return s;
}

}  // namespace

extern "C" OSErr Gestalt(OSType selector, int32_t *response)
{
    if (!response) return paramErr;
    Selectors &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.values.find(selector);
    // An unknown selector leaves *response untouched.
    if (it == s.values.end()) return gestaltUndefSelectorErr;
    *response = it->second;
    return noErr;
}

namespace ridedu::gestalt {

void SetValue(OSType selector, int32_t value)
{
    Selectors &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    s.values[selector] = value;
}

}  // namespace ridedu::gestalt
