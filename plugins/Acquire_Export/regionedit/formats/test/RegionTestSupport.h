// Shared by the format layer's tests: fixtures from the Python writer, the
// ImageMagick oracle, FSSpec records of native paths, and an open state that closes
// itself.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "RasterFormats.h"
#include "ridedu/files/Files.h"

namespace regiontest {

using namespace regionedit;

inline const char *kPython = "/usr/bin/python3";
inline const char *kConvert = "/usr/bin/convert";

// Exit status of a shell command.
inline int Shell(const std::string &command)
{
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Standard output of a shell command, as bytes.
inline std::vector<uint8_t> Capture(const std::string &command)
{
    std::vector<uint8_t> out;
    if (FILE *p = popen((command + " 2>/dev/null").c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        pclose(p);
    }
    return out;
}

inline void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Each test process keeps its folder ids in a registry of its own.
inline void UsePrivateRegistry()
{
    static testsupport::TempDir data("region-data");
    setenv("RIDEDU_DATA_HOME", data.path.c_str(), 1);
}

inline RasterFileSpec SpecOf(const std::string &path)
{
    UsePrivateRegistry();
    FSSpec fs{};
    OSErr err = ridedu::files::SpecFromPath(path, fs);
    EXPECT_EQ(err, noErr) << path;
    return RasterFileSpecOf(fs);
}

// Writes a fixture from a JSON description (see region_fixtures.py); the
// description's "path" is filled in.
inline std::string WriteFixture(const testsupport::TempDir &dir, const std::string &name, std::string json)
{
    std::string path = dir.file(name);
    std::string specPath = path + ".json";
    json.insert(1, "\"path\": \"" + path + "\", ");
    WriteText(specPath, json);
    EXPECT_EQ(Shell(std::string(kPython) + " " REGION_FIXTURE_WRITER " write " + specPath), 0) << json;
    return path;
}

// An open format state, closed at the end of the scope.
struct OpenState {
    RasterFormatState state{};
    OSErr result = 0;
    explicit OpenState(const std::string &path) { result = RasterFormatOpen(&state, SpecOf(path)); }
    ~OpenState() { RasterFormatClose(&state); }
};

// A chunky tile of the area: rows x columns x channels, channels innermost.
struct ChunkyTile {
    std::vector<uint8_t> bytes;
    PixelTile tile{};
    explicit ChunkyTile(const TileArea &area, uint8_t fill = 0)
    {
        int32_t channels = area.channelLimit - area.firstChannel;
        int32_t width = area.right - area.left;
        bytes.assign(size_t(area.bottom - area.top) * size_t(width) * size_t(channels), fill);
        tile.base = bytes.data();
        tile.area = area;
        tile.rowStep = width * channels;
        tile.columnStep = channels;
        tile.channelStep = 1;
    }
};

inline std::string AreaJson(const TileArea &a)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "{\"top\": %d, \"left\": %d, \"bottom\": %d, \"right\": %d, \"first\": %d, \"limit\": %d}",
                  a.top, a.left, a.bottom, a.right, a.firstChannel, a.channelLimit);
    return buf;
}

// "gray", "rgb" or "cmyk" raw bytes of an area of a file, as ImageMagick
// decodes it.
inline std::vector<uint8_t> MagickCrop(const std::string &path, const char *raw, const TileArea &a)
{
    char geometry[100];
    std::snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", a.right - a.left, a.bottom - a.top, a.left, a.top);
    return Capture(std::string(kConvert) + " '" + path + "' -crop " + geometry + " +repage -depth 8 " + raw + ":-");
}

}  // namespace regiontest
