/*
 * Reads and writes AppleDouble companions: the "._name" file beside a file, holding its Finder
 * info, its resource fork and any other entries. ParseEntries checks the header, the entry table
 * and where each entry lies, then splits the entries into an AppleDoubleFile; SerializeAppleDouble
 * lays such a value back out. ReadWholeFile and WriteFileReplacing connect the two to disk, and
 * writes go through a temporary file and a rename. ReadCompanionInfo reads only the header, the
 * table and the non-fork entries, reporting just the fork's length. ReadResourceForkInPlace and
 * ReadResourceFork read the whole companion and leave the fork's bytes where they are in the
 * buffer.
 */
#include "ridedu/resources/AppleDouble.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "protocol/Endian.h"
#include "ridedu/memory/HugePages.h"

namespace ridedu::appledouble {

namespace {

using lgbytes::LoadBE;
using lgbytes::StoreBE;

// 26 = 4 magic + 4 version + 16 filler + 2 for the count. The count is stored at offset 24.
constexpr size_t kHeaderSize = 26;  // magic, version, filler, entry count
// Three big-endian 32-bit fields: id, offset and length.
constexpr size_t kEntrySize = 12;
// 16 bytes of decoded fields followed by 16 extended bytes.
constexpr size_t kFinderInfoSize = 32;

ParseStatus Fail(ParseStatus status, std::string *error, std::string message)
{
    if (error) *error = std::move(message);
    return status;
}

// Short entries are zero-padded into a 32-byte copy first. A 10-byte entry yields type, creator
// and flags, with every later field 0. Bytes past 32 are kept by the caller.
FinderInfo DecodeFinderInfo(const uint8_t *p, size_t length)
{
    uint8_t raw[kFinderInfoSize] = {};
    std::memcpy(raw, p, std::min(length, kFinderInfoSize));
    FinderInfo info;
    info.type = LoadBE<uint32_t>(raw + 0);
    info.creator = LoadBE<uint32_t>(raw + 4);
    info.flags = LoadBE<uint16_t>(raw + 8);
    info.locationV = LoadBE<int16_t>(raw + 10);
    info.locationH = LoadBE<int16_t>(raw + 12);
    info.folder = LoadBE<int16_t>(raw + 14);
    std::copy(raw + 16, raw + 32, info.extended.begin());
    return info;
}

// p must have room for 32 bytes.
void EncodeFinderInfo(const FinderInfo &info, uint8_t *p)
{
    StoreBE<uint32_t>(p + 0, info.type);
    StoreBE<uint32_t>(p + 4, info.creator);
    StoreBE<uint16_t>(p + 8, info.flags);
    StoreBE<int16_t>(p + 10, info.locationV);
    StoreBE<int16_t>(p + 12, info.locationH);
    StoreBE<int16_t>(p + 14, info.folder);
    std::copy(info.extended.begin(), info.extended.end(), p + 16);
}

// The final return covers values outside the enum.
CompanionStatus FromParse(ParseStatus s)
{
    switch (s) {
    case ParseStatus::ok: return CompanionStatus::ok;
    case ParseStatus::empty: return CompanionStatus::empty;
    case ParseStatus::truncated: return CompanionStatus::truncated;
    case ParseStatus::corrupt: return CompanionStatus::corrupt;
    }
    return CompanionStatus::corrupt;
}

// Reads from fd until `want` bytes are in or the file ends: at `offset`
// when `positioned`, else from where the file stands (a pipe has no
// places); false with errno on a failing read.
bool ReadFully(int fd, uint8_t *to, size_t want, bool positioned, uint64_t offset, size_t &got, int &err)
{
    got = 0;
    while (got < want) {
        ssize_t n = positioned ? ::pread(fd, to + got, want - got, off_t(offset + got)) : ::read(fd, to + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    return true;
}

// Whole file into memory; false with errno-based text on failure. The
// buffer is sized from the file's length up front (a companion holding a
// large resource fork is read with one allocation and no regrowing); a file
// that grows meanwhile is still read to its end.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, int &err)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st {};
    size_t expected = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? size_t(st.st_size) : 0;
    bytes.clear();
    size_t have = 0;
    for (;;) {
        // One byte beyond the expected end tells whether the file grew.
        if (bytes.size() < have + 1) {
            // For a 1000-byte file the first size is 1001; the read returns 1000, have (1000) <
            // 1001, and the loop ends. If the file had grown, have would reach 1001, and the next
            // size would be max(1002, 1001, 2002) = 2002.
            const size_t want = std::max(have + 1, std::max(expected + 1, bytes.size() * 2));
            bytes.reserve(want);
            ridedu::memory::AdviseHugePages(bytes.data(), want);
            bytes.resize(want);
        }
        size_t got = 0;
        if (!ReadFully(fd, bytes.data() + have, bytes.size() - have, false, 0, got, err)) {
            ::close(fd);
            bytes.clear();
            return false;
        }
        have += got;
        if (have < bytes.size()) break;
    }
    ::close(fd);
    // Drops the spare byte and any zero-filled tail that was never read.
    bytes.resize(have);
    return true;
}

// O_EXCL makes each temporary name new, built from the process id and the attempt number, for up
// to 100 tries. Any open error other than EEXIST fails at once. close is checked because write
// errors can surface there. The rename replaces the target in one step, and the temporary file is
// unlinked on every failure.
bool WriteFileReplacing(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error)
{
    auto fail = [&](const std::string &what, int err) {
        if (error) *error = what + ": " + std::strerror(err);
        return false;
    };
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail("cannot create " + temp, errno);
    }
    // All 100 names already existed.
    if (fd < 0) return fail("cannot create a temporary file beside " + path, EEXIST);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail("cannot write " + temp, err);
        }
        done += size_t(n);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail("cannot write " + temp, err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail("cannot replace " + path, err);
    }
    return true;
}

}  // namespace

namespace {

// Where the resource fork entry lies in the companion.
struct ForkSpan {
    uint64_t offset = 0, length = 0;
    bool present = false;
};

// Parses a companion of `size` bytes of which the first `available` are in
// `bytes`. With `fork` given, the resource fork entry is checked like any
// other but its bytes are neither read nor copied: its place goes to
// `fork`, and `available` need only reach the end of the other entries
// (every other entry the checks pass lies within it).
ParseStatus ParseEntries(const uint8_t *bytes, size_t available, uint64_t size, AppleDoubleFile &out,
                         std::string *error, ForkSpan *fork)
{
    out = AppleDoubleFile{};
    if (fork) *fork = ForkSpan{};
    if (size == 0 || bytes == nullptr) return Fail(ParseStatus::empty, error, "the AppleDouble file is empty");
    // Too short to hold the magic number: a cut-off companion if what is
    // there matches its first bytes, something else otherwise.
    static const uint8_t kMagicBytes[4] = {0x00, 0x05, 0x16, 0x07};
    // Compares only as many bytes as the file has. A 2-byte file of 00 05 passes here and is
    // reported as truncated just below, while 00 06 is corrupt.
    if (std::memcmp(bytes, kMagicBytes, size_t(std::min<uint64_t>(size, 4))) != 0)
        return Fail(ParseStatus::corrupt, error, "not an AppleDouble file (wrong magic number)");
    if (size < 8 || available < 8) return Fail(ParseStatus::truncated, error, "the AppleDouble header is cut short");
    const uint32_t version = LoadBE<uint32_t>(bytes + 4);
    if (version != kVersion2 && version != kVersion1)
        return Fail(ParseStatus::corrupt, error, "unknown AppleDouble version");
    if (size < kHeaderSize || available < kHeaderSize) return Fail(ParseStatus::truncated, error, "the AppleDouble header is cut short");

    // The count is 16-bit, so tableEnd is at most 26 + 65535 × 12 = 786446. With 32-bit offsets
    // and lengths, no sum here can overflow 64 bits.
    const uint64_t count = LoadBE<uint16_t>(bytes + 24);
    const uint64_t tableEnd = kHeaderSize + count * kEntrySize;
    if (tableEnd > size)
        return Fail(ParseStatus::truncated, error,
                    "the entry table of " + std::to_string(count) + " entries runs past the end of the file");
    if (tableEnd > available) return Fail(ParseStatus::truncated, error, "the entry table runs past the bytes read");

    AppleDoubleFile file;
    std::vector<uint32_t> ids;
    struct Span {
        uint64_t begin, end;
    };
    std::vector<Span> spans;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *e = bytes + kHeaderSize + i * kEntrySize;
        const uint32_t id = LoadBE<uint32_t>(e);
        const uint64_t offset = LoadBE<uint32_t>(e + 4);
        const uint64_t length = LoadBE<uint32_t>(e + 8);
        const std::string what = "entry " + std::to_string(id);
        if (id == 0) return Fail(ParseStatus::corrupt, error, "an entry has the invalid id 0");
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            return Fail(ParseStatus::corrupt, error, what + " appears twice");
        ids.push_back(id);
        // Only entries with bytes must lie past the table. A zero-length entry may point anywhere
        // within the file.
        if (length > 0 && offset < tableEnd)
            return Fail(ParseStatus::corrupt, error, what + " overlaps the entry table");
        if (offset + length > size)
            return Fail(ParseStatus::truncated, error, what + " runs past the end of the file");
        // The fork is exempt from the bytes-read check only when the caller asked for its place
        // instead of its bytes.
        const bool skipped = id == kEntryResourceFork && fork;
        if (!skipped && offset + length > available)
            return Fail(ParseStatus::truncated, error, what + " runs past the bytes read");
        // Empty entries are left out, so they never count as sharing bytes.
        if (length > 0) spans.push_back(Span{offset, offset + length});

        const uint8_t *p = bytes + offset;
        if (id == kEntryFinderInfo) {
            file.finderInfo = DecodeFinderInfo(p, size_t(length));
            // Finder info past 32 bytes is kept so serialising can write it back.
            if (length > kFinderInfoSize) file.finderInfoExtra.assign(p + kFinderInfoSize, p + length);
        } else if (id == kEntryResourceFork && fork) {
            *fork = ForkSpan{offset, length, true};
        } else if (id == kEntryResourceFork) {
            file.resourceFork.emplace(p, p + length);
        } else {
            file.otherEntries.push_back(Entry{id, std::vector<uint8_t>(p, p + length)});
        }
    }
    // Once sorted by start, two entries overlap exactly when one starts before the previous one
    // ends. [30,50) and [40,60) are corrupt; [30,50) and [50,60) are fine.
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) return Fail(ParseStatus::corrupt, error, "two entries share bytes");

    std::sort(file.otherEntries.begin(), file.otherEntries.end(),
              [](const Entry &a, const Entry &b) { return a.id < b.id; });
    // out is assigned only after every check has passed.
    out = std::move(file);
    if (error) error->clear();
    return ParseStatus::ok;
}

}  // namespace

// The whole file is in `bytes`, so `available` equals `size` and the fork is copied out.
ParseStatus ParseAppleDouble(const uint8_t *bytes, size_t size, AppleDoubleFile &out, std::string *error)
{
    return ParseEntries(bytes, size, size, out, error, nullptr);
}

// Entries are written in this order: Finder info, the other entries by ascending id, then the
// resource fork last. Other entries with id 0, or with the Finder info or fork id, are dropped.
// The stable sort keeps the first of any duplicate ids. The Out records point into `file` and into
// `finder`, both of which live until the copy below.
std::vector<uint8_t> SerializeAppleDouble(const AppleDoubleFile &file)
{
    struct Out {
        uint32_t id;
        const uint8_t *bytes;
        size_t length;
    };
    std::vector<uint8_t> finder;
    std::vector<Out> entries;
    if (file.finderInfo) {
        finder.resize(kFinderInfoSize);
        EncodeFinderInfo(*file.finderInfo, finder.data());
        finder.insert(finder.end(), file.finderInfoExtra.begin(), file.finderInfoExtra.end());
        entries.push_back(Out{kEntryFinderInfo, finder.data(), finder.size()});
    }
    std::vector<const Entry *> others;
    for (const Entry &e : file.otherEntries)
        if (e.id != 0 && e.id != kEntryFinderInfo && e.id != kEntryResourceFork) others.push_back(&e);
    std::stable_sort(others.begin(), others.end(), [](const Entry *a, const Entry *b) { return a->id < b->id; });
    for (size_t i = 0; i < others.size(); ++i)
        if (i == 0 || others[i]->id != others[i - 1]->id)
            entries.push_back(Out{others[i]->id, others[i]->data.data(), others[i]->data.size()});
    if (file.resourceFork)
        entries.push_back(Out{kEntryResourceFork, file.resourceFork->data(), file.resourceFork->size()});

    // Finder info of 32 bytes and a fork of 100 give 26 + 2 × 12 + 132 = 182.
    uint64_t total = kHeaderSize + entries.size() * kEntrySize;
    for (const Out &e : entries) total += e.length;
    // Offsets and lengths are 32-bit: what does not fit is not written at all.
    if (total > 0xFFFFFFFFu || entries.size() > 0xFFFF) return std::vector<uint8_t>();
    std::vector<uint8_t> out(size_t(total), 0);
    StoreBE<uint32_t>(out.data(), kMagic);
    StoreBE<uint32_t>(out.data() + 4, kVersion2);
    StoreBE<uint16_t>(out.data() + 24, uint16_t(entries.size()));
    // Data follows the table directly, in entry order, with no padding. The filler bytes 8–23 stay
    // zero.
    size_t offset = kHeaderSize + entries.size() * kEntrySize;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t *e = out.data() + kHeaderSize + i * kEntrySize;
        StoreBE<uint32_t>(e, entries[i].id);
        StoreBE<uint32_t>(e + 4, uint32_t(offset));
        StoreBE<uint32_t>(e + 8, uint32_t(entries[i].length));
        if (entries[i].length) std::memcpy(out.data() + offset, entries[i].bytes, entries[i].length);
        offset += entries[i].length;
    }
    return out;
}

// "dir/file" becomes "dir/._file" and "file" becomes "._file". An empty path, or one ending in a
// slash, gives an empty string, which callers report as missing or a failure.
std::string CompanionPath(std::string_view path)
{
    if (path.empty() || path.back() == '/') return std::string();
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "._" + std::string(path);
    return std::string(path.substr(0, slash + 1)) + "._" + std::string(path.substr(slash + 1));
}

const char *CompanionStatusName(CompanionStatus status)
{
    switch (status) {
    case CompanionStatus::ok: return "ok";
    case CompanionStatus::missing: return "missing";
    case CompanionStatus::unreadable: return "unreadable";
    case CompanionStatus::empty: return "empty";
    case CompanionStatus::truncated: return "truncated";
    case CompanionStatus::corrupt: return "corrupt";
    }
    return "unknown";
}

namespace {

// A missing file or a non-directory path component means there is no companion. Every other errno
// means it exists but cannot be read.
CompanionStatus OpenFailure(const std::string &companion, int err, std::string *error)
{
    if (error) *error = companion + ": " + std::strerror(err);
    return err == ENOENT || err == ENOTDIR ? CompanionStatus::missing : CompanionStatus::unreadable;
}

// The whole companion, parsed; with `fork` given, the resource fork's bytes
// stay in `bytes` at the place `fork` tells.
CompanionStatus ReadAndParse(const std::string &filePath, std::vector<uint8_t> &bytes, AppleDoubleFile &out,
                             ForkSpan *fork, std::string *error)
{
    out = AppleDoubleFile{};
    const std::string companion = CompanionPath(filePath);
    if (companion.empty()) {
        if (error) *error = "no file name in \"" + filePath + "\"";
        return CompanionStatus::missing;
    }
    int err = 0;
    if (!ReadWholeFile(companion, bytes, err)) return OpenFailure(companion, err, error);
    std::string why;
    // The whole file is in memory, so `available` and `size` are the same.
    CompanionStatus status = FromParse(ParseEntries(bytes.data(), bytes.size(), bytes.size(), out, &why, fork));
    if (error) *error = status == CompanionStatus::ok ? std::string() : companion + ": " + why;
    return status;
}

}  // namespace

CompanionStatus ReadCompanion(const std::string &filePath, AppleDoubleFile &out, std::string *error)
{
    std::vector<uint8_t> bytes;
    return ReadAndParse(filePath, bytes, out, nullptr, error);
}

// Regular files are read only as far as the non-fork entries reach, so a large fork is never
// loaded. Only the fork's length is reported.
CompanionStatus ReadCompanionInfo(const std::string &filePath, AppleDoubleFile &out, uint64_t *forkLength,
                                  std::string *error)
{
    out = AppleDoubleFile{};
    if (forkLength) *forkLength = 0;
    const std::string companion = CompanionPath(filePath);
    if (companion.empty()) {
        if (error) *error = "no file name in \"" + filePath + "\"";
        return CompanionStatus::missing;
    }
    int fd = ::open(companion.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return OpenFailure(companion, errno, error);
    struct stat st {};
    // Also taken when fstat fails. ReadAndParse opens the companion again by path.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Not a plain file: read it whole, as ReadCompanion does.
        ::close(fd);
        std::vector<uint8_t> bytes;
        ForkSpan fork;
        CompanionStatus status = ReadAndParse(filePath, bytes, out, &fork, error);
        if (forkLength && status == CompanionStatus::ok) *forkLength = fork.length;
        return status;
    }
    const uint64_t size = uint64_t(st.st_size);
    // The header, the entry table, then everything up to the end of the
    // last entry that is not the resource fork (whose bytes are not read).
    // Each step reads only what the file holds; the parse below checks the
    // whole layout against the file's size.
    std::vector<uint8_t> bytes;
    int err = 0;
    // Extends the buffer to min(end, size) with positioned reads, then shrinks it to what actually
    // arrived. It returns false only on a read error. A file that shrank leaves a short buffer,
    // which the parse reports as truncated.
    auto readTo = [&](uint64_t end) {
        end = std::min(end, size);
        if (end <= bytes.size()) return true;
        const size_t from = bytes.size();
        bytes.resize(size_t(end));
        size_t got = 0;
        const bool ok = ReadFully(fd, bytes.data() + from, bytes.size() - from, true, from, got, err);
        bytes.resize(from + got);
        return ok;
    };
    bool ok = readTo(kHeaderSize);
    // A file shorter than the header skips the table steps; the parse reports it.
    if (ok && bytes.size() >= kHeaderSize) {
        const uint64_t tableEnd = kHeaderSize + uint64_t(LoadBE<uint16_t>(bytes.data() + 24)) * kEntrySize;
        ok = readTo(tableEnd);
        uint64_t need = 0;
        // Stops at the bytes actually read. Entries ending past the file's size are skipped here
        // and caught by the parse. With Finder info at 50–82 and a fork at 82–10082, need is 82,
        // so the fork's 10000 bytes are never read.
        for (uint64_t at = kHeaderSize; ok && at + kEntrySize <= bytes.size() && at < tableEnd; at += kEntrySize) {
            const uint8_t *e = bytes.data() + at;
            const uint64_t end = uint64_t(LoadBE<uint32_t>(e + 4)) + LoadBE<uint32_t>(e + 8);
            if (LoadBE<uint32_t>(e) != kEntryResourceFork && end <= size) need = std::max(need, end);
        }
        if (ok) ok = readTo(need);
    }
    ::close(fd);
    if (!ok) {
        if (error) *error = companion + ": " + std::strerror(err);
        return CompanionStatus::unreadable;
    }
    ForkSpan fork;
    std::string why;
    // `available` is what was read, while `size` is the real file size used in the layout checks.
    CompanionStatus status = FromParse(ParseEntries(bytes.data(), bytes.size(), size, out, &why, &fork));
    if (error) *error = status == CompanionStatus::ok ? std::string() : companion + ": " + why;
    if (forkLength && status == CompanionStatus::ok) *forkLength = fork.length;
    return status;
}

bool WriteCompanion(const std::string &filePath, const AppleDoubleFile &file, std::string *error)
{
    const std::string companion = CompanionPath(filePath);
    if (companion.empty()) {
        if (error) *error = "no file name in \"" + filePath + "\"";
        return false;
    }
    const std::vector<uint8_t> bytes = SerializeAppleDouble(file);
    if (bytes.empty()) {
        if (error) *error = companion + ": the entries exceed the 4 GB an AppleDouble file can address";
        return false;
    }
    return WriteFileReplacing(companion, bytes, error);
}

// A read-modify-write, so other entries and the resource fork are kept.
bool SetTypeCreator(const std::string &filePath, uint32_t type, uint32_t creator, std::string *error)
{
    AppleDoubleFile file;
    CompanionStatus status = ReadCompanion(filePath, file, error);
    // A missing or 0-byte companion holds nothing to keep; anything else that
    // failed to read is left alone rather than replaced.
    if (status != CompanionStatus::ok && status != CompanionStatus::missing && status != CompanionStatus::empty)
        return false;
    if (status != CompanionStatus::ok) file = AppleDoubleFile{};
    if (!file.finderInfo) file.finderInfo = FinderInfo{};
    file.finderInfo->type = type;
    file.finderInfo->creator = creator;
    return WriteCompanion(filePath, file, error);
}

// Uses the partial read, so the fork is never loaded. The extension table is used when the
// companion is missing, fails or has no Finder info.
TypeCreator FileTypeCreator(const std::string &filePath)
{
    AppleDoubleFile file;
    if (ReadCompanionInfo(filePath, file) == CompanionStatus::ok && file.finderInfo)
        return TypeCreator{file.finderInfo->type, file.finderInfo->creator};
    return TypeCreatorForExtension(filePath);
}

// offset and length must not be null. A companion that parses but has no fork entry reports
// missing.
CompanionStatus ReadResourceForkInPlace(const std::string &filePath, std::vector<uint8_t> &companion, size_t *offset,
                                        size_t *length, std::string *error)
{
    companion.clear();
    *offset = *length = 0;
    AppleDoubleFile file;
    ForkSpan span;
    CompanionStatus status = ReadAndParse(filePath, companion, file, &span, error);
    if (status != CompanionStatus::ok) return status;
    if (!span.present) {
        if (error) *error = CompanionPath(filePath) + ": no resource fork entry";
        return CompanionStatus::missing;
    }
    *offset = size_t(span.offset);
    *length = size_t(span.length);
    return CompanionStatus::ok;
}

CompanionStatus ReadResourceFork(const std::string &filePath, std::vector<uint8_t> &fork, std::string *error)
{
    fork.clear();
    std::vector<uint8_t> bytes;
    size_t offset = 0, length = 0;
    CompanionStatus status = ReadResourceForkInPlace(filePath, bytes, &offset, &length, error);
    if (status != CompanionStatus::ok) return status;
    // The fork moves to the front of the file's own buffer, which then
    // becomes the result: no second buffer of the fork's size.
    if (offset) std::memmove(bytes.data(), bytes.data() + offset, length);
    bytes.resize(length);
    fork = std::move(bytes);
    return CompanionStatus::ok;
}

// The extension is taken after the last dot of the name after the last slash, so a dot in a
// directory name does not count. A leading dot, as in ".gif", means no extension. ASCII letters
// are lowered, so "Photo.JPG" finds "jpg". Only the type is set.
TypeCreator TypeCreatorForExtension(std::string_view path)
{
    struct Row {
        const char *extension;
        const char code[5];
    };
    static constexpr Row kRows[] = {
        {"gif", "GIFf"}, {"pct", "PICT"}, {"pict", "PICT"}, {"tif", "TIFF"}, {"tiff", "TIFF"},
        {"sct", "..CT"}, {"pcx", "PCX "}, {"iff", "ILBM"}, {"ilbm", "ILBM"}, {"lbm", "ILBM"},
        {"pic", "PXR "}, {"pxr", "PXR "}, {"sgi", "SGI "}, {"rgb", "SGI "}, {"bw", "SGI "},
        {"pcd", "PCD "}, {"eps", "EPSF"}, {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"png", "PNGf"},
        {"txt", "TEXT"}, {"aco", "8BCO"}, {"act", "8BCT"}, {"pal", "PAL "}, {"ai", "TEXT"},
        {"8blg", "8BLG"},
    };
    TypeCreator result;
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return result;
    std::string extension(name.substr(dot + 1));
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const Row &row : kRows)
        if (extension == row.extension) {
            // The first 4 characters are read big-endian, so the first letter becomes the high
            // byte.
            result.type = LoadBE<uint32_t>(reinterpret_cast<const uint8_t *>(row.code));
            break;
        }
    return result;
}

}  // namespace ridedu::appledouble
