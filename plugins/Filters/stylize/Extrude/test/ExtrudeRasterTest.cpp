// Extrude's polygon rasteriser against an independent model: each pixel
// square clipped against the polygon (Sutherland-Hodgman), its area by the
// shoelace formula in double, times 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ExtrudePlan.h"
#include "ExtrudeState.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

namespace {

struct P {
    double x, y;
};

// The part of a polygon on the inner side of the line x = k (or y = k).
std::vector<P> ClipAxis(const std::vector<P> &poly, bool vertical, double k, bool keepBelow)
{
    std::vector<P> out;
    auto inside = [&](const P &p) {
        const double v = vertical ? p.x : p.y;
        return keepBelow ? v <= k : v >= k;
    };
    for (size_t i = 0; i < poly.size(); ++i) {
        const P a = poly[i], b = poly[(i + 1) % poly.size()];
        const bool ia = inside(a), ib = inside(b);
        if (ia) out.push_back(a);
        if (ia != ib) {
            const double t = vertical ? (k - a.x) / (b.x - a.x) : (k - a.y) / (b.y - a.y);
            out.push_back(P{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
    }
    return out;
}

double Area(const std::vector<P> &poly)
{
    double twice = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const P a = poly[i], b = poly[(i + 1) % poly.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

double Coverage(const std::vector<P> &poly, int x, int y)
{
    std::vector<P> c = ClipAxis(poly, true, x, false);
    c = ClipAxis(c, true, x + 1, true);
    c = ClipAxis(c, false, y, false);
    c = ClipAxis(c, false, y + 1, true);
    return c.size() < 3 ? 0 : Area(c);
}

struct Case {
    const char *name;
    std::vector<Point> vertices;  // (v, h), box coordinates
};

// A polygon in box coordinates drawn alone into a box of w x h pixels:
// the box's pixels (each pixel's opacity is its coverage).
std::vector<uint8_t> Rasterise(const std::vector<Point> &vertices, int w, int h)
{
    ExtrudeState s{};
    std::vector<uint8_t> buffer(size_t(BlockBufferBytes(w, h)), 0);
    s.boxWidth = s.maxBoxWidth = w;
    s.boxHeight = s.maxBoxHeight = h;
    AttachBlockBuffer(s, buffer.data());
    clearSolidArea(s);

    GrafPtr before = qd.thePort;
    SetPort(ridedu::qd::HostPort());
    PolyHandle poly = OpenPoly();
    EXPECT_NE(poly, nullptr);
    MoveTo(vertices[0].h, vertices[0].v);
    for (size_t i = 1; i < vertices.size(); ++i) LineTo(vertices[i].h, vertices[i].v);
    ClosePoly();
    const uint8_t face[4] = {255, 255, 255, 255};
    EXPECT_TRUE(drawPoly(s, poly, face));
    KillPoly(poly);
    SetPort(before);
    if (s.edgePoints) DisposePtr(reinterpret_cast<Ptr>(s.edgePoints));
    return buffer;
}

// The largest difference between the rasteriser's coverage and the
// model's, over a box of w x h pixels.
int MaxError(const Case &c, int w, int h, std::string &where)
{
    const std::vector<uint8_t> buffer = Rasterise(c.vertices, w, h);
    std::vector<P> model;
    for (const Point &p : c.vertices) model.push_back(P{double(p.h), double(p.v)});
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int want = int(std::lround(255 * Coverage(model, x, y)));
            const int got = buffer[(size_t(y) * size_t(w) + size_t(x)) * kBoxPixelBytes + kBoxAlpha];
            // The merge leaves the coverage clear for the next polygon.
            EXPECT_EQ(buffer[(size_t(y) * size_t(w) + size_t(x)) * kBoxPixelBytes + kBoxCoverage], 0) << c.name << " at " << x << "," << y;
            if (std::abs(got - want) > worst) {
                worst = std::abs(got - want);
                where = "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) +
                        " for " + std::to_string(want);
            }
        }
    return worst;
}

// Measured: every case below stays within 1 of the model, the flooring of
// each share to 1/255 steps (pixels two edges cross combine their shares
// by difference, exact while the edges do not cross inside the pixel).
constexpr int kTolerance = 1;

TEST(ExtrudeRasterTest, CoverageMatchesClippedAreaInEveryCase)
{
    const int w = 40, h = 30;
    const Case cases[] = {
        {"shallow edges", {{5, 2}, {9, 37}, {12, 2}}},
        {"steep edges", {{1, 10}, {28, 14}, {28, 6}}},
        {"vertical and horizontal edges", {{4, 3}, {4, 20}, {15, 20}, {15, 3}}},
        {"edges through pixel corners", {{2, 20}, {12, 30}, {22, 20}, {12, 10}}},
        {"leaving on the left", {{5, -12}, {25, 15}, {10, 30}}},
        {"leaving on the right", {{3, 20}, {12, 55}, {27, 18}}},
        {"leaving at the top", {{-9, 5}, {-5, 30}, {20, 25}}},
        {"leaving at the bottom", {{10, 4}, {45, 33}, {40, 12}}},
        {"leaving on every side", {{-10, -7}, {-4, 50}, {42, 48}, {35, -6}}},
        {"one-pixel sliver", {{10, 3}, {10, 38}, {11, 38}}},
        {"a block's side face", {{2, 8}, {22, 8}, {28, 30}, {8, 30}}},
        {"a block's top face", {{9, 3}, {9, 27}, {2, 37}, {2, 1}}},
        {"a pyramid's face", {{15, 18}, {5, 33}, {27, 33}}},
        {"a pyramid's apex left of the box", {{14, -6}, {2, 31}, {27, 31}}},
    };
    for (const Case &c : cases) {
        std::string where;
        const int error = MaxError(c, w, h, where);
        EXPECT_LE(error, kTolerance) << c.name << ": " << where;
    }
}

// Crossings of one edge stay within the room the edge buffer gives any
// edge, however far outside the box it runs.
TEST(ExtrudeRasterTest, OneEdgeFitsTheEdgeBuffer)
{
    const int w = 30, h = 20;
    std::vector<EdgePoint> points(size_t(EdgePointCount(w, h)));
    const struct {
        int ax, ay, bx, by;
    } edges[] = {{-30000, -200, 30000, 250}, {0, 0, 29, 19}, {-5, 19, 35, 1}, {30000, -32000, -30000, 32000}};
    for (const auto &e : edges) {
        const int32_t n = EdgeCrossings(e.ax, e.ay, e.bx, e.by, w, h, points.data());
        EXPECT_LE(n, w + h + 2);
        for (int32_t i = 0; i + 1 < n; ++i) EXPECT_LT(points[size_t(i)].y, points[size_t(i + 1)].y);
    }
}

// What the drawing plan takes from a face, row by row, against the
// rasteriser: every pixel the face touches lies in the row's outer span,
// and every pixel of the inner span is covered whole (255). Steep edges
// whose row crossings are snapped onto whole columns leave rows of a face
// uncovered: those rows must have no inner span.
TEST(ExtrudeRasterTest, FaceRowsBoundWhatTheRasteriserCovers)
{
    const int w = 110, h = 730;
    std::vector<std::vector<Point>> faces = {
        {{0, 102}, {721, 0}, {721, 30}},  // a pyramid's face to a far apex: row 204 is left uncovered
        {{4, 3}, {4, 20}, {15, 20}, {15, 3}},
        {{40, 5}, {10, 5}, {10, 35}, {40, 45}},  // a block's right face
    };
    // Pyramid faces and block faces of every slope, steep ones above all.
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    for (int i = 0; i < 120; ++i) {
        const int x = 2 + next(w - 4), y = next(h), bx = 1 + next(20), by = 1 + next(20);
        if (i % 2) {
            faces.push_back({{int16_t(y), int16_t(x)}, {int16_t(h - 1), int16_t(bx)}, {int16_t(h - 1), int16_t(bx + by)}});
        } else {
            const int16_t left = int16_t(next(w / 2)), right = int16_t(left + 1 + next(w / 2 - 1));
            const int16_t top = int16_t(next(h / 2)), size = int16_t(1 + next(40));
            const int16_t far = int16_t(top + 1 + next(h / 2 - 41));
            faces.push_back({{top, right}, {far, left}, {int16_t(far + size), left}, {int16_t(top + size), right}});
        }
    }
    std::vector<RowSpan> outer(static_cast<size_t>(h)), inner(static_cast<size_t>(h));
    int innerPixels = 0;
    for (const auto &v : faces) {
        BlockFace f{};
        f.n = int(v.size());
        for (int i = 0; i < f.n; ++i) f.v[i] = Vertex{v[size_t(i)].h, v[size_t(i)].v};
        FaceRows(f, 0, h, outer.data(), inner.data());
        const std::vector<uint8_t> box = Rasterise(v, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int alpha = box[(size_t(y) * size_t(w) + size_t(x)) * kBoxPixelBytes + kBoxAlpha];
                const RowSpan o = outer[size_t(y)], in = inner[size_t(y)];
                if (alpha) {
                    EXPECT_TRUE(x >= o.start && x < o.end) << "face " << &v - faces.data() << " at " << x << "," << y;
                }
                if (x >= in.start && x < in.end) {
                    EXPECT_EQ(alpha, 255) << "face " << &v - faces.data() << " at " << x << "," << y;
                    ++innerPixels;
                }
            }
    }
    EXPECT_GT(innerPixels, 20000);  // the inner spans are not empty throughout
}

}  // namespace
