// Bad source never compiles, and the message names the file and the line.
#include "RezTestSupport.h"

using namespace reztest;

TEST(CompileErrorTest, MessagesNameTheLine)
{
    struct Case {
        const char *source;
        int line;
        const char *fragment;
    };
    const std::string longText(256, 'x');
    const std::string tooLong = "resource 'STR#' 1\n  \"ok\"\n  \"" + longText + "\"\nend\n";
    std::string cursorRows;
    for (int i = 0; i < 16; ++i) cursorRows += i == 4 ? "\"#######\"\n" : "\"################\"\n";
    const std::string badCursor = "resource 'CURS' 1\ndata\n" + cursorRows + "end\n";
    std::string manyItems = "resource 'MENU' 1\n";
    for (int i = 1; i <= 32; ++i) manyItems += i == 32 ? "item \"x\" disabled\n" : "item \"x\"\n";
    manyItems += "end\n";
    // Each case gives source text, the line number the error must cite, and a fragment its message
    // must contain. File names in messages read "t.r", the name CompileError passes.
    const Case cases[] = {
        {"resource 'DLOG' 1\n  items 1\n  boundz 1 2 3 4\nend\n", 3, "unknown field 'boundz'"},
        {"\nresource 'DLOG' 1\n  items 1\nend\n", 2, "needs 'bounds'"},
        {"resource 'DLOG' 1\n  bounds 1 2 3 4\n  items 1\n  items 2\nend\n", 4, "given twice (first on line 3)"},
        {"resource 'DLOG' 1\n  bounds 1 2 3 4\n  procid 40000\nend\n", 3, "out of range"},
        {"resource 'DLOG' 1\n  bounds 1 2 3\nend\n", 2, "bounds right"},
        {"resource 'DLOG' 1\n  bounds 1 2 3 4\n  visible maybe\nend\n", 3, "true or false"},
        {"resource 'STR#' 1\n  \"a\"\n", 1, "has no 'end'"},
        {"resource 'STR#' 1\n  \"a\"\nresource 'STR#' 2\nend\n", 3, "'end' missing"},
        {tooLong.c_str(), 3, "at most 255"},
        {"resource 'STR ' 1 \"\xE4\xB8\xAD\"\n", 1, "U+4E2D"},
        {"resource 'STR ' 1 \"a\\qb\"\n", 1, "unknown escape \\q"},
        {"resource 'STR ' 1 \"open\n", 1, "no closing"},
        {"resource 'STR ' 1 \"a\"\n\nresource 'STR ' 1 \"b\"\n", 3, "defined twice (first at t.r:1)"},
        {"resource 'ABC' 1\nend\n", 1, "exactly 4 characters"},
        {"resource 'TEXT' 70000\nend\n", 1, "out of range"},
        {"resource 'TEXT' 12ab\nend\n", 1, "malformed number"},
        {"resourc 'TEXT' 1\n", 1, "expected 'resource' or 'import'"},
        {"resource 'TEXT' 1 purgable\nend\n", 1, "unknown word 'purgable'"},
        {"resource 'TEXT' 1\n  hex \"ABC\"\nend\n", 2, "odd number"},
        {"resource 'TEXT' 1\n  int64 5\nend\n", 2, "unknown field type 'int64'"},
        {"resource 'TEXT' 1\n  uint8 256\nend\n", 2, "out of range"},
        {"resource 'TEXT' 1\n  int16 0x10000\nend\n", 2, "does not fit in 16 bits"},
        {"resource 'TEXT' 1\n  fixed 40000.5\nend\n", 2, "16.16 range"},
        {"resource 'TEXT' 1\n  include \"no-such-file.bin\"\nend\n", 2, "cannot find \"no-such-file.bin\""},
        {"resource 'TEXT' 1\n  int16 1 2 @\nend\n", 2, "unexpected character '@'"},
        {"resource 'DITL' 1\n  button 1 rect 0 0 1 1 \"a\"\n  button 3 rect 0 0 1 1 \"b\"\nend\n", 3, "out of order"},
        {"resource 'DITL' 1\n  control 1 rect 0 0 1 1\nend\n", 2, "needs 'id N'"},
        {"resource 'DITL' 1\n  user 1 rect 0 0 1 1 \"text\"\nend\n", 2, "has no text"},
        {"resource 'DITL' 1\n  slider 1 rect 0 0 1 1\nend\n", 2, "unknown item kind 'slider'"},
        {"resource 'DITL' 1\n  button 1 0 0 1 1\nend\n", 2, "expected 'rect'"},
        {"resource 'MENU' 1\n  item \"a\" key 1\nend\n", 2, "ambiguous"},
        {"resource 'MENU' 1\n  item \"\"\nend\n", 2, "cannot be empty"},
        {"resource 'MENU' 1\n  item \"a\" style bold,heavy\nend\n", 2, "unknown style 'heavy'"},
        {"resource 'MENU' 1\n  item \"a\" submenu 5 key \"k\"\nend\n", 2, "submenu"},
        {manyItems.c_str(), 33, "item 32 cannot be disabled"},
        {badCursor.c_str(), 7, "has 7 characters"},
        {"resource 'CURS' 1\n  hotspot 1 1\nend\n", 1, "needs 'data'"},
        {"resource 'CURS' 1\n  \"####\"\nend\n", 2, "a row must follow"},
        {"resource 'cicn' 1\n  palette\n    \"k\" 0 0 0\n  pixels\n    \"kq\"\nend\n", 5, "'q' is not in the palette"},
        {"resource 'cicn' 1\n  palette\n    \"k\" 0 0 300\n  pixels\n    \"k\"\nend\n", 3, "blue 300"},
        {"resource 'STR ' 1\nend\n", 1, "exactly one line"},
    };
    for (const Case &c : cases) {
        // CompileError also fails the test if the text compiles.
        const std::string error = CompileError(c.source);
        const std::string where = "t.r:" + std::to_string(c.line) + ": error: ";
        // rfind with position 0 checks that the message begins with the "t.r:LINE: error: "
        // prefix.
        EXPECT_EQ(error.rfind(where, 0), 0u) << "expected " << where << " in: " << error;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << "expected \"" << c.fragment << "\" in: " << error;
    }
}
