// Wind through the host's filter driver, checked by properties of the
// streaks (a flat row has nowhere to blow, a lone bright pixel on black
// shows each method's shape), and its filtering routine driven on a
// hand-made record for the last pixel of a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "WindSettings.h"
#include "WindState.h"
#include "harness/FilterDriver.h"
#include "harness/ModuleLoader.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "testsupport/ScopedEnv.h"

using namespace lghost;

namespace {

struct Method {
    int16_t method, direction;
    const char *name;
};
constexpr Method kMethods[] = {
    {kWindMethodWind, kWindLeft, "wind left"},       {kWindMethodWind, kWindRight, "wind right"},
    {kWindMethodBlast, kWindLeft, "blast left"},     {kWindMethodBlast, kWindRight, "blast right"},
    {kWindMethodStagger, kWindLeft, "stagger left"}, {kWindMethodStagger, kWindRight, "stagger right"},
};

class WindModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override
    {
        if (settings_) DisposeHandle(settings_);
        ridedu::memory::SetMovingMode(false);
    }
    FilterRunReport Run(Document &doc, const Method &m, int32_t seed, FilterRunOptions options = {})
    {
        std::string error;
        ModuleDescription desc;
        ModuleEntryInfo entry;
        EXPECT_TRUE(FindModuleEntry("Wind", ModuleKind::filter, {LG_PLUGIN_DIR}, desc, entry, error)) << error;
        LoadedModule *module = LoadedModule::Load(desc, error);
        EXPECT_NE(module, nullptr) << error;
        if (!settings_) settings_ = NewHandle(sizeof(WindSettings));
        WindSettings &s = *reinterpret_cast<WindSettings *>(*settings_);
        WindSettingsDefaults(s);
        s.method = m.method;
        s.direction = m.direction;
        options.parameterHandle = &settings_;
        SetRandSeed(seed);
        return RunFilter(*module, entry.symbol, doc, options);
    }
    static Document Noise(int16_t mode, int w, int h, unsigned seed)
    {
        Document d = Document::Make(mode, w, h, 0);
        std::mt19937 random(seed);
        for (auto &plane : d.planes)
            for (int i = 0; i < w * h; ++i) plane[size_t(i)] = uint8_t(random());
        return d;
    }
    Handle settings_ = nullptr;
};

TEST_F(WindModuleTest, RowsOfOneColourAndOnePixelWideTargetsStayAsTheyAre)
{
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        // Each row its own colour, all three planes and an alpha channel.
        Document flat = Document::Make(kModeRGBColor, 37, 9, 1);
        for (size_t p = 0; p < flat.planes.size(); ++p)
            for (int y = 0; y < 9; ++y)
                std::fill_n(flat.planes[p].begin() + y * 37, 37, uint8_t(y * 29 + p * 53));
        const Document flatIn = flat;
        ASSERT_TRUE(Run(flat, m, 5).ok());
        EXPECT_EQ(flat.planes, flatIn.planes);

        Document thin = Noise(kModeRGBColor, 1, 23, 9);
        const Document thinIn = thin;
        ASSERT_TRUE(Run(thin, m, 5).ok());
        EXPECT_EQ(thin.planes, thinIn.planes);
    }
}

// A grey image of black rows, each with one pixel of 200 at column 25.
TEST_F(WindModuleTest, ALoneBrightPixelShowsTheMethodsShape)
{
    const int w = 51, h = 60, at = 25;
    const uint8_t bright = 200;
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        Document doc = Document::Make(kModeGrayScale, w, h, 0);
        for (int y = 0; y < h; ++y) doc.planes[0][size_t(y * w + at)] = bright;
        ASSERT_TRUE(Run(doc, m, 17).ok());
        const bool left = m.direction == kWindLeft;
        int changedRows = 0;
        for (int y = 0; y < h; ++y) {
            SCOPED_TRACE(testing::Message() << "row " << y);
            const uint8_t *row = doc.planes[0].data() + y * w;
            // Nothing reaches the side the wind blows away from.
            const int from = left ? at + 1 : 0, to = left ? w : at;
            const bool stagger = m.method == kWindMethodStagger;
            if (!stagger) {
                for (int x = from; x < to; ++x) EXPECT_EQ(row[x], 0) << "column " << x;
            }
            if (m.method == kWindMethodBlast) {
                // Hard copies in one unbroken streak beside the pixel. A blast
                // makes 10 copies here (every neighbour is darker); a later one
                // from the streak's end adds 10 more, up to the row's end. So
                // the streak is 10 or 20 long, or reaches the end.
                int copies = 0;
                for (int x = 0; x < w; ++x) {
                    EXPECT_TRUE(row[x] == 0 || row[x] == bright) << "column " << x;
                    if (x != at && row[x] == bright) ++copies;
                }
                EXPECT_TRUE(copies % 10 == 0 || copies == at) << copies << " copies";
                const int end = left ? at - copies : at + copies;
                for (int x = std::min(at, end); x <= std::max(at, end); ++x) EXPECT_EQ(row[x], bright) << "column " << x;
                changedRows += copies == 10;
            } else if (m.method == kWindMethodWind) {
                // A trail fading away from the pixel, which keeps its value.
                EXPECT_EQ(row[at], bright);
                const int step = left ? -1 : 1;
                for (int x = at; x + step >= 0 && x + step < w; x += step)
                    EXPECT_LE(row[x + step], row[x]) << "column " << x + step;
                changedRows += row[at + step] > 0;
            } else {
                // The pixels are only moved: the bright one has come towards
                // the wind, the dark ones have passed it.
                EXPECT_EQ(std::count(row, row + w, bright), 1);
                EXPECT_EQ(std::count(row, row + w, 0), w - 1);
                const int now = int(std::find(row, row + w, bright) - row);
                EXPECT_TRUE(left ? now <= at : now >= at) << "at " << now;
                changedRows += now != at;
            }
        }
        EXPECT_GT(changedRows, h / 4) << "too few streaks";
    }
}

TEST_F(WindModuleTest, TheSameSeedGivesTheSameStreaks)
{
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        const Document in = Noise(kModeRGBColor, 50, 20, 3);
        Document a = in, b = in, c = in;
        ASSERT_TRUE(Run(a, m, 42).ok());
        ASSERT_TRUE(Run(b, m, 42).ok());
        ASSERT_TRUE(Run(c, m, 43).ok());
        EXPECT_EQ(a.planes, b.planes);
        EXPECT_NE(a.planes, c.planes);
        EXPECT_NE(a.planes, in.planes);
    }
}

TEST_F(WindModuleTest, AbortBeforeAnyRowCancels)
{
    Document doc = Noise(kModeRGBColor, 20, 10, 1);
    const Document in = doc;
    FilterRunOptions o;
    o.abortRequested = [] { return true; };
    const FilterRunReport report = Run(doc, kMethods[0], 1, o);
    EXPECT_EQ(report.result, resultCancelled);
    EXPECT_EQ(doc.planes, in.planes);
}

TEST_F(WindModuleTest, ProgressCountsEveryRow)
{
    Document doc = Noise(kModeRGBColor, 20, 13, 1);
    std::vector<int32_t> done;
    FilterRunOptions o;
    o.progress = [&](int32_t d, int32_t total) {
        EXPECT_EQ(total, 13);
        done.push_back(d);
    };
    ASSERT_TRUE(Run(doc, kMethods[2], 1, o).ok());
    std::vector<int32_t> want(13);
    for (int i = 0; i < 13; ++i) want[size_t(i)] = i;
    EXPECT_EQ(done, want);
}

// Rows are split over threads, each part starting from the generator
// jumped past the rows above it: any number of threads gives the pixels of
// one, and the seed is left where w x h calls to Random leave it. The
// picture is tall enough for parts of their own (64K draws each), and a
// band of its rows is taken at once.
TEST_F(WindModuleTest, ThreadsDrawWhatOneThreadDrawsAndLeaveTheSeedOfEveryDraw)
{
    struct Picture {
        int16_t mode;
        int w, h;
    };
    const Picture pictures[] = {{kModeRGBColor, 261, 700}, {kModeGrayScale, 130, 1100}, {kModeCMYKColor, 97, 1500}};
    for (const Picture &p : pictures) {
        const Document in = Noise(p.mode, p.w, p.h, 11);
        for (const Method &m : kMethods) {
            SCOPED_TRACE(testing::Message() << m.name << ", mode " << p.mode);
            Document results[2];
            int32_t seeds[2];
            for (int t = 0; t < 2; ++t) {
                testsupport::ScopedEnv threads("PLUGHOST_THREADS", t == 0 ? "1" : "4");
                results[t] = in;
                ASSERT_TRUE(Run(results[t], m, 1234567).ok());
                seeds[t] = GetRandSeed();
            }
            EXPECT_EQ(results[0].planes, results[1].planes);
            SetRandSeed(1234567);
            for (int i = 0; i < p.w * p.h; ++i) Random();
            EXPECT_EQ(seeds[0], GetRandSeed());
            EXPECT_EQ(seeds[1], GetRandSeed());
        }
    }
}

// The wind to the left read plainly: one call to Random a draw, one pixel a
// step. The filter takes its walks eight pixels at a time where it can.
void LeftWindOneStepAtATime(std::vector<uint8_t> &pixels, int w, int h, int bytes)
{
    auto bright = [bytes](const uint8_t *p) {
        int s = 0;
        for (int b = 0; b < bytes; ++b) s += p[b];
        return s;
    };
    for (int y = 0; y < h; ++y) {
        uint8_t *row = pixels.data() + size_t(y) * size_t(w * bytes);
        for (int n = 0; n < w; ++n) {
            int j = uint16_t(Random()) % w;
            if (j == 0 || j >= w - 1) continue;
            for (int c = bright(row + (j + 1) * bytes); j >= 1; --j) {
                const int s = bright(row + j * bytes);
                if (s >= c) break;
                for (int b = 0; b < bytes; ++b) row[j * bytes + b] = uint8_t((row[(j + 1) * bytes + b] + row[j * bytes + b]) >> 1);
                c = (c + s) >> 1;
            }
        }
    }
}

// Widths around the eight-pixel steps (the rows' ends are taken one pixel
// at a time), rows of noise (short walks) and rows that brighten to the
// right (walks across the row), on one thread and on four.
TEST(WindFilterRectTest, TheWindToTheLeftWalksAsOneStepAtATime)
{
    struct Case {
        int w, h, bytes;
        bool ramp;
    };
    const Case cases[] = {{1, 5, 3, false},    {2, 7, 3, false},    {9, 40, 3, true},    {11, 40, 3, false},
                          {12, 40, 3, true},   {13, 60, 3, false},  {64, 90, 3, true},   {257, 600, 3, false},
                          {300, 500, 3, true}, {4099, 40, 3, true}, {200, 700, 1, true}, {150, 800, 4, false}};
    for (const Case &c : cases) {
        std::vector<uint8_t> src(size_t(c.w) * size_t(c.h) * size_t(c.bytes));
        std::mt19937 random(uint32_t(c.w * 31 + c.h));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int b = 0; b < c.bytes; ++b) {
                    const size_t at = (size_t(y) * size_t(c.w) + size_t(x)) * size_t(c.bytes) + size_t(b);
                    // A ramp: brighter to the right, with some noise.
                    src[at] = c.ramp ? uint8_t(std::min<uint32_t>(255, uint32_t(x * 255 / c.w) + random() % 24))
                                     : uint8_t(random());
                }
        std::vector<uint8_t> want = src;
        SetRandSeed(c.w + 7);
        LeftWindOneStepAtATime(want, c.w, c.h, c.bytes);
        const int32_t wantSeed = GetRandSeed();
        for (const char *threads : {"1", "4"}) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.bytes << (c.ramp ? " ramp" : " noise")
                                            << ", threads " << threads);
            testsupport::ScopedEnv env("PLUGHOST_THREADS", threads);
            std::vector<uint8_t> dst(src.size());
            FilterRecord record{};
            record.srcPixels = src.data();
            record.dstPixels = dst.data();
            record.srcRowStride = record.dstRowStride = c.w * c.bytes;
            record.srcColumnStride = record.dstColumnStride = int16_t(c.bytes);
            record.planeCount = int16_t(c.bytes);
            record.dstRect = record.srcRect = Rect{0, 0, int16_t(c.h), int16_t(c.w)};
            WindState state{};
            state.record = &record;
            state.method = kWindMethodWind;
            state.direction = kWindLeft;
            doSetup(state, c.w);
            SetRandSeed(c.w + 7);
            doFilterRect(state);
            EXPECT_EQ(dst, want);
            EXPECT_EQ(GetRandSeed(), wantSeed);
        }
    }
}

// Two rows in one buffer, as a preview delivers them: the first dark, the
// second starting bright. The wind to the left must not blow the second
// row's first pixel into the first row's last.
TEST(WindFilterRectTest, TheLastPixelOfARowIsNotBlownFromTheNextRow)
{
    for (int32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const int w = 3;
        std::vector<uint8_t> src = {0, 0, 0, 255, 0, 0};
        std::vector<uint8_t> dst(src.size(), 7);
        FilterRecord record{};
        record.srcPixels = src.data();
        record.dstPixels = dst.data();
        record.srcRowStride = record.dstRowStride = w;
        record.srcColumnStride = record.dstColumnStride = 1;
        record.planeCount = 1;
        record.dstRect = record.srcRect = Rect{0, 0, 2, int16_t(w)};
        WindState state{};
        state.record = &record;
        state.method = kWindMethodWind;
        state.direction = kWindLeft;
        doSetup(state, w);
        SetRandSeed(seed);
        doFilterRect(state);
        EXPECT_EQ(dst[w - 1], 0);
        EXPECT_EQ(dst[w], 255);
    }
}

}  // namespace
