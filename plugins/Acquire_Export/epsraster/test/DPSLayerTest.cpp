// The Display PostScript layer over gs: a context on a pixmap of a
// private Xvfb, its pixels, errors, answers and end; resource lookup; the
// page reader on damaged files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "DPSClient.h"
#include "DPSPages.h"
#include "testsupport/TempDir.h"

using testsupport::TempDir;
#include "testsupport/XtDrive.h"

namespace {

// Every error report in arrival order, so a test can check both how many came and what each one
// said.
struct Errors {
    std::vector<std::string> seen;
};
// Global, because Record is a plain function. SetUp clears it before each test.
Errors gErrors;
// A PostScript error is stored as "name/command", for example "undefined/nosuchthing". Every other
// code is stored as "dead".
void Record(DPSContext, DPSErrorCode code, unsigned long arg1, unsigned long)
{
    if (code == dps_err_ps) {
        auto *i = reinterpret_cast<const DPSPSErrorInfo *>(arg1);
        gErrors.seen.push_back(std::string(i->errorName) + "/" + i->offendingCommand);
    } else {
        gErrors.seen.push_back("dead");
    }
}

// Polls every 2 ms for at most 60 seconds. It returns the last status, which is PSRUNNING if the
// time ran out.
int WaitIdle(DPSContext c)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int s;
    while ((s = XDPSGetContextStatus(c)) == PSRUNNING && std::chrono::steady_clock::now() < end) usleep(2000);
    return s;
}

class DPSLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test is skipped, not failed, when either program is absent.
        if (!xtdrive::Installed("Xvfb") || !xtdrive::Installed("gs")) GTEST_SKIP() << "needs Xvfb and gs";
        server_ = std::make_unique<xtdrive::Xvfb>(24);
        ASSERT_FALSE(server_->Name().empty()) << server_->Error();
        dpy_ = XOpenDisplay(server_->Name().c_str());
        ASSERT_NE(dpy_, nullptr);
        // Errors from an earlier test must not count in this one.
        gErrors.seen.clear();
    }
    void TearDown() override
    {
        if (dpy_) XCloseDisplay(dpy_);
    }
    // A 24-bit context on a w x h pixmap, red at bit 0 as epsraster sets it.
    DPSContext Make(unsigned w, unsigned h, Pixmap &pm, GC &gc)
    {
        pm = XCreatePixmap(dpy_, DefaultRootWindow(dpy_), w, h, 24);
        gc = XCreateGC(dpy_, pm, 0, nullptr);
        XStandardColormap cube{}, gray{};
        cube.red_max = cube.green_max = cube.blue_max = 255;
        cube.red_mult = 1;
        cube.green_mult = 256;
        cube.blue_mult = 65536;
        gray.red_max = 255;
        gray.red_mult = 65793;
        // The origin sits at the pixmap's centre, (w/2, h/2), as in RenderSteps.
        return XDPSCreateContext(dpy_, pm, gc, int(w / 2), int(h / 2), 0, &gray, &cube, 0, nullptr, Record, nullptr);
    }
    unsigned long Pixel(Pixmap pm, int x, int y)
    {
        // A 1 × 1 image at (x, y), freed right after its single pixel is read.
        XImage *i = XGetImage(dpy_, pm, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long p = XGetPixel(i, 0, 0);
        XDestroyImage(i);
        return p;
    }
    std::unique_ptr<xtdrive::Xvfb> server_;
    Display *dpy_ = nullptr;
};

TEST_F(DPSLayer, DrawsThroughTheMatrixAndEnds)
{
    Pixmap pm;
    GC gc;
    DPSContext c = Make(40, 30, pm, gc);
    ASSERT_NE(c, nullptr);
    // Identity: device space from the origin (20, 15), y down.
    DPSmatrix(c);
    DPSsetmatrix(c);
    float ux = 0, uy = 0;
    // With the identity matrix, user and device points agree, so (−20, 15) comes back unchanged.
    DPSitransform(c, -20, 15, &ux, &uy);
    EXPECT_FLOAT_EQ(ux, -20);
    EXPECT_FLOAT_EQ(uy, 15);
    DPStranslate(c, ux, uy);
    DPSscale(c, 1, -1);  // user space: origin at the bottom-left, y up
    // A red 10 × 5 rectangle at the user origin and a blue one at (30, 25), which reaches the
    // top-right corner of 40 × 30.
    DPSPrintf(c, "\n1 0 0 setrgbcolor 0 0 10 5 rectfill 0 0 1 setrgbcolor 30 25 10 5 rectfill\n");
    ASSERT_EQ(WaitIdle(c), PSNEEDSINPUT);
    // Row 29 is the bottom row because device y runs downward. Red sits in the low byte.
    EXPECT_EQ(Pixel(pm, 0, 29), 0x0000FFu);   // red at the bottom-left
    EXPECT_EQ(Pixel(pm, 9, 25), 0x0000FFu);
    // x = 10 is just past the red rectangle's right edge.
    EXPECT_EQ(Pixel(pm, 10, 25), 0xFFFFFFu);
    EXPECT_EQ(Pixel(pm, 39, 0), 0xFF0000u);   // blue at the top-right
    EXPECT_EQ(Pixel(pm, 20, 15), 0xFFFFFFu);
    EXPECT_TRUE(gErrors.seen.empty());

    // An error is reported with its name and command, and the context goes on.
    DPSPrintf(c, "\nnosuchthing\n1 2 add pop\n");
    ASSERT_EQ(WaitIdle(c), PSNEEDSINPUT);
    ASSERT_EQ(gErrors.seen.size(), 1u);
    EXPECT_EQ(gErrors.seen[0], "undefined/nosuchthing");

    // Files cannot be written (-dSAFER).
    TempDir dir;
    const std::string target = dir.file("written");
    // Under -dSAFER the write must fail and produce a second error, not a file.
    DPSPrintf(c, "\n(%s) (w) file (x) writestring\n", target.c_str());
    ASSERT_EQ(WaitIdle(c), PSNEEDSINPUT);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    ASSERT_GE(gErrors.seen.size(), 2u);
    EXPECT_EQ(gErrors.seen[1], "invalidfileaccess/file");

    // quit ends gs: the context is a zombie, and destroying it reaps it.
    DPSPrintf(c, "\nquit\n");
    // After quit, the context is expected to report PSZOMBIE, not PSNEEDSINPUT.
    ASSERT_EQ(WaitIdle(c), PSZOMBIE);
    DPSDestroySpace(c->space);
    XFreeGC(dpy_, gc);
    XFreePixmap(dpy_, pm);
}

// A page wide enough that it is put in several bands (the last one short),
// as P6, P5 and P4: every pixel lands where it belongs, as red | green << 8
// | blue << 16 on the context's 24-bit cube and ramp.
TEST_F(DPSLayer, PagesArePutWholeBandByBand)
{
    // 3001 pixels wide, so the page cannot fit in one band. Odd sizes leave the last band and the
    // last P4 byte partly filled.
    const unsigned w = 3001, h = 203;
    auto rgb = [](unsigned x, unsigned y) {
        return std::array<uint8_t, 3>{uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3)};
    };
    // A set bit means black in P4.
    auto bit = [](unsigned x, unsigned y) { return (x * 5 + y * 3) % 7 < 3; };  // set = black
    struct Case {
        const char *kind;
        std::function<unsigned long(unsigned, unsigned)> expect;
    } cases[] = {
        {"P6", [&](unsigned x, unsigned y) { auto c = rgb(x, y); return static_cast<unsigned long>(c[0] | c[1] << 8 | c[2] << 16); }},
        {"P5", [&](unsigned x, unsigned y) { return rgb(x, y)[0] * 0x010101ul; }},
        {"P4", [&](unsigned x, unsigned y) { return bit(x, y) ? 0ul : 0xFFFFFFul; }},
    };
    XStandardColormap cube{}, gray{};
    cube.red_max = cube.green_max = cube.blue_max = 255;
    cube.red_mult = 1;
    cube.green_mult = 256;
    cube.blue_mult = 65536;
    gray.red_max = 255;
    gray.red_mult = 65793;
    const dpspage::Mapping mapping = dpspage::MakeMapping(&gray, &cube);
    TempDir dir;
    for (const Case &c : cases) {
        const std::string kind = c.kind;
        // P4 has no maximum value line, and the other two kinds use 255.
        std::string data = kind + "\n" + std::to_string(w) + " " + std::to_string(h) + (kind == "P4" ? "\n" : "\n255\n");
        for (unsigned y = 0; y < h; ++y) {
            if (kind == "P4") {
                std::string row((w + 7) / 8, '\0');
                for (unsigned x = 0; x < w; ++x)
                    if (bit(x, y)) row[x / 8] = char(uint8_t(row[x / 8]) | 0x80 >> (x % 8));
                data += row;
            } else {
                for (unsigned x = 0; x < w; ++x) {
                    const auto px = rgb(x, y);
                    data.append(reinterpret_cast<const char *>(px.data()), kind == "P6" ? 3 : 1);
                }
            }
        }
        const std::string path = dir.file(kind);
        std::ofstream(path, std::ios::binary) << data;
        const Pixmap pm = XCreatePixmap(dpy_, DefaultRootWindow(dpy_), w, h, 24);
        const GC gc = XCreateGC(dpy_, pm, 0, nullptr);
        std::string why;
        // The file is put at the pixmap's exact size and 24-bit depth.
        ASSERT_TRUE(dpspage::PutFile(path, dpy_, pm, gc, w, h, 24, mapping, why)) << kind << ": " << why;
        XImage *img = XGetImage(dpy_, pm, 0, 0, w, h, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        unsigned wrong = 0;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) wrong += (XGetPixel(img, int(x), int(y)) & 0xFFFFFF) != c.expect(x, y);
        EXPECT_EQ(wrong, 0u) << kind;
        XDestroyImage(img);
        // The wrong size is refused.
        EXPECT_FALSE(dpspage::PutFile(path, dpy_, pm, gc, w, h + 1, 24, mapping, why)) << kind;
        XFreeGC(dpy_, gc);
        XFreePixmap(dpy_, pm);
    }
    std::string why;
    // A file that does not exist fails with this exact reason.
    EXPECT_FALSE(dpspage::PutFile(dir.file("none"), dpy_, DefaultRootWindow(dpy_), DefaultGC(dpy_, 0), w, h, 24,
                                  mapping, why));
    EXPECT_EQ(why, "gs wrote no page");
}

// Bands go to a pixmap and come back the same, through shared memory and
// through the connection (a server on another host), the last band short.
TEST_F(DPSLayer, BandImagesPutAndGetTheSameRows)
{
    const unsigned w = 517, h = 50, band = 16;
    for (const bool shared : {true, false}) {
        const Pixmap pm = XCreatePixmap(dpy_, DefaultRootWindow(dpy_), w, h, 24);
        const GC gc = XCreateGC(dpy_, pm, 0, nullptr);
        auto value = [](unsigned x, unsigned y) { return (x * 2654435761u ^ y * 40503u) & 0xFFFFFFu; };
        // Separate images for writing and reading, so a read cannot pass by reusing the written
        // buffer.
        dpspage::BandImage put(dpy_, 24, w, band, shared), get(dpy_, 24, w, band, shared);
        ASSERT_NE(put.Image(), nullptr);
        ASSERT_NE(get.Image(), nullptr);
        // Xvfb on this host offers shared memory; asked not to, none is used.
        EXPECT_EQ(put.Shared(), shared);
        for (unsigned top = 0; top < h; top += band) {
            // 50 rows in bands of 16 leave a last band of 2 rows at top 48.
            const unsigned rows = std::min(band, h - top);
            for (unsigned y = 0; y < rows; ++y)
                for (unsigned x = 0; x < w; ++x) XPutPixel(put.Image(), int(x), int(y), value(x, top + y));
            put.Put(pm, gc, int(top), rows);
        }
        unsigned wrong = 0;
        for (unsigned top = 0; top < h; top += band) {
            const unsigned rows = std::min(band, h - top);
            ASSERT_TRUE(get.Get(pm, int(top), rows)) << shared << " " << top;
            for (unsigned y = 0; y < rows; ++y)
                for (unsigned x = 0; x < w; ++x)
                    wrong += (XGetPixel(get.Image(), int(x), int(y)) & 0xFFFFFF) != value(x, top + y);
        }
        EXPECT_EQ(wrong, 0u) << (shared ? "shared" : "connection");
        // Asking for more rows than the band holds must fail.
        EXPECT_FALSE(get.Get(pm, 0, band + 1));  // more rows than the image holds
        XFreeGC(dpy_, gc);
        XFreePixmap(dpy_, pm);
    }
}

TEST_F(DPSLayer, DestroyEndsABusyInterpreterAndRemovesItsFolder)
{
    TempDir holder;
    const std::string tmp = holder.file("t");
    mkdir(tmp.c_str(), 0700);
    // A private TMPDIR that only this context uses, so the test can tell whether the context's
    // folder is removed.
    setenv("TMPDIR", tmp.c_str(), 1);
    Pixmap pm;
    GC gc;
    DPSContext c = Make(8, 8, pm, gc);
    // Unset right after creation, so later tests are not affected.
    unsetenv("TMPDIR");
    ASSERT_NE(c, nullptr);
    // An endless loop keeps the interpreter busy, so destroying the space must stop a running
    // context.
    DPSPrintf(c, "\n{ } loop\n");
    EXPECT_EQ(XDPSGetContextStatus(c), PSRUNNING);
    DPSDestroySpace(c->space);
    // rmdir succeeds only on an empty folder, so nothing may be left inside it.
    EXPECT_EQ(rmdir(tmp.c_str()), 0) << "the page folder is left behind";
    XFreeGC(dpy_, gc);
    XFreePixmap(dpy_, pm);
}

TEST(DPSResources, Lookup)
{
    // Folder a has no PSres.upr and is searched by file name. Folder b has one, and only the names
    // it lists are found there.
    TempDir a, b;
    std::ofstream(a.file("Plain")) << "%!\n";
    std::ofstream(b.file("PSres.upr")) << "PS-Resources-1.0\nProcSet\n.\nProcSet\nListed=listed.ps\nAbs==/etc/hostname\n.\n";
    std::ofstream(b.file("listed.ps")) << "%!\n";
    std::ofstream(b.file("Unlisted")) << "%!\n";
    // Both folders joined with a colon form one search path.
    const std::string both = a.path.string() + ":" + b.path.string();
    struct Case {
        const char *name;
        std::string want;
    } cases[] = {
        {"Plain", a.file("Plain")},
        {"Listed", b.file("listed.ps")},
        {"Unlisted", ""},  // the folder has a PSres.upr that does not list it
        {"../etc/passwd", ""},
        {"a/b", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        char **names = nullptr, **files = nullptr;
        const int n = ListPSResourceFiles(nullptr, const_cast<char *>(both.c_str()), const_cast<char *>("ProcSet"),
                                          const_cast<char *>(c.name), &names, &files);
        // Only the first match is compared, as DownloadResource uses only the first.
        EXPECT_EQ(n > 0 ? std::string(files[0]) : "", c.want) << c.name;
        std::free(names);
        std::free(files);
    }
}

TEST(DPSPages, DamagedFilesAreRefused)
{
    struct Case {
        std::string data;
        bool ok;
    } cases[] = {
        {"P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06", true},
        {"P5 # c\n2 1 255\n\x10\x20", true},
        {"P4\n9 1\n\xFF\x80", true},
        {"P6\n2 1\n255\n\x01\x02", false},          // short
        {"P6\n2 1\n65535\n\x01\x02\x03\x04", false},  // 16-bit
        {"P6\n99999999999 1\n255\n", false},
        {"P6\n0 1\n255\n", false},
        {"P3\n1 1\n255\n1 2 3\n", false},
        {"P5\n2", false},
    };
    for (const Case &c : cases) {
        dpspage::Image img;
        std::string why;
        EXPECT_EQ(dpspage::ParseNetpbm(reinterpret_cast<const uint8_t *>(c.data.data()), c.data.size(), img, why),
                  c.ok)
            << c.data.substr(0, 12);
    }
    dpspage::Image img;
    std::string why;
    const std::string pbm = "P4\n9 1\n\xFF\x80";
    ASSERT_TRUE(dpspage::ParseNetpbm(reinterpret_cast<const uint8_t *>(pbm.data()), pbm.size(), img, why));
    // 0xFF then 0x80 sets all nine bits, and set bits read as sample 0, which is black.
    EXPECT_EQ(img.samples, std::vector<uint8_t>(9, 0));  // all black
}

}  // namespace
