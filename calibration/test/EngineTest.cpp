// The engine without a display: ramps against an independent model, the
// settings file byte for byte, the per-display file name, and the system
// settings read by another program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ColorAdjust.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Starts from whatever SetDefaultAdjustments writes into an uninitialised record.
Adjustments Defaults()
{
    Adjustments a;
    SetDefaultAdjustments(&a);
    return a;
}

// The ramps of the Python model for the same settings.
std::vector<unsigned char> ModelRamps(const Adjustments &a, double base)
{
    // Runs the Python script named by RAMPS_MODEL with the base gamma followed by eleven values in
    // a fixed order: target, offset, black, white and balance triples. The script's 768 bytes of
    // output are read as the red, green and blue ramps.
    std::string command = std::string("/usr/bin/python3 ") + RAMPS_MODEL + " " + std::to_string(base);
    for (int v : {a.gammaTarget, a.gammaOffset, a.blackPoint[0], a.blackPoint[1], a.blackPoint[2], a.whitePoint[0],
                  a.whitePoint[1], a.whitePoint[2], a.colorBalance[0], a.colorBalance[1], a.colorBalance[2]})
        command += " " + std::to_string(v);
    std::vector<unsigned char> out(768);
    FILE *p = popen(command.c_str(), "r");
    // An empty result when the script cannot start or writes fewer than 768 bytes, which the test
    // reports as the model not running.
    if (p == nullptr) return {};
    const size_t n = fread(out.data(), 1, out.size(), p);
    pclose(p);
    if (n != out.size()) return {};
    return out;
}

std::vector<unsigned char> Ramps(const Adjustments &a, double base = 1.0)
{
    std::vector<unsigned char> out(768);
    // Same layout as the model output: red at 0, green at 256, blue at 512.
    MakeRamps(&a, base, out.data(), out.data() + 256, out.data() + 512);
    return out;
}

TEST(CalibrationRamps, DefaultsGiveTheGammaOf1Point8)
{
    const std::vector<unsigned char> r = Ramps(Defaults());
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(r[c * 256 + 0], 0);
        EXPECT_EQ(r[c * 256 + 128], 174);
        EXPECT_EQ(r[c * 256 + 255], 255);
    }
}

TEST(CalibrationRamps, EqualTheModelForEverySetting)
{
    struct Case {
        const char *name;
        void (*change)(Adjustments &);
        // Cases that omit the base take 1.0 from this default member initialiser.
        double base = 1.0;
    } cases[] = {
        {"defaults", [](Adjustments &) {}},
        {"red balance -100", [](Adjustments &a) { a.colorBalance[0] = -100; }},
        {"green balance 100, blue -37", [](Adjustments &a) { a.colorBalance[1] = 100, a.colorBalance[2] = -37; }},
        {"black 30, white 200", [](Adjustments &a) { a.blackPoint[1] = 30, a.whitePoint[1] = 200; }},
        {"gamma 1.0", [](Adjustments &a) { a.gammaTarget = 100; }},
        {"gamma 1.4", [](Adjustments &a) { a.gammaTarget = 140; }},
        {"gamma 2.2", [](Adjustments &a) { a.gammaTarget = 220; }},
        {"trim -100", [](Adjustments &a) { a.gammaOffset = -100; }},
        {"trim 55", [](Adjustments &a) { a.gammaOffset = 55; }},
        {"base 2.2", [](Adjustments &) {}, 2.2},
        // What a file may hold: a negative exponent, a zero divisor, levels
        // beyond both ends.
        {"gamma target -100", [](Adjustments &a) { a.gammaTarget = -100; }},
        {"gamma target 0", [](Adjustments &a) { a.gammaTarget = 0; }},
        {"trim -300", [](Adjustments &a) { a.gammaOffset = -300; }},
        {"trim -200", [](Adjustments &a) { a.gammaOffset = -200; }},
        {"balance -300 and 32767", [](Adjustments &a) { a.colorBalance[0] = -300, a.colorBalance[2] = 32767; }},
        {"black -100", [](Adjustments &a) { a.blackPoint[0] = -100; }},
        {"black 300, white -50", [](Adjustments &a) { a.blackPoint[1] = 300, a.whitePoint[2] = -50; }},
        {"white 400 and -32768", [](Adjustments &a) { a.whitePoint[0] = 400, a.whitePoint[1] = -32768; }},
        {"base 0 over a zero divisor", [](Adjustments &a) { a.gammaTarget = 0; }, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Adjustments a = Defaults();
        c.change(a);
        const std::vector<unsigned char> model = ModelRamps(a, c.base);
        ASSERT_EQ(model.size(), 768u) << "the model did not run";
        EXPECT_EQ(Ramps(a, c.base), model);
    }
}

TEST(CalibrationRamps, ANegativeExponentAndALowBlackPointStayInRange)
{
    // Hand-worked: a negative exponent sends every level above 255 (level
    // 0 to infinity); a black point of -100 takes 0 to 0, not 156.
    Adjustments a = Defaults();
    a.gammaTarget = -100;
    // Two separate checks, each starting again from the defaults.
    std::vector<unsigned char> r = Ramps(a);
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[100], 255);
    a = Defaults();
    a.blackPoint[0] = -100;
    r = Ramps(a);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[255], 255);
    // The default curve gives 174 at 128; spread over the 355 levels from -100 to 255 that is
    // 174*355/255 = 242 in integer arithmetic, less 100 gives 142.
    EXPECT_EQ(r[128], 174 * 355 / 255 - 100);
}

// ---- The settings file ----

std::string Bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A settings file made by hand: gammaTarget 220, gammaOffset -5, black
// 1 2 3, white 60 250 255, balance -100 0 100.
const std::string kHandMade("\x49\x4C\x41\x43"
                            "\xDC\x00"
                            "\xFB\xFF"
                            "\x01\x00\x02\x00\x03\x00"
                            "\x3C\x00\xFA\x00\xFF\x00"
                            "\x9C\xFF\x00\x00\x64\x00",
                            26);

// Fields in order: white point, black point, colour balance, gamma target, gamma offset, the same
// values the comment on kHandMade lists.
Adjustments HandMade()
{
    Adjustments a{{60, 250, 255}, {1, 2, 3}, {-100, 0, 100}, 220, -5};
    return a;
}

// Compares the records byte for byte, so every field must match exactly.
bool Equal(const Adjustments &a, const Adjustments &b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST(CalibrationFile, WritesTheHandMadeBytes)
{
    TempDir dir;
    // TempDir removes the folder and its files when the test ends.
    const std::string path = dir.file("a.lgc");
    Adjustments a = HandMade();
    ASSERT_TRUE(TryFile(path.c_str(), true, &a));
    // The red white point of 60 is written as it is.
    EXPECT_EQ(Bytes(path), kHandMade);
}

TEST(CalibrationFile, ReadsWhatTheBytesHold)
{
    TempDir dir;
    const std::string path = dir.file("a.lgc");
    struct Case {
        const char *name;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"26 bytes", kHandMade, true},
        {"26 bytes and junk after them", kHandMade + "junk after the record", true},
        {"25 bytes", kHandMade.substr(0, 25), false},
        {"the magic alone", kHandMade.substr(0, 4), false},
        {"empty", "", false},
        {"the magic high byte first", "\x43\x41\x4C\x49" + kHandMade.substr(4), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Put(path, c.bytes);
        Adjustments a = Defaults();
        EXPECT_EQ(TryFile(path.c_str(), false, &a), c.ok);
        if (c.ok) {
            EXPECT_TRUE(Equal(a, HandMade()));
        }
    }
    // A missing file fails even with no record to fill.
    EXPECT_FALSE(TryFile(dir.file("missing.lgc").c_str(), false, nullptr));
}

TEST(CalibrationFile, AShortReadKeepsTheFieldsItRead)
{
    // The library's documented behaviour: what came before the end stays.
    TempDir dir;
    const std::string path = dir.file("short.lgc");
    // 14 bytes stop partway through the fields. The ones read before the end keep their file
    // values, and the red white point keeps its default of 255.
    Put(path, kHandMade.substr(0, 14));
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    Adjustments a = Defaults();
    EXPECT_FALSE(ReadAdjustments(f, &a));
    fclose(f);
    EXPECT_EQ(a.gammaTarget, 220);
    EXPECT_EQ(a.gammaOffset, -5);
    EXPECT_EQ(a.blackPoint[2], 3);
    EXPECT_EQ(a.whitePoint[0], 255);
}

TEST(CalibrationFile, EveryValueComesBack)
{
    TempDir dir;
    const std::string path = dir.file("round.lgc");
    // Both ends of the short range, plus -1 and 0, must come back unchanged through a write and a
    // read.
    for (short v : {short(-32768), short(-1), short(0), short(60), short(99), short(255), short(32767)}) {
        SCOPED_TRACE(v);
        Adjustments a{{v, v, v}, {v, v, v}, {v, v, v}, v, v}, b{};
        ASSERT_TRUE(TryFile(path.c_str(), true, &a));
        ASSERT_TRUE(TryFile(path.c_str(), false, &b));
        EXPECT_TRUE(Equal(a, b));
    }
}

// Writes are limited to `bytes` for the life of the object (a full disk).
class FileSizeLimit {
public:
    // Saves the current limit and the SIGXFSZ handler, then ignores the signal, so a write past
    // the limit fails with an error instead of ending the process. Only the soft limit is lowered;
    // the hard limit stays as it was.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Restores the limit before the handler, so the signal is still ignored while the old
        // limit comes back.
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

TEST(CalibrationFile, AFailedWriteLeavesTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("keep.lgc");
    Put(path, kHandMade);
    Adjustments a = Defaults();
    {
        // Ten bytes is less than the 26-byte record, so the write cannot complete; the limit ends
        // at the closing brace, before the file is checked.
        FileSizeLimit limit(10);
        EXPECT_FALSE(TryFile(path.c_str(), true, &a));
    }
    EXPECT_EQ(Bytes(path), kHandMade);
    // Nothing is left beside it.
    int entries = 0;
    // Counts the folder's entries: only keep.lgc may be there, with no partly written file beside
    // it.
    for (const auto &entry : std::filesystem::directory_iterator(dir.path)) ++entries, (void)entry;
    EXPECT_EQ(entries, 1);
}

TEST(CalibrationFile, AReplacedFileKeepsItsModeAndLink)
{
    TempDir dir;
    const std::string target = dir.file("real.lgc"), link = dir.file("link.lgc");
    Put(target, "old");
    chmod(target.c_str(), 0604);
    ASSERT_EQ(symlink("real.lgc", link.c_str()), 0);
    Adjustments a = HandMade();
    // Writing through the link must change the file it points to while the link remains a link and
    // the target keeps mode 0604.
    ASSERT_TRUE(TryFile(link.c_str(), true, &a));
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(Bytes(target), kHandMade);
    // A folder in the way is not replaced.
    std::filesystem::create_directory(dir.file("folder.lgc"));
    // A directory at the path makes the write fail and is left in place.
    EXPECT_FALSE(TryFile(dir.file("folder.lgc").c_str(), true, &a));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.lgc")));
}

// ---- The system settings file's name ----

TEST(CalibrationNames, OnePerDisplayAndScreen)
{
    struct Case {
        const char *display;
        int screen;
        const char *host;
        const char *name;
    } cases[] = {
        {"host:0.0", 0, "iris", ".iris:0.0.lgc"},
        {":0", 0, "iris", ".iris:0.0.lgc"},
        {":1", 0, "iris", ".iris:1.0.lgc"},
        {":10.1", 1, "iris", ".iris:10.1.lgc"},
        {":12", 0, "iris", ".iris:12.0.lgc"},
        {"[::1]:3.0", 0, "iris", ".iris:3.0.lgc"},
        {"unix", 0, "iris", ".localhost:0.0.lgc"},
        {"host:", 0, "iris", ".localhost:0.0.lgc"},
        {":x", 0, "iris", ".localhost:0.0.lgc"},
        {nullptr, 0, "iris", ".localhost:0.0.lgc"},
        {":0.0", 0, nullptr, ".localhost:0.0.lgc"},
    };
    // The result uses the host passed in, not the host part of the display string. When the
    // display string has no number after the colon, or the host is null, the name falls back to
    // localhost:0.0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.display ? c.display : "(none)");
        EXPECT_EQ(SettingsFileName(c.display, c.screen, c.host), c.name);
    }
}

std::string Host()
{
    // The buffer is one byte longer than the length passed to gethostname and starts zeroed, so
    // the name always ends in a null.
    char name[65] = {};
    gethostname(name, 64);
    return name;
}

TEST(CalibrationNames, WithoutADisplayTheNameComesFromDisplay)
{
    ScopedEnv display("DISPLAY", ":10.1");
    // With no display given, the display number and screen come from DISPLAY, here 10 and 1.
    char *name = DefaultFileName(nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), "." + Host() + ":10.1.lgc");
    free(name);
    {
        ScopedEnv home("HOME", nullptr);
        // With HOME unset the directory is "/", so the joined path starts with two slashes.
        EXPECT_EQ(SystemSettingsPath(nullptr), "//." + Host() + ":10.1.lgc");
    }
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(SystemSettingsPath(nullptr), "/home/someone/." + Host() + ":10.1.lgc");
}

TEST(CalibrationNames, LoadDefaultFileWithNoServer)
{
    // No server answers at :10: the name still comes from the display's.
    TempDir dir;
    ScopedEnv display("DISPLAY", ":10.1");
    ScopedEnv home("HOME", dir.path.c_str());
    unsigned char r[256], g[256], b[256];
    // Without a settings file it returns null and leaves identity ramps, each entry equal to its
    // index.
    EXPECT_EQ(LoadDefaultFile(nullptr, 1.0, r, g, b), nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(r[i] == i && g[i] == i && b[i] == i) << i;

    // Places the hand-made record where the name for :10.1 points, so the next load finds it
    // without any server.
    Put(dir.file("." + Host() + ":10.1.lgc"), kHandMade);
    Adjustments *read = LoadDefaultFile(nullptr, 1.0, r, g, b);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(Equal(*read, HandMade()));
    const std::vector<unsigned char> want = Ramps(HandMade());
    // Red and blue must match MakeRamps for the same settings at base 1.0.
    EXPECT_EQ(std::vector<unsigned char>(r, r + 256), std::vector<unsigned char>(want.begin(), want.begin() + 256));
    EXPECT_EQ(std::vector<unsigned char>(b, b + 256), std::vector<unsigned char>(want.begin() + 512, want.end()));
    free(read);
}

}  // namespace
