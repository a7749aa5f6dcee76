// Helpers of the image I/O tests: a scratch folder, running peer tools,
// patterned documents and plane comparison.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness/Document.h"
#include "harness/ImageIO.h"

namespace lghost::iotest {

using Bytes = std::vector<uint8_t>;

class ScratchDir {
public:
    ScratchDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable
        // buffer ending in exactly those six characters; the non-const data() of std::string gives
        // that.
        std::string tmpl = (std::filesystem::temp_directory_path() / "imageio-XXXXXX").string();
        // A failed mkdtemp throws, so a constructed ScratchDir always has its folder.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails; a failure
        // is ignored and the folder may stay behind.
        std::filesystem::remove_all(path_, ec);
    }
    // Only builds the path string and creates nothing: dir / "a.pam" gives the folder path
    // followed by "/a.pam".
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Asks the shell's command -v whether the name resolves to something runnable; any nonzero result,
// including a shell that could not start, counts as not installed.
inline bool HasTool(const std::string &name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Skips the current test with a message when the tool is missing; GTEST_SKIP returns from the
// enclosing function, so this belongs in a test body or a void helper, and do/while(0) makes it a
// single statement.
#define LG_REQUIRE_TOOL(name)                                            \
    do {                                                                 \
        if (!::lghost::iotest::HasTool(name)) GTEST_SKIP() << name << " is not installed"; \
    } while (0)

// Runs a shell command; true when it exits with status 0.
inline bool RunCommand(const std::string &command)
{
    // The redirection is appended to the end of the string, so in a pipeline or command list it
    // silences only the last command.
    int status = std::system((command + " 2>/dev/null").c_str());
    // system gives -1 when no child could be started, and WIFEXITED rules out death by a signal,
    // so only a normal exit with status 0 counts.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a shell command and returns its standard output.
inline Bytes Capture(const std::string &command)
{
    Bytes out;
    // Standard error is discarded and the exit status is never checked, so a failing command
    // yields whatever it printed, possibly nothing; a failed popen also yields an empty result.
    std::FILE *p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    // pclose waits for the command to end; its status is dropped.
    pclose(p);
    return out;
}

inline Bytes ReadFileBytes(const std::string &path)
{
    // A missing or unreadable file leaves the stream failed and gives an empty vector, the same
    // result as an empty file.
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string &path, const Bytes &bytes)
{
    // Truncates any existing file; open or write errors are not reported.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ToBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Header text followed by the raster bytes, for building a whole file from its header and its
// samples.
inline Bytes Concat(const std::string &header, const Bytes &raster)
{
    Bytes b = ToBytes(header);
    b.insert(b.end(), raster.begin(), raster.end());
    return b;
}

// A sample value that varies with position and plane and covers 0..255.
inline uint8_t PatternValue(int32_t x, int32_t y, int plane) { return uint8_t((x * 37 + y * 91 + plane * 53) & 0xFF); }

// A document of `mode` with every plane patterned. Bitmap colour planes and
// palettes follow their conventions.
inline Document PatternDocument(int16_t mode, int32_t w, int32_t h, bool transparency = false, bool layerMask = false,
                                int extras = 0)
{
    Document d = Document::Make(mode, w, h);
    d.hasTransparency = transparency;
    d.hasLayerMask = layerMask;
    // Plane order is the colour planes, then transparency, then the layer mask, then the extras;
    // every sample is overwritten by the loop below.
    d.planes.resize(size_t(d.colorPlanes() + (transparency ? 1 : 0) + (layerMask ? 1 : 0) + extras),
                    std::vector<uint8_t>(d.planeBytes()));
    for (size_t p = 0; p < d.planes.size(); ++p)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // For example x = 1, y = 2, plane 0 gives 37 + 182 = 219.
                uint8_t v = PatternValue(x, y, int(p));
                // The bitmap plane holds only 0 or 255: (0,0) gives 0, (1,0) gives 255, and (1,1)
                // gives 0 because 3 % 3 is 0.
                if (mode == kModeBitmap && p == 0) v = ((x + 2 * y) % 3 == 0) ? 0 : 255;
                // Indices are reduced to 0..6 so each one has a palette entry set below; 219
                // becomes 219 % 7 = 2.
                if (mode == kModeIndexedColor && p == 0) v = uint8_t(v % 7);
                d.planes[p][size_t(y) * size_t(w) + size_t(x)] = v;
            }
    if (mode == kModeIndexedColor) {
        d.paletteSize = 7;
        // Every entry is cleared first, so entries past the seventh are black.
        d.red.fill(0), d.green.fill(0), d.blue.fill(0);
        const uint8_t table[7][3] = {{0, 0, 0},     {255, 0, 0},   {0, 200, 0},  {10, 20, 250},
                                     {255, 255, 0}, {90, 60, 30}, {255, 255, 255}};
        for (int i = 0; i < 7; ++i) d.red[i] = table[i][0], d.green[i] = table[i][1], d.blue[i] = table[i][2];
    }
    return d;
}

// The planes [first, first+count) interleaved, as a raw raster holds them.
inline Bytes Interleave(const Document &d, size_t first, size_t count)
{
    Bytes out;
    // Output is pixel-major: for RGB with first 0 and count 3 it reads R0 G0 B0 R1 G1 B1 and so
    // on; the planes are indexed without bounds checks.
    out.reserve(d.planeBytes() * count);
    for (size_t i = 0; i < d.planeBytes(); ++i)
        for (size_t c = first; c < first + count; ++c) out.push_back(d.planes[c][i]);
    return out;
}

// How many samples of `plane` differ between the two documents.
inline size_t Differences(const Document &a, const Document &b, size_t planeA, size_t planeB)
{
    // SIZE_MAX marks a missing plane or a size mismatch, so it can never pass as an expected count
    // of 0.
    if (a.planes.size() <= planeA || b.planes.size() <= planeB) return SIZE_MAX;
    const auto &pa = a.planes[planeA], &pb = b.planes[planeB];
    if (pa.size() != pb.size()) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < pa.size(); ++i) n += pa[i] != pb[i];
    return n;
}

inline Document MustRead(const Bytes &bytes)
{
    // A failed read records a non-fatal failure with the reader's message, and the test goes on
    // with whatever d then holds.
    Document d;
    std::string error;
    EXPECT_TRUE(ReadImageFromMemory(bytes.data(), bytes.size(), d, error)) << error;
    return d;
}

inline Document MustReadFile(const std::string &path)
{
    Document d;
    std::string error;
    EXPECT_TRUE(ReadImage(path, d, error)) << error;
    return d;
}

inline Bytes MustWrite(const Document &d, ImageFormat format)
{
    Bytes out;
    std::string error;
    // Like MustRead, a failure is non-fatal and returns whatever out holds.
    EXPECT_TRUE(WriteImageToMemory(d, format, out, error)) << error;
    return out;
}

// The raster of a PAM file: the bytes after "ENDHDR\n".
inline Bytes PamRaster(const Bytes &pam)
{
    static const std::string marker = "ENDHDR\n";
    // Takes the first occurrence of the marker; without one the result is empty, the same as an
    // empty raster.
    auto it = std::search(pam.begin(), pam.end(), marker.begin(), marker.end());
    if (it == pam.end()) return {};
    return Bytes(it + std::ptrdiff_t(marker.size()), pam.end());
}

}  // namespace lghost::iotest
