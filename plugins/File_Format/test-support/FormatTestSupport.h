// What the format modules' tests share: running a module's entry through
// the host's format driver, documents as RGB for comparison with peers,
// netpbm files written and read, and external tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness/Document.h"
#include "harness/FormatDriver.h"
#include "harness/ImageIO.h"
#include "protocol/FilterRecord.h"

namespace fmttest {

// A format entry called straight from a static module library, with its
// own data cell.
inline lghost::FormatEntry EntryOf(const char *name, PluginEntryProc proc, intptr_t *cell)
{
    lghost::FormatEntry e;
    e.name = name;
    e.symbol = "main_entry";
    e.proc = proc;
    e.dataCell = cell;
    return e;
}

struct RGB {
    uint8_t r, g, b;
    bool operator==(const RGB &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The colour each pixel shows.
inline std::vector<RGB> ToRGB(const lghost::Document &d)
{
    std::vector<RGB> out(d.planeBytes());
    for (size_t i = 0; i < out.size(); ++i) {
        switch (d.mode) {
        case kModeRGBColor: out[i] = {d.planes[0][i], d.planes[1][i], d.planes[2][i]}; break;
        case kModeIndexedColor: {
            uint8_t k = d.planes[0][i];
            out[i] = {d.red[k], d.green[k], d.blue[k]};
            break;
        }
        default: out[i] = {d.planes[0][i], d.planes[0][i], d.planes[0][i]}; break;
        }
    }
    return out;
}

inline std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A binary PPM of the given pixels.
inline void WritePPM(const std::string &path, int w, int h, const std::vector<RGB> &px)
{
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> b(head.begin(), head.end());
    for (const RGB &p : px) {
        b.push_back(p.r);
        b.push_back(p.g);
        b.push_back(p.b);
    }
    WriteBytes(path, b);
}

// Runs a shell command; true when it exits 0.
inline bool Run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// The pixels of any image a peer wrote (PPM, PGM, PBM, PNG), as RGB.
inline bool PeerPixels(const std::string &path, int &w, int &h, std::vector<RGB> &px)
{
    lghost::Document d;
    std::string error;
    if (!lghost::ReadImage(path, d, error)) return false;
    w = d.width;
    h = d.height;
    px = ToRGB(d);
    return true;
}

}  // namespace fmttest
