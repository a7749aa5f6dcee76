// The bytes of each typed resource, against layouts written out by hand from
// the published templates.
#include "RezTestSupport.h"

using namespace reztest;
namespace rsrc = ridedu::rsrc;

TEST(TemplateLayoutTest, DialogTemplate)
{
    const rsrc::ResourceFile file = Compile(R"(
# comment line
resource 'DLOG' 16001 "Twirl"
  bounds 40 40 330 420        # top left bottom right
  procid 5
  visible false
  goaway true
  refcon 0x12345678
  items 16001
  title "Twirl"
end
resource 'DLOG' 2
  bounds -1 0 10 20
  items 3
  title "Ab"
  position 0x300A
end
)");
    Bytes twirl;
    // DLOG layout: bounds, procID word, visible and goAway bytes each followed by a pad byte,
    // refCon, item list id, title, position word; the title takes 1 + 5 = 6 bytes from offset 20,
    // ending at 26, so no pad is needed.
    twirl.rect(40, 40, 330, 420).u16(5).u8(0).u8(0).u8(1).u8(0).u32(0x12345678).u16(16001).pstr("Twirl").u16(0);
    EXPECT_EQ(DataOf(file, "DLOG", 16001), twirl.v);
    EXPECT_EQ(rsrc::FindResource(file, FourCC("DLOG"), 16001)->name, "Twirl");

    // Defaults (procID 0, visible, no close box, refCon 0); a title of odd
    // total length is padded so the position word is even.
    Bytes two;
    // Here the title "Ab" takes 3 bytes from offset 20, ending at odd offset 23, so one zero byte
    // moves the position word to 24.
    two.rect(-1, 0, 10, 20).u16(0).u8(1).u8(0).u8(0).u8(0).u32(0).u16(3).pstr("Ab").u8(0).u16(0x300A);
    EXPECT_EQ(DataOf(file, "DLOG", 2), two.v);
    // A resource declared without a name string carries no name at all.
    EXPECT_FALSE(rsrc::FindResource(file, FourCC("DLOG"), 2)->hasName);
}

TEST(TemplateLayoutTest, ItemList)
{
    const rsrc::ResourceFile file = Compile(R"(
resource 'DITL' 16001
  button 1 rect 250 300 270 360 "OK"
  button 2 rect 250 220 270 280 "Cancel"
  user 3 rect 246 296 274 364 disabled
  edit 4 rect 20 100 36 150 "50"
  static 5 rect 20 20 36 95 "Angle:" disabled
  check 6 rect 1 2 3 4 "Chk"
  radio 7 rect 5 6 7 8 ""
  control 8 rect 9 10 11 12 id 128
  icon 9 rect 0 0 32 32 id -4000 disabled
  picture 10 rect 0 0 1 1 id 7
  help 11 rect 0 0 0 0 hrct 300
end
resource 'DITL' 1
end
)");
    Bytes e;
    // The count word holds the item count minus one: 11 items give 10.
    e.u16(11 - 1);
    // Each item: placeholder, rectangle, kind, data length, data padded to even.
    e.u32(0).rect(250, 300, 270, 360).u8(4).pstr("OK");
    e.u32(0).rect(250, 220, 270, 280).u8(4).pstr("Cancel");
    // A user item has no data, so its length byte is 0.
    e.u32(0).rect(246, 296, 274, 364).u8(0x80).u8(0);
    e.u32(0).rect(20, 100, 36, 150).u8(16).pstr("50");
    e.u32(0).rect(20, 20, 36, 95).u8(0x88).pstr("Angle:");
    // "Chk" is 3 bytes long, odd, so one pad byte follows it.
    e.u32(0).rect(1, 2, 3, 4).u8(5).pstr("Chk").u8(0);
    e.u32(0).rect(5, 6, 7, 8).u8(6).u8(0);
    // Control, icon and picture items carry a 2-byte resource id as data; the icon id -4000 is
    // stored as its 16-bit two's complement.
    e.u32(0).rect(9, 10, 11, 12).u8(7).u8(2).u16(128);
    e.u32(0).rect(0, 0, 32, 32).u8(0x80 | 32).u8(2).u16(uint16_t(-4000));
    e.u32(0).rect(0, 0, 1, 1).u8(64).u8(2).u16(7);
    // The help item's data is 4 bytes: a type word written as 2 for hrct, then the resource id
    // 300.
    e.u32(0).rect(0, 0, 0, 0).u8(1).u8(4).u16(2).u16(300);
    EXPECT_EQ(DataOf(file, "DITL", 16001), e.v);
    // No items: the count field reads -1.
    EXPECT_EQ(DataOf(file, "DITL", 1), Bytes().u16(0xFFFF).v);
}

TEST(TemplateLayoutTest, AlertTemplate)
{
    const rsrc::ResourceFile file = Compile(R"(
resource 'ALRT' 1000
  bounds 40 40 140 340
  items 1000
  stages 0x7654
end
resource 'ALRT' 1001; bounds 1 2 3 4; items 5; position 0xB00A; end
)");
    // Without a position field an ALRT is 12 bytes: bounds, item list id, stages word.
    EXPECT_EQ(DataOf(file, "ALRT", 1000), Bytes().rect(40, 40, 140, 340).u16(1000).u16(0x7654).v);
    // Semicolons separate fields on one line; when a position is given the stages default to
    // 0x5555 and the position word follows at offset 12.
    EXPECT_EQ(DataOf(file, "ALRT", 1001), Bytes().rect(1, 2, 3, 4).u16(5).u16(0x5555).u16(0xB00A).v);
}

TEST(TemplateLayoutTest, StringsAndStringLists)
{
    const rsrc::ResourceFile file = Compile(R"(
resource 'STR#' 128
  "first string"
  "Größe: 5 µm — “ok”…"
  ""
  "tab\there" "quote\" back\\ cr\r lf\n raw\xA5"
end
resource 'STR ' 1 "one string"
resource 'STR ' 2 name "named" purgeable
  "in a block"
end
)");
    Bytes list;
    // The count is 5 although the block has four lines, because two adjacent quoted strings on one
    // line become two entries.
    list.u16(5).pstr("first string");
    // Mac Roman: ö 0x9A, ß 0xA7, µ 0xB5, em dash 0xD1, curly quotes 0xD2 0xD3, ellipsis 0xC9.
    list.pstr("Gr\x9A\xA7" "e: 5 \xB5m \xD1 \xD2ok\xD3\xC9");
    list.pstr("");
    list.pstr("tab\there");
    // The compiler decodes \t, \", \\, \r, \n and \xA5 to the same bytes the C++ escapes produce
    // here.
    list.pstr("quote\" back\\ cr\r lf\n raw\xA5");
    EXPECT_EQ(DataOf(file, "STR#", 128), list.v);
    // A one-line STR takes its string directly, without a block or an end line.
    EXPECT_EQ(DataOf(file, "STR ", 1), Bytes().pstr("one string").v);
    EXPECT_FALSE(rsrc::FindResource(file, FourCC("STR "), 1)->hasName);
    const rsrc::Resource *named = rsrc::FindResource(file, FourCC("STR "), 2);
    EXPECT_EQ(named->data, Bytes().pstr("in a block").v);
    EXPECT_EQ(named->name, "named");
    // The purgeable keyword sets only the purgeable attribute bit.
    EXPECT_EQ(named->attributes, rsrc::kResPurgeable);
}

TEST(TemplateLayoutTest, Menu)
{
    const rsrc::ResourceFile file = Compile(R"(
resource 'MENU' 17005
  title "Format"
  item "Plain" mark check key "P"
  item "Bold…" disabled key B style bold,italic
  separator
  item "More" submenu 200
  item "Shade" icon 3 style underline shadow mark 0x13
end
resource 'MENU' 2
  id 99
  title apple
  enabled false
  width 100
  height 200
  procid 7
end
)");
    Bytes e;
    // MENU header: id, width, height, procID and a zero word, then the enable flags.
    e.u16(17005).u16(0).u16(0).u16(0).u16(0);
    // Menu enabled (bit 0); item 2 and the separator (item 3) disabled.
    e.u32(0xFFFFFFFFu & ~(1u << 2) & ~(1u << 3));
    e.pstr("Format");
    // Each item is its text, then icon, key, mark and style bytes; "mark check" stores 0x12.
    e.pstr("Plain").u8(0).u8('P').u8(0x12).u8(0);
    // The style list bold,italic combines into 0x03, and "…" becomes Mac Roman 0xC9.
    e.pstr("Bold\xC9").u8(0).u8('B').u8(0).u8(0x03);
    // A separator is stored as an item whose text is "-".
    e.pstr("-").u8(0).u8(0).u8(0).u8(0);
    // A submenu puts 0x1B in the key byte and the submenu id, 200, in the mark byte.
    e.pstr("More").u8(0).u8(0x1B).u8(200).u8(0);
    // underline and shadow combine into style 0x14; a numeric mark is stored as given.
    e.pstr("Shade").u8(3).u8(0).u8(0x13).u8(0x14);
    // A zero byte ends the item list.
    e.u8(0);
    EXPECT_EQ(DataOf(file, "MENU", 17005), e.v);

    Bytes apple;
    // The id field overrides the resource id 2, "apple" gives the one-character title 0x14, and
    // "enabled false" clears only bit 0.
    apple.u16(99).u16(100).u16(200).u16(7).u16(0).u32(0xFFFFFFFE).pstr("\x14").u8(0);
    EXPECT_EQ(DataOf(file, "MENU", 2), apple.v);
}

TEST(TemplateLayoutTest, ControlTemplate)
{
    const rsrc::ResourceFile file = Compile(R"(
resource 'CNTL' 128
  bounds 10 20 30 220
  value 50
  visible false
  max 100
  min -100
  procid 16
  refcon 'SLDR'
  title "Amount"
end
resource 'CNTL' 129; bounds 0 0 20 80; end
)");
    Bytes e;
    // CNTL layout: bounds, value, visible byte plus pad, max, min, procID, refCon, title; the
    // refCon 'SLDR' is stored as its four characters.
    e.rect(10, 20, 30, 220).u16(50).u8(0).u8(0).u16(100).u16(uint16_t(-100)).u16(16).str("SLDR").pstr("Amount");
    EXPECT_EQ(DataOf(file, "CNTL", 128), e.v);
    // Defaults: visible, all numbers zero and an empty title.
    EXPECT_EQ(DataOf(file, "CNTL", 129), Bytes().rect(0, 0, 20, 80).u16(0).u8(1).u8(0).u16(0).u16(0).u16(0).u32(0).pstr("").v);
}

TEST(TemplateLayoutTest, Cursor)
{
    // Each row is 16 characters with '#' as a set bit and the leftmost character as the top bit;
    // row r has its '#' in column r.
    std::string source = "resource 'CURS' 128\n  data\n";
    for (int row = 0; row < 16; ++row) {
        std::string bits(16, '.');
        bits[size_t(row)] = '#';
        source += "    \"" + bits + "\"\n";
    }
    source += "  mask\n";
    for (int row = 0; row < 16; ++row) source += "    \"################\"\n";
    source += "  hotspot 3 4\nend\n";
    // Hotspot comes before the data here, so field order within the block is free.
    source += "resource 'CURS' 129\n  hotspot 15 0\n  data\n";
    for (int row = 0; row < 16; ++row) source += row == 0 ? "\"#..............#\"\n" : "\"................\"\n";
    source += "end\n";
    const rsrc::ResourceFile file = Compile(source);

    Bytes e;
    // Row r of the first cursor has only bit 15 - r set, giving 0x8000 >> r.
    for (int row = 0; row < 16; ++row) e.u16(0x8000u >> row);
    for (int row = 0; row < 16; ++row) e.u16(0xFFFF);
    e.u16(3).u16(4);
    EXPECT_EQ(DataOf(file, "CURS", 128), e.v);

    // Without a mask the mask is the image.
    Bytes f;
    // Row 0 has its two corner pixels set, 0x8001, and the other 15 rows are 30 zero bytes; the
    // mask repeats the image, then the hotspot 15, 0.
    f.u16(0x8001).zeros(30).u16(0x8001).zeros(30).u16(15).u16(0);
    EXPECT_EQ(DataOf(file, "CURS", 129), f.v);
}

TEST(TemplateLayoutTest, ColorIcon)
{
    const rsrc::ResourceFile file = Compile(R"(
resource 'cicn' 129
  palette
    "." none
    "k" 0 0 0
    "w" 255 255 255
    "r" 255 0 0
  pixels
    "kw."
    ".rk"
end
)");
    Bytes e;
    // Pixel map: 3 colours need 2 bits; rows of 6 bits take 2 bytes.
    e.u32(0).u16(0x8002).rect(0, 0, 2, 3).u16(0).u16(0).u32(0).u32(0x00480000).u32(0x00480000);
    // Pixel size and component size are both 2 bits, with a single component.
    e.u16(0).u16(2).u16(1).u16(2).u32(0).u32(0).u32(0);
    // The mask and one-bit bitmaps also need 2 bytes per row for 3 pixels.
    e.u32(0).u16(2).rect(0, 0, 2, 3);  // mask bitmap
    e.u32(0).u16(2).rect(0, 0, 2, 3);  // one-bit bitmap
    e.u32(0);                          // icon data handle
    e.u16(0xC000).u16(0x6000);         // mask: the opaque pixels
    e.u16(0x8000).u16(0x6000);         // one-bit image: the dark pixels (black, red)
    // Colour table header: seed, flags, then entries minus one, 3 - 1 = 2; the transparent "."
    // takes no entry.
    e.u32(0).u16(0).u16(2);            // colour table of 3
    e.u16(0).u16(0).u16(0).u16(0);
    // 8-bit components are widened so that 255 becomes 0xFFFF.
    e.u16(1).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF);
    e.u16(2).u16(0xFFFF).u16(0).u16(0);
    // Two bits per pixel: row 0 is k=0, w=1, .=0, giving 00 01 00 then padding, 0x1000; row 1 is
    // 00 10 00, 0x2000; transparent pixels store index 0 and rely on the mask.
    e.u16(0x1000).u16(0x2000);  // pixels: k w . / . r k
    EXPECT_EQ(DataOf(file, "cicn", 129), e.v);
}

TEST(TemplateLayoutTest, GenericFieldsAndHeaderWords)
{
    TempDir dir;
    WriteFile(dir / "blob.bin", std::string("\x01\x02\x03\x04\x05", 5));
    // The folder argument is where include looks for blob.bin.
    const rsrc::ResourceFile file = Compile(R"(
resource 'DSMP' 1000 name "Map" locked preload
  int8 -1 127
  uint8 255
  int16 -2 0xFFFF
  uint16 65535
  int32 'ABCD' -1
  uint32 0xDEADBEEF
  fixed 1.5 -0.5 0.00001
  ostype 'TEXT' '8BIM'
  rect 1 2 3 4
  point -5 6
  pstring "Hi"
  cstring "Yo"
  string "raw"
  hex "00 ff A5" "7e"
  include "blob.bin" skip 3
  align 4
  zeros 2
end
resource 'DLOG' 5 raw
  int16 1
end
resource 'TEXT' 3 include "blob.bin"
)",
                                            dir.path());
    Bytes e;
    // Negative numbers are stored in two's complement, a 16-bit field also takes 0xFFFF, and a
    // four-character literal fills an int32.
    e.u8(0xFF).u8(127).u8(255).u16(0xFFFE).u16(0xFFFF).u16(0xFFFF).str("ABCD").u32(0xFFFFFFFF).u32(0xDEADBEEF);
    e.u32(0x00018000).u32(0xFFFF8000).u32(0x00000001);  // 0.00001 * 65536 = 0.66 rounds to 1
    e.str("TEXT").str("8BIM").rect(1, 2, 3, 4).u16(uint16_t(-5)).u16(6);
    // cstring adds a terminating zero and string does not; hex ignores spaces and case and
    // continues across strings; "skip 3" keeps bytes 4 and 5 of the blob.
    e.pstr("Hi").str("Yo").u8(0).str("raw").u8(0).u8(0xFF).u8(0xA5).u8(0x7E).u8(4).u8(5);
    while (e.v.size() % 4) e.u8(0);
    e.zeros(2);
    const rsrc::Resource *map = rsrc::FindResource(file, FourCC("DSMP"), 1000);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->data, e.v);
    EXPECT_EQ(map->name, "Map");
    EXPECT_EQ(map->attributes, rsrc::kResLocked | rsrc::kResPreload);
    // raw turns off the DLOG template, so generic fields are accepted for a typed resource.
    EXPECT_EQ(DataOf(file, "DLOG", 5), Bytes().u16(1).v);
    EXPECT_EQ(DataOf(file, "TEXT", 3), Bytes().str(std::string("\x01\x02\x03\x04\x05", 5)).v);
}

TEST(TemplateLayoutTest, PictureIncludesDropAFileHeaderOnlyWhenThereIsOne)
{
    TempDir dir;
    // A version 2 picture: size, frame, then 0x0011 0x02FF.
    Bytes picture;
    // The version 2 opcode pair 0x0011 0x02FF follows the size word and frame.
    picture.u16(20).rect(0, 0, 10, 10).u16(0x0011).u16(0x02FF).u16(0x0C00).u16(0x00FF);
    Bytes fileWithHeader;
    // A 512-byte header of zeros, as a picture file on disk carries.
    fileWithHeader.zeros(512).str(std::string(picture.v.begin(), picture.v.end()));
    WriteFile(dir / "with.pict", fileWithHeader.v);
    WriteFile(dir / "bare.pict", picture.v);
    // A version 1 picture behind a header that is not all zeros.
    Bytes v1;
    // 0x1101 is the version 1 opcode, found right after a 512-byte header of 'x' bytes.
    v1.u16(14).rect(0, 0, 5, 5).u16(0x1101).u16(0xFF00);
    Bytes v1File;
    v1File.str(std::string(512, 'x')).str(std::string(v1.v.begin(), v1.v.end()));
    WriteFile(dir / "v1.pict", v1File.v);

    const rsrc::ResourceFile file = Compile(R"(
resource 'PICT' 128 include "with.pict"
resource 'PICT' 129 include "bare.pict"
resource 'PICT' 130 include "v1.pict"
resource 'PICT' 131 include "with.pict" skip 0
resource 'TEXT' 132 include "with.pict"
)",
                                            dir.path());
    // The header is dropped when present (128, 130) and nothing is dropped when the file starts
    // with the picture (129).
    EXPECT_EQ(DataOf(file, "PICT", 128), picture.v);
    EXPECT_EQ(DataOf(file, "PICT", 129), picture.v);
    EXPECT_EQ(DataOf(file, "PICT", 130), v1.v);
    // skip 0 turns the header check off, and a TEXT resource never has it, so both keep the whole
    // file.
    EXPECT_EQ(DataOf(file, "PICT", 131), fileWithHeader.v);
    EXPECT_EQ(DataOf(file, "TEXT", 132), fileWithHeader.v);
}

TEST(TemplateLayoutTest, ImportsAndSearchFolders)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "common").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0);
    // shared.r imports main.r back, making a cycle that must end.
    WriteFile(dir / "common/shared.r", "resource 'STR ' 5 \"shared\"\nimport \"../main.r\"\n");
    WriteFile(dir / "data/blob.bin", std::string("xyz"));
    // main.r imports the same file twice.
    WriteFile(dir / "main.r",
              "import \"common/shared.r\"\nimport \"common/shared.r\"\n"
              "resource 'TEXT' 1 include \"blob.bin\"\n");
    rezc::CompileOptions options;
    // blob.bin is only in data, so it is found through the search folder and not beside main.r.
    options.includeDirs.push_back(dir / "data");
    rezc::CompileOutput out;
    std::string error;
    ASSERT_TRUE(rezc::CompileFile(dir / "main.r", options, out, error)) << error;
    // Each file is compiled once, however often it is imported.
    EXPECT_EQ(out.file.resources.size(), 2u);
    EXPECT_EQ(DataOf(out.file, "STR ", 5), Bytes().pstr("shared").v);
    EXPECT_EQ(DataOf(out.file, "TEXT", 1), Bytes().str("xyz").v);
    // Dependencies are full paths in order: the main source, the imported file, then the included
    // data.
    const std::vector<std::string> expected = {dir / "main.r", dir / "common/shared.r", dir / "data/blob.bin"};
    EXPECT_EQ(out.dependencies, expected);
}
