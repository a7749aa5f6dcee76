// The lens programs: where their elements land (through the draw hook),
// what every lens does to an image at the ends of the brightness range,
// the preview path against the whole render, abort and progress, and the
// sizes that used to read or write out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FlareTestSupport.h"
#include "ridedu/os/OSUtils.h"

using namespace flare;
using namespace flaretest;

namespace {

struct Recorder {
    std::vector<DrawEvent> events;
    static void Hook(void *context, const DrawEvent &e) { static_cast<Recorder *>(context)->events.push_back(e); }
    const DrawEvent *Find(int16_t step, DrawEvent::Kind kind, size_t nth = 0) const
    {
        for (const DrawEvent &e : events)
            if (e.step == step && e.kind == kind && nth-- == 0) return &e;
        return nullptr;
    }
};

// The lens drawn on a black W x H image with the hook recording.
Recorder Record(int16_t lens, int32_t W, int32_t H, float b)
{
    Recorder rec;
    Globals t;
    t.g.hook = &Recorder::Hook;
    t.g.hookContext = &rec;
    Image img(W, H, 3);
    FlareRender f = img.Render(lens, b);
    EXPECT_EQ(RenderLens(t.g, f, FinalTableSize(W, b)), 0);
    return rec;
}

TEST(FlareGeometry, ZoomLensElements)
{
    const Recorder r = Record(0, 1000, 800, 1.0f);
    const DrawEvent *hot = r.Find(5, DrawEvent::circle);
    ASSERT_NE(hot, nullptr);
    EXPECT_FLOAT_EQ(hot->x, 400.0f);
    EXPECT_FLOAT_EQ(hot->y, 320.0f);
    EXPECT_FLOAT_EQ(hot->radius, 500.0f);
    const DrawEvent *far = r.Find(28, DrawEvent::circle);
    ASSERT_NE(far, nullptr);
    EXPECT_FLOAT_EQ(far->x, 600.0f);
    EXPECT_FLOAT_EQ(far->y, 480.0f);
    EXPECT_FLOAT_EQ(far->radius, 103.0f);
    // Step 7 draws at k = -1.5: 500 - 1.5 * 100, 400 - 1.5 * 80.
    const DrawEvent *halo = r.Find(7, DrawEvent::circle);
    ASSERT_NE(halo, nullptr);
    EXPECT_FLOAT_EQ(halo->x, 350.0f);
    EXPECT_FLOAT_EQ(halo->y, 280.0f);
    EXPECT_FLOAT_EQ(halo->radius, 350.0f);
    // 28 fills; circles only where the table draws.
    EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(), [](auto &e) { return e.kind == DrawEvent::fill; }), 28);
    EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(), [](auto &e) { return e.kind == DrawEvent::circle; }), 16);
}

TEST(FlareGeometry, IntegerRadiiTruncate)
{
    const Recorder r = Record(0, 999, 800, 1.0f);
    const DrawEvent *ring = r.Find(3, DrawEvent::fill);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->profile, kRing);
    EXPECT_FLOAT_EQ(ring->radius, 89.0f);
    EXPECT_EQ(ring->width, 23);
    EXPECT_EQ(ring->red, 80);
    EXPECT_EQ(ring->green, 15);
    EXPECT_EQ(ring->blue, 4);
    // Colours truncate: 100b + 100 at b = 1.37 is 237; 80b^2 is 150.
    const Recorder s = Record(0, 999, 800, 1.37f);
    EXPECT_EQ(s.Find(4, DrawEvent::fill)->red, 237);
    EXPECT_EQ(s.Find(3, DrawEvent::fill)->red, 150);
}

TEST(FlareGeometry, OtherLensesSpecialDraws)
{
    // Lens 3: the ring of step 8 at F with radius W div 6; step 15 dithered
    // at F; step 40 at k = +0.55 and -2.5 with radius 0.015 W.
    const Recorder r = Record(3, 1000, 800, 1.0f);
    const DrawEvent *ring = r.Find(8, DrawEvent::circle);
    ASSERT_NE(ring, nullptr);
    EXPECT_FLOAT_EQ(ring->radius, 166.0f);
    EXPECT_FLOAT_EQ(ring->x, 400.0f);
    ASSERT_NE(r.Find(15, DrawEvent::ditherCircle), nullptr);
    EXPECT_FLOAT_EQ(r.Find(15, DrawEvent::ditherCircle)->radius, 650.0f);
    EXPECT_FLOAT_EQ(r.Find(40, DrawEvent::circle, 0)->radius, 15.0f);
    EXPECT_FLOAT_EQ(r.Find(40, DrawEvent::circle, 1)->x, 500.0f - 2.5f * 100.0f);
    EXPECT_EQ(r.Find(40, DrawEvent::fill)->radius, 2.5f);
    // Lens 1 centres on (W/2, H/2) exactly: at W = 999, k = -0.25 lies at
    // 499.5 - 0.25 * 99.9.
    const Recorder p = Record(1, 999, 801, 1.0f);
    const DrawEvent *disc = p.Find(5, DrawEvent::circle);
    ASSERT_NE(disc, nullptr);
    EXPECT_NEAR(disc->x, 499.5 - 0.25 * (499.5 - 0.4 * 999), 1e-3);
    EXPECT_NEAR(disc->y, 400.5 - 0.25 * (400.5 - 0.4 * 801), 1e-3);
    EXPECT_EQ(std::count_if(p.events.begin(), p.events.end(), [](auto &e) { return e.kind == DrawEvent::circle; }), 5);
    // Lens 2: 18 steps, the last drawing four soft discs.
    const Recorder n = Record(2, 1000, 800, 1.0f);
    EXPECT_NE(n.Find(18, DrawEvent::circle, 3), nullptr);
    EXPECT_EQ(n.Find(18, DrawEvent::fill)->width, 50);
}

// Every lens at the ends and the middle of the brightness range.
TEST(FlareLenses, OnlyBrightenAndKeepWhite)
{
    for (int16_t lens = 0; lens < 4; ++lens)
        for (float b : {0.1f, 1.0f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << "lens " << lens << " b " << b);
            Image img(150, 100, 3);
            const std::vector<uint8_t> before = img.bytes;
            Globals t;
            SetRandSeed(99);
            FlareRender f = img.Render(lens, b, 0.3f, 0.6f);
            ASSERT_EQ(RenderLens(t.g, f, FinalTableSize(150, b)), 0);
            size_t changed = 0;
            for (size_t i = 0; i < before.size(); ++i) {
                ASSERT_GE(img.bytes[i], before[i]) << "byte " << i;
                changed += img.bytes[i] != before[i];
            }
            EXPECT_GT(changed, 100u);
            Image white(150, 100, 3);
            std::fill(white.bytes.begin(), white.bytes.end(), 255);
            FlareRender w = white.Render(lens, b, 0.3f, 0.6f);
            ASSERT_EQ(RenderLens(t.g, w, FinalTableSize(150, b)), 0);
            EXPECT_TRUE(std::all_of(white.bytes.begin(), white.bytes.end(), [](uint8_t v) { return v == 255; }));
        }
}

// An image that fits the preview: the preview's tables (30 W entries) and
// the whole render's give the same bytes at the same random seed.
TEST(FlareLenses, PreviewPathMatchesTheWholeRender)
{
    for (int16_t lens = 0; lens < 4; ++lens)
        for (float b : {0.1f, 1.0f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << "lens " << lens << " b " << b);
            Image whole(120, 90, 3), preview(120, 90, 3);
            Globals t;
            SetRandSeed(31337);
            FlareRender f = whole.Render(lens, b, 0.7f, 0.2f);
            ASSERT_EQ(RenderLens(t.g, f, FinalTableSize(120, b)), 0);
            t.g.inDialog = true;
            SetRandSeed(31337);
            FlareRender p = preview.Render(lens, b, 0.7f, 0.2f);
            ASSERT_EQ(RenderLens(t.g, p, PreviewTableSize(120)), 0);
            EXPECT_EQ(whole.bytes, preview.bytes);
        }
}

TEST(FlareLenses, TableSizeRule)
{
    EXPECT_EQ(FinalTableSize(1000, 1.0f), 16000);
    EXPECT_EQ(FinalTableSize(1000, 0.1f), 16000);
    EXPECT_EQ(FinalTableSize(1, 1.05f), 10);
    EXPECT_EQ(FinalTableSize(1000, 1.5f), 15000);
    EXPECT_EQ(FinalTableSize(30000, 3.0f), 900000);
    EXPECT_EQ(PreviewTableSize(200), 6000);
}

// Abort stops the program and leaves resultCode 1; in the dialog neither
// abort nor progress is consulted.
int gAbortPolls, gProgressCalls, gAbortAfter;
Boolean AbortAfter() { return ++gAbortPolls > gAbortAfter; }
void CountProgress(int32_t done, int32_t total)
{
    ++gProgressCalls;
    EXPECT_LE(done, total);
}

TEST(FlareLenses, AbortAndProgress)
{
    for (int16_t lens = 0; lens < 4; ++lens) {
        SCOPED_TRACE(testing::Message() << "lens " << lens);
        for (int after : {0, 3, 50}) {
            gAbortPolls = gProgressCalls = 0;
            gAbortAfter = after;
            Globals t;
            t.g.abortProc = &AbortAfter;
            t.g.progressProc = &CountProgress;
            Image img(64, 48, 3);
            FlareRender f = img.Render(lens);
            ASSERT_EQ(RenderLens(t.g, f, FinalTableSize(64, 1.0f)), 0);
            EXPECT_EQ(t.g.resultCode, 1) << after;
            EXPECT_EQ(gAbortPolls, after + 1) << "stops at the first abort";
        }
        gAbortPolls = gProgressCalls = 0;
        gAbortAfter = 0;
        Globals t;
        t.g.abortProc = &AbortAfter;
        t.g.progressProc = &CountProgress;
        t.g.inDialog = true;
        Image img(64, 48, 3);
        FlareRender f = img.Render(lens);
        ASSERT_EQ(RenderLens(t.g, f, PreviewTableSize(64)), 0);
        EXPECT_EQ(t.g.resultCode, 0);
        EXPECT_EQ(gAbortPolls + gProgressCalls, 0);
    }
    // Without abort, progress is reported and ends at its total (lens 1
    // reports none).
    gAbortPolls = gProgressCalls = 0;
    gAbortAfter = 1 << 30;
    Globals t;
    t.g.abortProc = &AbortAfter;
    t.g.progressProc = &CountProgress;
    Image img(64, 48, 3);
    FlareRender f = img.Render(0);
    RenderLens(t.g, f, FinalTableSize(64, 1.0f));
    EXPECT_EQ(gProgressCalls, 190 + 16);
}

// One pixel wide at brightness 105: tables of 10 entries, radii far past
// them. Every lens, under the sanitizers.
TEST(FlareMends, OnePixelWide)
{
    for (int16_t lens = 0; lens < 4; ++lens)
        for (int32_t h : {1, 7}) {
            Image img(1, h, 3);
            Globals t;
            FlareRender f = img.Render(lens, 1.05f);
            EXPECT_EQ(FinalTableSize(1, 1.05f), 10);
            EXPECT_EQ(RenderLens(t.g, f, FinalTableSize(1, 1.05f)), 0);
        }
}

// Lens 3 on a layer with transparency: four bytes a pixel. The fourth
// byte stays; the colour bytes are those of a three-byte render.
TEST(FlareMends, FourPlaneLayerKeepsTransparency)
{
    for (float b : {1.0f, 3.0f}) {
        Image four(90, 70, 4), three(90, 70, 3);
        for (int32_t y = 0; y < 70; ++y)
            for (int32_t x = 0; x < 90; ++x)
                for (int k = 0; k < 3; ++k) three.At(x, y)[k] = four.At(x, y)[k];
        const std::vector<uint8_t> before = four.bytes;
        Globals t;
        SetRandSeed(5);
        FlareRender f4 = four.Render(3, b);
        ASSERT_EQ(RenderLens(t.g, f4, FinalTableSize(90, b)), 0);
        SetRandSeed(5);
        FlareRender f3 = three.Render(3, b);
        ASSERT_EQ(RenderLens(t.g, f3, FinalTableSize(90, b)), 0);
        for (int32_t y = 0; y < 70; ++y)
            for (int32_t x = 0; x < 90; ++x) {
                const size_t i = (size_t(y) * 90 + x) * 4;
                ASSERT_EQ(four.bytes[i + 3], before[i + 3]) << x << "," << y;
                for (int k = 0; k < 3; ++k) ASSERT_EQ(four.At(x, y)[k], three.At(x, y)[k]) << x << "," << y;
            }
    }
}

}  // namespace
