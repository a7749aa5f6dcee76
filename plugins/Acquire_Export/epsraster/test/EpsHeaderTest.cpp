// The comment scan and the binary header, on small hand-made files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "EpsHeader.h"

namespace {

// Outcome of one header scan: whether it passed, the box and resources it produced, and its
// message. A message of "refused" marks a file that FindPostScript turned away before any parsing.
struct Scan {
    bool ok = false;
    epsr::Box box;
    epsr::ResourceList resources;
    std::string message;
};

// Opens the string as a read-only memory stream and finds the PostScript section first. Only then
// does it parse the header within that section. The const_cast is there only because fmemopen
// takes a non-const buffer; mode "rb" never writes to it.
Scan ScanText(const std::string &data)
{
    Scan s;
    std::FILE *f = fmemopen(const_cast<char *>(data.data()), data.size(), "rb");
    epsr::Section section;
    // On refusal ParseFileHeader is never called, so the BinaryHeaderSection test can tell a
    // refused section from a parse failure by the message alone.
    if (!epsr::FindPostScript(f, data.size(), section)) {
        s.message = "refused";
    } else {
        s.ok = epsr::ParseFileHeader(f, section, "t.eps", s.box, s.resources, s.message);
    }
    std::fclose(f);
    return s;
}

// Builds a binary-headed file: four leading bytes, then the PostScript section's offset and length
// (little-endian), zero padding up to 30 bytes, a junk line, and finally ps. offsetShift and
// lengthExtra push those two fields out of true to test refusal.
std::string Binary(const std::string &ps, uint32_t offsetShift = 0, uint32_t lengthExtra = 0)
{
    std::string out = "\xC5\xD0\xD3\xC6";
    // Appends v least significant byte first; 53 becomes 35 00 00 00 in hex.
    auto le = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i) & 0xFF));
    };
    const std::string junk = "%%BoundingBox: 0 0 1 1\n";  // outside the section: never read
    // The junk line is 23 bytes, so the offset is 53 and the section starts exactly at ps. The
    // junk's BoundingBox therefore lies outside the section, and a correct scan never sees it.
    le(uint32_t(30 + junk.size()) + offsetShift);
    le(uint32_t(ps.size()) + lengthExtra);
    // Here out holds 12 bytes (4 leading and 8 for the two fields), so 18 zero bytes bring the
    // header to 30.
    out.append(30 - out.size(), '\0');
    return out + junk + ps;
}

TEST(EpsHeader, Boxes)
{
    // l, b, r and t are checked only when ok is true; message is checked only when it is false.
    struct Case {
        const char *name, *text;
        bool ok;
        int l, b, r, t;
        const char *message;
    } cases[] = {
        {"plain", "%!PS-Zelto-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n%%EndComments\n", true, 10, 20, 110, 70, ""},
        {"fractions round outwards", "%%BoundingBox: 0.5 -1.5 10.2 3.0001\n", true, 0, -2, 11, 4, ""},
        {"CR line ends", "%!PS\r%%BoundingBox: 1 2 3 4\r%%EndComments\r", true, 1, 2, 3, 4, ""},
        {"atend takes the trailer's box",
         "%%BoundingBox: (atend)\n%%EndComments\n0 0 moveto\n%%Trailer\n%%BoundingBox: 5 6 50 60\n", true, 5, 6, 50,
         60, ""},
        {"after EndComments nothing counts", "%%EndComments\n%%BoundingBox: 1 1 2 2\n", false, 0, 0, 0, 0,
         "Missing %%BoundingBox comment in file:\nt.eps"},
        {"an embedded document's box is ignored",
         "%%BoundingBox: (atend)\n%%BeginDocument: x.eps\n%%BoundingBox: 1 1 9 9\n%%EndDocument\n"
         "%%BoundingBox: 0 0 20 30\n",
         true, 0, 0, 20, 30, ""},
        {"binary data is skipped",
         "%%BoundingBox: (atend)\n%%BeginBinary: 24\n%%BoundingBox: 1 1 9 9\n\n%%BoundingBox: 0 0 7 8\n", true, 0,
         0, 7, 8, ""},
        {"missing", "%!PS\n%%EndComments\n", false, 0, 0, 0, 0, "Missing %%BoundingBox comment in file:\nt.eps"},
        {"zero", "%%BoundingBox: 0 0 0 0\n", false, 0, 0, 0, 0,
         "The EPS header says that the size of this image is zero!\nThere is nothing to acquire."},
        {"inverted", "%%BoundingBox: 100 100 50 200\n", false, 0, 0, 0, 0,
         "The EPS header says that the size of this image is zero!\nThere is nothing to acquire."},
        {"three numbers", "%%BoundingBox: 0 0 10\n", false, 0, 0, 0, 0,
         "Malformed %%BoundingBox comment in file:\nt.eps"},
        {"a word", "%%BoundingBox: 0 0 10 x\n", false, 0, 0, 0, 0, "Malformed %%BoundingBox comment in file:\nt.eps"},
        {"beyond int32", "%%BoundingBox: 0 0 1e12 10\n", false, 0, 0, 0, 0,
         "Malformed %%BoundingBox comment in file:\nt.eps"},
        {"not finite", "%%BoundingBox: 0 0 inf 10\n", false, 0, 0, 0, 0,
         "Malformed %%BoundingBox comment in file:\nt.eps"},
        {"BeginBinary without a count", "%%BeginBinary:\n%%BoundingBox: 0 0 1 1\n", false, 0, 0, 0, 0,
         "Malformed %%BeginBinary comment in file:\nt.eps"},
    };
    // SCOPED_TRACE labels any failure with the case's name. In the "fractions round outwards"
    // case, left and bottom are floored (0.5 to 0, -1.5 to -2) and right and top are ceiled (10.2
    // to 11, 3.0001 to 4).
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Scan s = ScanText(c.text);
        EXPECT_EQ(s.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(s.box.left, c.l);
            EXPECT_EQ(s.box.bottom, c.b);
            EXPECT_EQ(s.box.right, c.r);
            EXPECT_EQ(s.box.top, c.t);
        } else {
            EXPECT_EQ(s.message, c.message);
            // A failed parse must also leave no resources behind.
            EXPECT_TRUE(s.resources.empty());
        }
    }
}

// For the 44-byte ps, each distortion is refused. Adding one to the length reaches one byte past
// the end. The shifted offset gives 0xFFFFFFF0 + 44, which wraps to 28 in 32 bits, so a sum
// checked only in 32 bits would land inside the file. The five-byte string is cut off within the
// header.
TEST(EpsHeader, BinaryHeaderSection)
{
    const std::string ps = "%!PS\n%%BoundingBox: 3 4 30 40\n%%EndComments\n";
    Scan s = ScanText(Binary(ps));
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(s.box.right, 30);
    // A section past the end of the file is refused, also by one byte.
    EXPECT_EQ(ScanText(Binary(ps, 0, 1)).message, "refused");
    // An offset whose sum with the length wraps in 32 bits.
    EXPECT_EQ(ScanText(Binary(ps, 0xFFFFFFF0u - 53u)).message, "refused");
    // A truncated binary header.
    EXPECT_EQ(ScanText(std::string("\xC5\xD0\xD3\xC6\x01", 5)).message, "refused");
}

// The expected string shows four rules: font resources group under FontOutline, listed before
// ProcSet; a procset keeps only its first version number ("1.0 0" gives 1.0); a name seen twice
// (Mine) is listed once; and one named in DocumentSuppliedProcSets is marked supplied.
TEST(EpsHeader, Resources)
{
    const Scan s = ScanText(
        "%%BoundingBox: 0 0 10 10\n"
        "%%DocumentNeededResources: font Times-Roman\n"
        "%%+ procset Zelto_blend_VF5 1.0 0\n"
        "%%+ font Helvetica Courier\n"
        "%%DocumentSuppliedProcSets: Mine 2 1\n"
        "%%DocumentProcSets: Other 1 0\n"
        "%%+ Mine 2 1\n"
        "%%DocumentFonts: Symbol\n"
        "%%EndComments\n");
    ASSERT_TRUE(s.ok);
    std::string got;
    // Each item becomes type:name:version, with a trailing * when supplied.
    for (const auto &t : s.resources)
        for (const auto &r : t.items) got += t.name + ":" + r.name + ":" + r.version + (r.supplied ? "*" : "") + " ";
    EXPECT_EQ(got,
              "FontOutline:Times-Roman: FontOutline:Helvetica: FontOutline:Courier: FontOutline:Symbol: "
              "ProcSet:Zelto_blend_VF5:1.0 ProcSet:Mine:2* ProcSet:Other:1 ");
}

}  // namespace
