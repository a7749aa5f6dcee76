/*
 * Locates the PostScript text inside an EPS file and scans its structuring comments for the
 * bounding box and the fonts and procsets the text names. FindPostScript reads the optional binary
 * header to get a Section, and ParseFileHeader then reads only that section line by line through
 * LineReader. In that scan, %%BeginBinary data is skipped, comments inside %%BeginDocument blocks
 * are ignored, %%+ lines continue the resource comment before them, and an (atend) value makes the
 * scan go on past %%EndComments into the trailer. Resources are merged by type and name through
 * AddResource.
 */
#include "EpsHeader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace epsr {

namespace {

// A line keeps at most 255 characters; a longer line is returned in pieces of 255, and the rest
// arrives as the following line.
constexpr size_t kLineMax = 256;

// Lines of the section: up to 255 characters, CR or LF ending one.
class LineReader {
public:
    // The reader never goes past the section's length, so text after the PostScript section is
    // never scanned.
    LineReader(std::FILE *f, const Section &s) : f_(f), left_(s.length) {}
    bool Next(std::string &line)
    {
        // A CR LF pair gives an empty line between the two ends, which the scan ignores because it
        // matches no comment. If EOF comes first, the partial line is still returned, and the next
        // call returns false.
        line.clear();
        if (left_ == 0) return false;
        while (left_ > 0 && line.size() < kLineMax - 1) {
            const int c = std::fgetc(f_);
            if (c == EOF) {
                left_ = 0;
                break;
            }
            --left_;
            ++read_;
            if (c == '\r' || c == '\n') return true;
            line.push_back(char(c));
        }
        return true;
    }
    // Skips n bytes (as far as the section goes).
    void Skip(uint64_t n)
    {
        // Binary data that claims more bytes than are left only skips to the section's end. A
        // failed seek ends the section, so the scan stops rather than reading from an unknown
        // place.
        n = std::min(n, left_);
        if (n == 0) return;
        if (std::fseek(f_, long(n), SEEK_CUR) != 0) {
            left_ = 0;
            return;
        }
        left_ -= n;
        read_ += n;
    }
    // The count of bytes consumed from the section, skipped bytes included, is what the progress
    // callback receives.
    uint64_t Read() const { return read_; }

private:
    std::FILE *f_;
    uint64_t left_;
    uint64_t read_ = 0;
};

bool StartsWith(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// Splits on whitespace, so runs of spaces and tabs count as one separator, and an empty or blank
// rest gives no words.
std::vector<std::string> Words(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// A box number: finite and within int32 once rounded outwards.
bool BoxNumber(const std::string &w, bool up, int32_t &out)
{
    // Read in the C locale's form, whatever the process's locale.
    const char *s = w.data(), *e = w.data() + w.size();
    // from_chars does not take a leading '+', so one is dropped here. This lets "+12" parse, while
    // "++12" still fails.
    if (s < e && *s == '+') ++s;
    double v = 0;
    const auto r0 = std::from_chars(s, e, v);
    if (r0.ec != std::errc() || r0.ptr != e || !std::isfinite(v)) return false;
    // Rounding goes outwards so that the box never loses a partial point. With up false, -0.5
    // becomes -1; with up true, 10.1 becomes 11 and 20 stays 20.
    const double r = up ? std::ceil(v) : std::floor(v);
    // These are the int32 limits, and the check runs on the rounded value, so 2147483647.5 rounded
    // up fails.
    if (r < -2147483648.0 || r > 2147483647.0) return false;
    out = int32_t(r);
    return true;
}

struct Comment {
    const char *prefix;
    const char *type;
    bool supplied;
};
// Each header comment that lists resources maps to a resource type and a supplied flag. The
// "Supplied" forms mark their entries as brought by the file.
constexpr Comment kResourceComments[] = {
    {"%%DocumentFonts:", "FontOutline", false},          {"%%DocumentNeededFonts:", "FontOutline", false},
    {"%%DocumentSuppliedFonts:", "FontOutline", true},   {"%%DocumentProcSets:", "ProcSet", false},
    {"%%DocumentNeededProcSets:", "ProcSet", false},     {"%%DocumentSuppliedProcSets:", "ProcSet", true},
};

}  // namespace

void AddResource(ResourceList &list, const std::string &type, const Resource &r)
{
    ResourceType *t = nullptr;
    for (ResourceType &e : list)
        if (e.name == type) t = &e;
    // A type not yet in the list is appended with no items, so the types keep the order in which
    // they were first met.
    if (!t) {
        list.push_back(ResourceType{type, {}});
        t = &list.back();
    }
    for (Resource &e : t->items) {
        // A repeated name adds no second entry. Its supplied flag only ever turns on, so a name
        // that is both needed and supplied ends up supplied. Version and revision stay as first
        // seen.
        if (e.name == r.name) {
            e.supplied = e.supplied || r.supplied;
            return;
        }
    }
    t->items.push_back(r);
}

bool FindPostScript(std::FILE *f, uint64_t fileSize, Section &section)
{
    // Without the binary header, the whole file is the section, starting at 0.
    section = Section{0, fileSize};
    uint8_t head[12];
    if (std::fseek(f, 0, SEEK_SET) != 0) return false;
    const size_t n = std::fread(head, 1, sizeof head, f);
    // Fewer than 4 bytes, or any other start, means a plain text file, and that still counts as
    // success.
    if (n < 4 || std::memcmp(head, kBinaryMagic, 4) != 0) return true;
    // The magic was found, but the offset and length fields are cut off.
    if (n < 12) return false;
    // Little-endian: "00 10 00 00" gives 0x1000 = 4096.
    auto le32 = [&](int at) {
        return uint64_t(head[at]) | uint64_t(head[at + 1]) << 8 | uint64_t(head[at + 2]) << 16 |
               uint64_t(head[at + 3]) << 24;
    };
    section.offset = le32(4);
    section.length = le32(8);
    // Both are 32-bit, so the sum cannot wrap in 64 bits.
    return section.offset + section.length <= fileSize;
}

bool ParseFileHeader(std::FILE *f, const Section &section, const std::string &baseName, Box &box,
                     ResourceList &resources, std::string &message,
                     const std::function<void(uint64_t, uint64_t)> &progress)
{
    resources.clear();
    message.clear();
    // Each failure leaves resources empty and message set, which is the contract the header
    // promises.
    auto fail = [&](const std::string &text) {
        resources.clear();
        message = text;
        return false;
    };
    // The section offset comes from a 32-bit field, so it fits in long here.
    if (std::fseek(f, long(section.offset), SEEK_SET) != 0) return fail("Unable to render file\n" + baseName);
    LineReader in(f, section);
    bool haveBox = false, boxAtEnd = false, atEnd = false, resourceMode = false;
    int nesting = 0;
    const Comment *last = nullptr;  // the resource comment "%%+" continues
    std::string line;
    uint64_t reported = 0;

    // The ProcSet lists give name, version and revision triples: "A 1 0 B 2" gives A(1,0) and
    // B(2,""). Font lists give bare names. An (atend) first word only marks that the trailer must
    // be read.
    auto addWords = [&](const Comment &c, const std::string &rest) {
        const std::vector<std::string> w = Words(rest);
        if (!w.empty() && w[0] == "(atend)") {
            atEnd = true;
            return;
        }
        if (std::strcmp(c.type, "ProcSet") == 0) {
            for (size_t i = 0; i < w.size(); i += 3) {
                Resource r{w[i], i + 1 < w.size() ? w[i + 1] : "", i + 2 < w.size() ? w[i + 2] : "", c.supplied};
                AddResource(resources, c.type, r);
            }
        } else {
            for (const std::string &name : w) AddResource(resources, c.type, Resource{name, "", "", c.supplied});
        }
    };
    // "font NAME ..." or "procset NAME VERSION REVISION" in resource mode.
    auto addNeeded = [&](const std::string &rest) {
        const std::vector<std::string> w = Words(rest);
        if (w.empty()) return;
        if (w[0] == "(atend)") {
            atEnd = true;
        } else if (w[0] == "procset" && w.size() > 1) {
            AddResource(resources, "ProcSet",
                        Resource{w[1], w.size() > 2 ? w[2] : "", w.size() > 3 ? w[3] : "", false});
        } else if (w[0] == "font") {
            for (size_t i = 1; i < w.size(); ++i) AddResource(resources, "FontOutline", Resource{w[i], "", "", false});
        }
    };

    while (in.Next(line)) {
        // Progress is reported after every 4096 or more bytes, not on every line.
        if (progress && in.Read() - reported >= 4096) {
            reported = in.Read();
            progress(reported, section.length);
        }
        if (StartsWith(line, "%%BeginBinary:")) {
            unsigned long long count = 0;
            // "%%%%" in the format matches the literal "%%" of the comment. A count that does not
            // parse fails the whole file.
            if (std::sscanf(line.c_str(), "%%%%BeginBinary: %llu", &count) != 1)
                return fail("Malformed %%BeginBinary comment in file:\n" + baseName);
            in.Skip(count);
            continue;
        }
        if (StartsWith(line, "%%BeginDocument")) {
            // Comments inside embedded documents belong to those documents, so they are skipped
            // until the matching %%EndDocument. A stray %%EndDocument does not push the count
            // below zero.
            ++nesting;
            continue;
        }
        if (StartsWith(line, "%%EndDocument")) {
            if (nesting > 0) --nesting;
            continue;
        }
        if (nesting > 0) continue;
        if (StartsWith(line, "%%EndComments")) {
            resourceMode = false;
            last = nullptr;
            // Without any (atend), the header is all that is needed and the scan stops here.
            // Otherwise it reads on to the trailer.
            if (!atEnd) break;
            continue;
        }
        if (StartsWith(line, "%%+")) {
            const std::string rest = line.substr(3);
            // A continuation adds to %%DocumentNeededResources if that came last, or else to the
            // last list comment. Otherwise it is dropped.
            if (resourceMode) addNeeded(rest);
            else if (last) addWords(*last, rest);
            continue;
        }
        if (StartsWith(line, "%%")) {
            // Any other %% comment ends the run of continuations.
            resourceMode = false;
            last = nullptr;
        }
        if (StartsWith(line, "%%DocumentNeededResources:")) {
            resourceMode = true;
            addNeeded(line.substr(std::strlen("%%DocumentNeededResources:")));
            continue;
        }
        bool matched = false;
        for (const Comment &c : kResourceComments) {
            if (StartsWith(line, c.prefix)) {
                last = &c;
                addWords(c, line.substr(std::strlen(c.prefix)));
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (StartsWith(line, "%%BoundingBox:")) {
            const std::vector<std::string> w = Words(line.substr(std::strlen("%%BoundingBox:")));
            // "(atend)" counts only before a box is known. It lets a later box, normally the
            // trailer's, replace the current one.
            if (w.size() == 1 && w[0] == "(atend)") {
                if (!haveBox) boxAtEnd = atEnd = true;
                continue;
            }
            Box b;
            // Exactly four numbers are required. Left and bottom are rounded down, right and top
            // are rounded up.
            if (w.size() != 4 || !BoxNumber(w[0], false, b.left) || !BoxNumber(w[1], false, b.bottom) ||
                !BoxNumber(w[2], true, b.right) || !BoxNumber(w[3], true, b.top))
                return fail("Malformed %%BoundingBox comment in file:\n" + baseName);
            // The header's box holds unless it said (atend): then the
            // trailer's does.
            if (!haveBox || boxAtEnd) {
                box = b;
                haveBox = true;
                boxAtEnd = false;
            }
        }
    }
    // The bar is filled even when the scan stops early at %%EndComments.
    if (progress) progress(section.length, section.length);
    if (!haveBox) return fail("Missing %%BoundingBox comment in file:\n" + baseName);
    // Example: the box 0 0 0 10 has a width of zero and fails here.
    if (box.right <= box.left || box.top <= box.bottom)
        return fail("The EPS header says that the size of this image is zero!\nThere is nothing to acquire.");
    return true;
}

}  // namespace epsr
