// Names and paths: Mac Roman names to UTF-8 and back, lexical paths, times.
#include <unistd.h>

#include <climits>
#include <ctime>
#include <vector>

#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/MacRoman.h"

namespace ridedu::files {

// The length and character checks run on the Mac bytes before conversion, so the 63-byte limit
// counts Mac Roman bytes, not UTF-8.
bool NativeNameFromMac(std::string_view mac, std::string &native)
{
    if (mac.empty() || mac.size() > kMaxNameLength || mac == "." || mac == "..") return false;
    for (char c : mac)
        if (c == ':' || c == '\0') return false;
    native = text::MacRomanToUtf8(mac);
    // '/' cannot be part of a native name: it is kept as ':', which a Mac
    // name never holds.
    for (char &c : native)
        if (c == '/') c = ':';
    return true;
}

// Length is checked after conversion, so it is measured in Mac Roman bytes. mac is assigned only
// on success; on false it keeps its previous value.
bool MacNameFromNative(std::string_view native, std::string &mac)
{
    if (native.empty()) return false;
    std::string converted, error;
    if (!text::AppendUtf8AsMacRoman(native, converted, error)) return false;
    if (converted.size() > kMaxNameLength) return false;
    for (char &c : converted) {
        // A '/' produced by conversion is refused before any ':' is swapped, so each '/' in the
        // result stands for a native ':'.
        if (c == '\0' || c == '/') return false;
        if (c == ':') c = '/';
    }
    mac = std::move(converted);
    return true;
}

// Only ASCII a–z are folded: "linux" matches "LINUX", but Mac Roman bytes above 0x7F must match
// exactly.
bool SameMacName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Purely lexical; symbolic links are not followed. Example with working directory "/home/u":
// "a/../b/./c//" becomes "/home/u/b/c". A ".." at the root is dropped, so "/.." gives "/".
std::string NormalPath(const std::string &path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::vector<char> buffer(PATH_MAX);
        if (!getcwd(buffer.data(), buffer.size())) return std::string();
        full = std::string(buffer.data()) + "/" + path;
    }
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

// "/a" has its slash at 0 and gives "/"; "/a/b" gives "/a". A string with no '/' also gives "/".
std::string ParentPath(const std::string &normal)
{
    const size_t slash = normal.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return normal.substr(0, slash);
}

// "/" yields an empty leaf.
std::string LeafName(const std::string &normal)
{
    const size_t slash = normal.rfind('/');
    return slash == std::string::npos ? normal : normal.substr(slash + 1);
}

// Avoids "//name" when the folder is the root.
std::string JoinPath(const std::string &folder, const std::string &name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The offset is taken at the given moment, so daylight saving applies per timestamp. If
// localtime_r fails the offset is 0. Example: Unix time 0 in a zone at UTC gives 2082844800.
// Results below 0 clamp to 0, and results above the 32-bit range clamp to UINT32_MAX.
uint32_t MacTime(time_t unixTime)
{
    // 1904-01-01 to 1970-01-01, then the local zone's offset at that moment:
    // Mac times are local.
    constexpr int64_t kEpochDelta = 2082844800;
    struct tm local {};
    int64_t offset = localtime_r(&unixTime, &local) ? int64_t(local.tm_gmtoff) : 0;
    int64_t t = int64_t(unixTime) + kEpochDelta + offset;
    if (t < 0) return 0;
    if (t > int64_t(UINT32_MAX)) return UINT32_MAX;
    return uint32_t(t);
}

}  // namespace ridedu::files
