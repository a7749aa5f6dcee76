// The settings description: what the build writes from a declaration is
// what the host reads back; damaged descriptions are refused; assignments
// by name change exactly their field or are refused with the range.
#include <gtest/gtest.h>

#include "harness/SettingsDescription.h"

namespace {

struct Sample {
    be_int16 angle;
    uint8_t unused[2];
    be_int16 shape;
    uint8_t state;
    int8_t tilt;
    be_int32 seed;
};

constexpr lgsettings::Choice kShapes[] = {{"sine", 1000}, {"triangle", 1001}, {"square", 1002}};
constexpr lgsettings::Field kSampleFields[] = {
    LG_SETTINGS_NUMBER(Sample, angle, -999, 999, 50, "degrees"),
    LG_SETTINGS_CHOICE(Sample, shape, kShapes, 1001, 0),
    LG_SETTINGS_FLAGGED(Sample, state, 0, 1, 0, lgsettings::kFieldInternal),
    LG_SETTINGS_NUMBER(Sample, tilt, -10, 10, -3, ""),
    LG_SETTINGS_FLAGGED(Sample, seed, INT32_MIN, INT32_MAX, 0, lgsettings::kFieldRandomDefault),
};
constexpr lgsettings::Declaration kSample = LG_SETTINGS_DECLARATION(Sample, kSampleFields);
static_assert(lgsettings::Valid(kSample));

// Declarations Valid refuses: overlapping fields, a field past the end, a
// default out of range, a default that is not a choice, a range wider
// than the type.
constexpr lgsettings::Field kOverlap[] = {{"a", 0, lgsettings::FieldType::int16, 0, 9, 0},
                                          {"b", 1, lgsettings::FieldType::uint8, 0, 9, 0}};
constexpr lgsettings::Field kPastEnd[] = {{"a", 1, lgsettings::FieldType::int16, 0, 9, 0}};
constexpr lgsettings::Field kDefaultOut[] = {{"a", 0, lgsettings::FieldType::int16, 0, 9, 10}};
constexpr lgsettings::Field kNotAChoice[] = {{"a", 0, lgsettings::FieldType::int16, 1000, 1002, 7, "", kShapes, 3}};
constexpr lgsettings::Field kTooWide[] = {{"a", 0, lgsettings::FieldType::uint8, 0, 256, 0}};
static_assert(!lgsettings::Valid({2, kOverlap, 2}) && !lgsettings::Valid({2, kPastEnd, 1}) &&
              !lgsettings::Valid({2, kDefaultOut, 1}) && !lgsettings::Valid({2, kNotAChoice, 1}) &&
              !lgsettings::Valid({2, kTooWide, 1}));

std::unique_ptr<lghost::SettingsDescription> Read(const std::string &text)
{
    std::string error;
    auto d = lghost::SettingsDescription::Parse(text, error);
    EXPECT_EQ(d == nullptr, !error.empty()) << error;
    return d;
}

}  // namespace

TEST(SettingsDescription, WhatTheBuildWritesReadsBack)
{
    auto d = Read(lgsettings::Describe(kSample));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->size(), sizeof(Sample));
    ASSERT_EQ(d->fields().size(), 5u);
    EXPECT_EQ(lghost::SettingsDescription::RangeText(d->fields()[0]), "-999..999 degrees");
    EXPECT_EQ(lghost::SettingsDescription::RangeText(d->fields()[1]), "sine|triangle|square");
    EXPECT_EQ(d->fields()[2].flags, lgsettings::kFieldInternal);

    // The host's defaults are the module's, bytes no field covers zero.
    Sample s;
    lgsettings::Defaults(kSample, &s, 0x01020304);
    const std::vector<uint8_t> want = {0, 50, 0, 0, 0x03, 0xE9, 0, 0xFD, 1, 2, 3, 4};
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&s), reinterpret_cast<uint8_t *>(&s) + sizeof s), want);
    EXPECT_EQ(d->defaults(0x01020304), want);

    // Clamped reads: numbers into range, a choice outside its values the default.
    s.angle = int16_t(2000);
    s.shape = int16_t(5);
    s.tilt = int8_t(-128);
    EXPECT_EQ(lgsettings::Get(kSample, &s, "angle"), 999);
    EXPECT_EQ(lgsettings::Get(kSample, &s, "shape"), 1001);
    EXPECT_EQ(lgsettings::Get(kSample, &s, "tilt"), -10);
}

TEST(SettingsDescription, DamagedDescriptionsAreRefused)
{
    const char *cases[] = {
        "",                                                       // no record line
        "field a int16 0 0 9 0 - -\n",                            // no record line
        "record 2\nrecord 2\n",                                   // two
        "record -1\n",                                            // negative size
        "record 2\nfield a int16 0 0 9\n",                        // too few words
        "record 2\nfield a float 0 0 9 0 - -\n",                  // unknown type
        "record 2\nfield a int16 x 0 9 0 - -\n",                  // not a number
        "record 2\nfield a int16 0 0 9 0 loud -\n",               // unknown flag
        "record 2\nfield a int16 1 0 9 0 - -\n",                  // past the end
        "record 4\nfield a int16 0 0 9 0 - -\nfield a int16 2 0 9 0 - -\n",  // a name twice
        "record 2\nfield a int16 0 0 9 0 - - one\n",              // a choice without its value
        "record 2\nfield a int16 0 0 9 0 - - one=1 two=2\n",      // default not a choice
        "record 2\nfield a int16 0 0 99999 0 - -\n",              // range wider than the type
    };
    for (const char *text : cases) {
        std::string error;
        EXPECT_FALSE(lghost::SettingsDescription::Parse(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SettingsDescription, AssignmentsByName)
{
    auto d = Read(lgsettings::Describe(kSample));
    ASSERT_TRUE(d);
    struct Case {
        const char *assignment;
        size_t offset;                 // of the changed bytes, when accepted
        std::vector<uint8_t> bytes;    // empty: refused
        const char *message;           // part of the refusal
    } cases[] = {
        {"angle=120", 0, {0, 120}, ""},
        {"angle=-999", 0, {0xFC, 0x19}, ""},
        {"angle=1000", 0, {}, "angle=1000 is out of range (-999 to 999)"},
        {"angle=12x", 0, {}, "'12x' is not a whole number"},
        {"angle=", 0, {}, "'' is not a whole number"},
        {"shape=square", 4, {0x03, 0xEA}, ""},
        {"shape=1002", 4, {}, "shape is one of sine|triangle|square, not '1002'"},
        {"tilt=-10", 7, {0xF6}, ""},
        {"tilt=11", 7, {}, "(-10 to 10)"},
        {"seed=-1", 8, {0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"state=1", 0, {}, "'state' is the module's own state"},
        {"angel=1", 0, {}, "no setting named 'angel' (settings: angle, shape, tilt, seed)"},
        {"angle", 0, {}, "expected NAME=VALUE"},
        {"=5", 0, {}, "expected NAME=VALUE"},
    };
    const std::vector<uint8_t> defaults = d->defaults(7);
    for (const Case &c : cases) {
        std::vector<uint8_t> record = defaults;
        std::string error;
        const bool ok = d->assign(c.assignment, record, error);
        EXPECT_EQ(ok, !c.bytes.empty()) << c.assignment << ": " << error;
        std::vector<uint8_t> want = defaults;
        if (ok) std::copy(c.bytes.begin(), c.bytes.end(), want.begin() + long(c.offset));
        else EXPECT_NE(error.find(c.message), std::string::npos) << c.assignment << ": " << error;
        EXPECT_EQ(record, want) << c.assignment;
    }
}
