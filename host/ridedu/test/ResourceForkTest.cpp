/*
 * Checks the resource-fork reader and writer against each other and against bytes built by hand.
 * HandMadeFork assembles a fork with testsupport::Bytes in an unusual layout. One test parses it
 * and queries it through the lookup functions. The writing tests compare SerializeResourceFork
 * output with an expected layout and parse it back. Damaged or truncated copies must fail
 * ParseResourceFork with a given ParseStatus, an error text and an emptied ResourceFile. A seeded
 * random loop requires that whatever parses also writes and parses again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "protocol/Types.h"
#include "ridedu/resources/ResourceFork.h"
#include "testsupport/ByteBuilder.h"

namespace rsrc = ridedu::rsrc;
using rsrc::ParseStatus;

namespace {

using testsupport::Bytes;


// A fork laid out by hand, with the map placed BEFORE the data area and the
// data not at 256, so a parser that assumes the usual places fails:
//   'TEXT' 2 (no name, attributes 0x20) data "two"
//   'TEXT' 1 (name "First", attributes 0x00) data "one!"
//   'STR ' 128 (name "Greeting", attributes 0x04) data "\x05Hello"
// Types in the map: 'TEXT' first, then 'STR ' (file order, not sorted).
struct HandMadeFork {
    // The map starts right after the 16-byte header, so it comes before the data; the damage test
    // computes its offsets from here.
    static constexpr uint32_t kMapOffset = 16;
    std::vector<uint8_t> bytes;
    // Set by the constructor; the damage test uses mapLength and dataOffset to find the bytes it
    // changes.
    uint32_t dataOffset = 0, mapLength = 0, dataLength = 0;

    HandMadeFork()
    {
        // Each data entry is a big-endian 4-byte length followed by the bytes, so entries start at
        // 0, 0 + 7 = 7 and 7 + 8 = 15, and the area totals 25 bytes.
        Bytes data;
        data.u32(3).str("two");        // at 0
        data.u32(4).str("one!");       // at 7
        data.u32(6).pstr("Hello");     // at 15
        // Names are length-prefixed: "First" takes 6 bytes, so "Greeting" starts at 6 and the list
        // is 15 bytes.
        Bytes names;
        names.pstr("First");           // at 0
        names.pstr("Greeting");        // at 6
        Bytes typeList;                // offsets below are from its start
        // Counts are stored minus one, so two types are written as 1 and an empty list reads
        // 0xFFFF.
        typeList.u16(2 - 1);
        // A type entry is its code, its reference count minus one and the offset of its
        // references; TEXT's start at 2 + 2 * 8 = 18, past the count word and both 8-byte type
        // entries.
        typeList.str("TEXT").u16(2 - 1).u16(2 + 2 * 8);
        // STR's single reference follows TEXT's two 12-byte references, at 18 + 24 = 42.
        typeList.str("STR ").u16(1 - 1).u16(2 + 2 * 8 + 2 * 12);
        // A reference is id, name offset (0xFFFF for none), attribute byte, 3-byte data offset and
        // four zero bytes, 12 in all; the data offsets 0, 7 and 15 match the entries above.
        typeList.u16(2).u16(0xFFFF).u8(0x20).u24(0).u32(0);     // TEXT 2
        typeList.u16(1).u16(0).u8(0x00).u24(7).u32(0);          // TEXT 1
        typeList.u16(128).u16(6).u8(0x04).u24(15).u32(0);       // STR  128
        // 28-byte map header, 54 bytes of type list and references, 15 bytes of names: 97.
        mapLength = uint32_t(28 + typeList.v.size() + names.v.size());
        dataLength = uint32_t(data.v.size());
        // 16 + 97 + 10 = 123.
        dataOffset = kMapOffset + mapLength + 10;  // a gap of 10 bytes
        Bytes header;
        header.u32(dataOffset).u32(kMapOffset).u32(dataLength).u32(mapLength);
        Bytes map;
        // Twenty-two zero bytes, then file attributes 0x0080, the type list at 28 and the name
        // list at 28 + 54 = 82, both counted from the map's start.
        map.zeros(16).u32(0).u16(0).u16(0x0080).u16(28).u16(uint32_t(28 + typeList.v.size()));
        map.append(typeList).append(names);
        Bytes all;
        // Header at 0, map at 16, ten unused bytes, data at 123: 148 bytes in all.
        all.append(header).append(map).zeros(10).append(data);
        bytes = all.v;
    }
};

std::vector<uint8_t> V(const char *s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

// hasName is raised only when a name pointer is given, so a null name and an empty one differ.
rsrc::Resource Res(const char (&type)[5], int16_t id, const char *data, const char *name = nullptr,
                   uint8_t attributes = 0)
{
    rsrc::Resource r;
    r.type = FourCC(type);
    r.id = id;
    r.data = V(data);
    if (name) {
        r.name = name;
        r.hasName = true;
    }
    r.attributes = attributes;
    return r;
}

}  // namespace

TEST(ResourceForkTest, ParsesAForkLaidOutByHand)
{
    HandMadeFork fork;
    rsrc::ResourceFile file;
    std::string error;
    ASSERT_EQ(rsrc::ParseResourceFork(fork.bytes.data(), fork.bytes.size(), file, &error), ParseStatus::ok) << error;
    EXPECT_EQ(file.fileAttributes, 0x0080);
    ASSERT_EQ(file.resources.size(), 3u);

    const rsrc::Resource *two = rsrc::FindResource(file, FourCC("TEXT"), 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->data, V("two"));
    EXPECT_FALSE(two->hasName);
    EXPECT_EQ(two->attributes, 0x20);

    const rsrc::Resource *one = rsrc::FindResource(file, FourCC("TEXT"), 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->data, V("one!"));
    EXPECT_TRUE(one->hasName);
    EXPECT_EQ(one->name, "First");

    const rsrc::Resource *greeting = rsrc::FindResource(file, FourCC("STR "), 128);
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->data, V("\x05Hello"));
    EXPECT_EQ(greeting->name, "Greeting");
    // The attribute byte 0x04 written for STR 128 must equal kResPreload.
    EXPECT_EQ(greeting->attributes, rsrc::kResPreload);

    // Lookups: file order for indexes and types, names without regard to case.
    EXPECT_EQ(rsrc::CountResources(file, FourCC("TEXT")), 2);
    EXPECT_EQ(rsrc::CountResources(file, FourCC("PICT")), 0);
    // Indexes start at 1 and follow map order, so TEXT 2, listed first in the map, is index 1;
    // index 0 and past-the-end indexes give null.
    EXPECT_EQ(rsrc::FindIndResource(file, FourCC("TEXT"), 1), two);
    EXPECT_EQ(rsrc::FindIndResource(file, FourCC("TEXT"), 2), one);
    EXPECT_EQ(rsrc::FindIndResource(file, FourCC("TEXT"), 3), nullptr);
    EXPECT_EQ(rsrc::FindIndResource(file, FourCC("TEXT"), 0), nullptr);
    EXPECT_EQ(rsrc::FindNamedResource(file, FourCC("STR "), "GREETING"), greeting);
    EXPECT_EQ(rsrc::FindNamedResource(file, FourCC("TEXT"), "Greeting"), nullptr);
    EXPECT_EQ(rsrc::FindResource(file, FourCC("STR "), 129), nullptr);
    EXPECT_EQ(rsrc::CountTypes(file), 2);
    EXPECT_EQ(rsrc::IndType(file, 1), FourCC("TEXT"));
    EXPECT_EQ(rsrc::IndType(file, 2), FourCC("STR "));
    EXPECT_EQ(rsrc::IndType(file, 3), 0u);
}

TEST(ResourceForkTest, WritesTheConventionalLayoutByteForByte)
{
    rsrc::ResourceFile file;
    file.fileAttributes = 0x0040;
    file.resources.push_back(Res("TEXT", 5, "abc", "Ab", rsrc::kResPurgeable));

    // Expected, from the layout: header, 240 reserved bytes, data at 256,
    // then the map (28-byte header, type list, one reference, names).
    Bytes expected;
    const uint32_t dataLength = 4 + 3;
    // Map header, type count word, one 8-byte type entry, one 12-byte reference and the 3-byte
    // name "Ab": 53.
    const uint32_t mapLength = 28 + 2 + 8 + 12 + 3;
    // Data at 256, map at 256 + 7 = 263; the 240 zero bytes pad the 16-byte header out to 256.
    expected.u32(256).u32(256 + dataLength).u32(dataLength).u32(mapLength).zeros(240);
    expected.u32(3).str("abc");
    expected.u32(256).u32(256 + dataLength).u32(dataLength).u32(mapLength);  // header copy
    // File attributes 0x0040, type list at 28, name list at 28 + 2 + 8 + 12 = 50.
    expected.u32(0).u16(0).u16(0x0040).u16(28).u16(28 + 2 + 8 + 12);
    // One type stored as 0, one reference stored as 0, its references at 2 + 8 = 10.
    expected.u16(0).str("TEXT").u16(0).u16(10);
    // kResPurgeable is expected as the attribute byte 0x20, with the name and the data both at
    // offset 0.
    expected.u16(5).u16(0).u8(0x20).u24(0).u32(0);
    expected.pstr("Ab");

    std::string error;
    EXPECT_EQ(rsrc::SerializeResourceFork(file, &error), expected.v) << error;
}

TEST(ResourceForkTest, WritingSortsSoEqualContentGivesEqualBytes)
{
    rsrc::ResourceFile a;
    a.resources = {Res("TEXT", 9, "nine"), Res("STR ", 1, "\x01x", "s"), Res("TEXT", -3, "minus", "m"),
                   Res("ALRT", 7, "")};
    // A reversed copy must serialize to identical bytes, because the writer orders resources
    // itself.
    rsrc::ResourceFile b = a;
    std::reverse(b.resources.begin(), b.resources.end());
    const std::vector<uint8_t> bytesA = rsrc::SerializeResourceFork(a);
    ASSERT_FALSE(bytesA.empty());
    EXPECT_EQ(bytesA, rsrc::SerializeResourceFork(b));

    rsrc::ResourceFile back;
    ASSERT_EQ(rsrc::ParseResourceFork(bytesA.data(), bytesA.size(), back), ParseStatus::ok);
    // Types by code, ids ascending (signed) within a type.
    ASSERT_EQ(back.resources.size(), 4u);
    // Types come out ordered by code (ALRT, STR , TEXT), and within TEXT -3 precedes 9, so ids
    // compare as signed.
    EXPECT_EQ(back.resources[0].type, FourCC("ALRT"));
    EXPECT_EQ(back.resources[1].type, FourCC("STR "));
    EXPECT_EQ(back.resources[2].id, -3);
    EXPECT_EQ(back.resources[3].id, 9);
    EXPECT_EQ(back.resources[2].name, "m");
    EXPECT_EQ(back.resources[3].data, V("nine"));
    EXPECT_TRUE(back.resources[0].data.empty());
    // Parsing what was written and writing it again changes nothing.
    EXPECT_EQ(rsrc::SerializeResourceFork(back), bytesA);

    // The hand-made fork, rewritten, keeps every resource.
    HandMadeFork fork;
    rsrc::ResourceFile hand;
    ASSERT_EQ(rsrc::ParseResourceFork(fork.bytes.data(), fork.bytes.size(), hand), ParseStatus::ok);
    // The hand-made layout is written back in the conventional layout, and names and file
    // attributes must survive.
    const std::vector<uint8_t> rewritten = rsrc::SerializeResourceFork(hand);
    rsrc::ResourceFile again;
    ASSERT_EQ(rsrc::ParseResourceFork(rewritten.data(), rewritten.size(), again), ParseStatus::ok);
    ASSERT_EQ(again.resources.size(), 3u);
    EXPECT_EQ(rsrc::FindNamedResource(again, FourCC("TEXT"), "first")->data, V("one!"));
    EXPECT_EQ(again.fileAttributes, 0x0080);
}

TEST(ResourceForkTest, AnEmptyFileAndAnEmptyForkAreDifferent)
{
    rsrc::ResourceFile none;
    const std::vector<uint8_t> bytes = rsrc::SerializeResourceFork(none);
    // A file without resources still has a header and a 30-byte map whose
    // type count reads -1.
    ASSERT_EQ(bytes.size(), 256u + 30u);
    // Map bytes 28 and 29 hold the type count minus one, so zero types give 0xFFFF.
    EXPECT_EQ(bytes[256 + 28], 0xFF);
    EXPECT_EQ(bytes[256 + 29], 0xFF);
    rsrc::ResourceFile parsed;
    EXPECT_EQ(rsrc::ParseResourceFork(bytes.data(), bytes.size(), parsed), ParseStatus::ok);
    EXPECT_TRUE(parsed.resources.empty());

    std::string error;
    // Zero bytes give ParseStatus::empty rather than truncated, so a missing fork is told apart
    // from a fork holding no resources.
    EXPECT_EQ(rsrc::ParseResourceFork(bytes.data(), 0, parsed, &error), ParseStatus::empty);
    EXPECT_FALSE(error.empty());
}

TEST(ResourceForkTest, RefusesWhatItCannotWrite)
{
    struct Case {
        const char *what;
        std::function<void(rsrc::ResourceFile &)> make;
    };
    // Duplicate type and id, a 256-character name (one more than a length byte holds), and 6000
    // references of 12 bytes, which make 72000 bytes, more than the map's 16-bit offsets reach.
    const Case cases[] = {
        {"duplicate", [](rsrc::ResourceFile &f) { f.resources = {Res("TEXT", 1, "a"), Res("TEXT", 1, "b")}; }},
        {"long name",
         [](rsrc::ResourceFile &f) {
             f.resources = {Res("TEXT", 1, "a")};
             f.resources[0].name = std::string(256, 'n');
             f.resources[0].hasName = true;
         }},
        {"map too large",
         [](rsrc::ResourceFile &f) {
             for (int i = 0; i < 6000; ++i) f.resources.push_back(Res("TEXT", int16_t(i), ""));
         }},
    };
    for (const Case &c : cases) {
        rsrc::ResourceFile file;
        c.make(file);
        std::string error;
        EXPECT_TRUE(rsrc::SerializeResourceFork(file, &error).empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(ResourceForkTest, DamagedForksFailWithTheRightStatus)
{
    const HandMadeFork good;
    // In HandMadeFork the map is at 16, the type list at 44 and the first reference at 44 + 18 =
    // 62.
    const uint32_t map = HandMadeFork::kMapOffset;
    const uint32_t typeList = map + 28;
    const uint32_t refs = typeList + 2 + 16;  // first reference entry
    auto put16 = [](std::vector<uint8_t> &b, size_t at, uint16_t v) {
        b[at] = uint8_t(v >> 8);
        b[at + 1] = uint8_t(v);
    };
    auto put32 = [&](std::vector<uint8_t> &b, size_t at, uint32_t v) {
        put16(b, at, uint16_t(v >> 16));
        put16(b, at + 2, uint16_t(v));
    };
    // In "types sharing references", typeList + 2 + 8 + 6 is the STR entry's reference offset, set
    // to 18, which is TEXT's own.
    struct Case {
        const char *what;
        ParseStatus expected;
        std::function<void(std::vector<uint8_t> &)> damage;
    };
    // Header fields sit at 0 (data offset), 4 (map offset), 8 (data length) and 12 (map length);
    // map + 24 and map + 26 are the type and name list offsets. Fields that point past the buffer
    // give truncated. Fields that overlap or leave their area give corrupt: a map offset of 4
    // inside the header, a map length of 20 under the 28-byte map header, or data starting at map
    // + 8.
    const Case cases[] = {
        {"shorter than the header", ParseStatus::truncated, [](auto &b) { b.resize(9); }},
        {"cut inside the data", ParseStatus::truncated, [](auto &b) { b.pop_back(); }},
        {"map past the end", ParseStatus::truncated, [&](auto &b) { put32(b, 4, 0xFFFFFF00); }},
        {"data length past the end", ParseStatus::truncated, [&](auto &b) { put32(b, 8, 0xFFFFFFF0); }},
        {"map over the header", ParseStatus::corrupt, [&](auto &b) { put32(b, 4, 4); }},
        {"map too short", ParseStatus::corrupt, [&](auto &b) { put32(b, 12, 20); }},
        {"data over the map", ParseStatus::corrupt, [&](auto &b) { put32(b, 0, map + 8); }},
        {"type list past the map", ParseStatus::corrupt, [&](auto &b) { put16(b, map + 24, 0xFFF0); }},
        {"name list past the map", ParseStatus::corrupt, [&](auto &b) { put16(b, map + 26, 0xFFF0); }},
        {"too many types", ParseStatus::corrupt, [&](auto &b) { put16(b, typeList, 0x0FFF); }},
        {"too many references", ParseStatus::corrupt, [&](auto &b) { put16(b, typeList + 2 + 4, 0xFFFE); }},
        {"reference list past the map", ParseStatus::corrupt, [&](auto &b) { put16(b, typeList + 2 + 6, 0xFFF0); }},
        {"types sharing references", ParseStatus::corrupt,
         [&](auto &b) { put16(b, typeList + 2 + 8 + 6, 2 + 16); }},
        {"name past the map", ParseStatus::corrupt, [&](auto &b) { put16(b, refs + 12 + 2, 0x7000); }},
        {"name running past the map", ParseStatus::corrupt, [&](auto &b) { b[map + good.mapLength - 9] = 200; }},
        {"data offset past the area", ParseStatus::corrupt, [&](auto &b) { b[refs + 7] = 0xF0; }},
        {"data length past the area", ParseStatus::corrupt,
         [&](auto &b) { put32(b, good.dataOffset, 0x7FFFFFFF); }},
        {"resources sharing data", ParseStatus::corrupt, [&](auto &b) { b[refs + 12 + 7] = 0; }},
        {"duplicate id", ParseStatus::corrupt, [&](auto &b) { put16(b, refs + 12, 2); }},
    };
    // refs + 12 is the second reference (TEXT 1). Its +2 is the name offset, and its +7 is the low
    // data-offset byte, which set to 0 shares TEXT 2's data. Setting its id to 2 duplicates TEXT
    // 2. map + mapLength - 9 = 16 + 82 + 6 is the length byte of "Greeting".
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good.bytes;
        c.damage(bytes);
        rsrc::ResourceFile file;
        // Pre-filled so the check below shows that a failed parse clears resources instead of
        // leaving old ones.
        file.resources.push_back(Res("JUNK", 1, "left over"));
        std::string error;
        EXPECT_EQ(rsrc::ParseResourceFork(bytes.data(), bytes.size(), file, &error), c.expected)
            << c.what << ": " << error;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(file.resources.empty()) << c.what;
    }
}

TEST(ResourceForkTest, NoPrefixOrByteDamageReadsOutOfBounds)
{
    // Every prefix is cut short or damaged; under the sanitizers any read past
    // the buffer fails the test.
    rsrc::ResourceFile source;
    source.resources = {Res("TEXT", 1, "alpha", "a"), Res("TEXT", 2, "beta"), Res("PICT", 128, "gamma", "g")};
    const std::vector<uint8_t> good = rsrc::SerializeResourceFork(source);
    // Every strict prefix, from one byte up to one short of the whole, must fail.
    for (size_t n = 1; n < good.size(); ++n) {
        std::vector<uint8_t> prefix(good.begin(), good.begin() + long(n));  // own allocation: exact bounds
        rsrc::ResourceFile file;
        EXPECT_NE(rsrc::ParseResourceFork(prefix.data(), prefix.size(), file), ParseStatus::ok) << n;
    }
    // Random single and double byte changes in the map: whatever parses must
    // write back and parse again.
    std::mt19937 random(1234);
    // The big-endian map offset from header bytes 4 to 7; the writer places the map after the
    // data, so changes land only in the map.
    const size_t mapStart = (size_t(good[4]) << 24) | (size_t(good[5]) << 16) | (size_t(good[6]) << 8) | good[7];
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 1 + round % 2; ++k) {
            const size_t at = mapStart + random() % (bytes.size() - mapStart);
            bytes[at] = uint8_t(random());
        }
        rsrc::ResourceFile file;
        if (rsrc::ParseResourceFork(bytes.data(), bytes.size(), file) != ParseStatus::ok) continue;
        const std::vector<uint8_t> again = rsrc::SerializeResourceFork(file);
        rsrc::ResourceFile reread;
        // Anything that parsed must serialize to bytes that parse again with the same resource
        // count.
        ASSERT_EQ(rsrc::ParseResourceFork(again.data(), again.size(), reread), ParseStatus::ok) << round;
        ASSERT_EQ(reread.resources.size(), file.resources.size()) << round;
    }
}
