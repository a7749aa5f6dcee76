// Helpers shared by the codec's tests: streams over memory, whole-image
// encode and decode through the library, netpbm files for the peer tools,
// and running those tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/JPEGCodec.h"
#include "jpeg/Stm.h"

namespace jpegtest {

using Bytes = std::vector<uint8_t>;

// A stream that appends everything written to `data`, through a buffer of
// `bufferSize` bytes. After `failAfter` bytes (when >= 0) it fails.
class MemoryTarget {
public:
    explicit MemoryTarget(int bufferSize = 4096, long failAfter = -1);
    Stm *stm() { return &stm_; }
    // Moves what is still buffered into `data`.
    void finish();
    Bytes data;

private:
    static int16_t Flush(int16_t byte, Stm *s);
    Stm stm_{};
    std::vector<uint8_t> buffer_;
    long failAfter_;
};

// A stream that reads `data` in pieces of at most `chunk` bytes.
class MemorySource {
public:
    explicit MemorySource(Bytes data, int chunk = 8192);
    Stm *stm() { return &stm_; }

private:
    static int16_t Fill(Stm *s);
    Stm stm_{};
    Bytes data_;
    size_t at_ = 0;
    int chunk_;
};

struct Image {
    int width = 0, height = 0, channels = 0;
    Bytes pixels;   // interleaved rows
    uint8_t &at(int x, int y, int c) { return pixels[(size_t(y) * width + x) * channels + c]; }
    uint8_t at(int x, int y, int c) const { return pixels[(size_t(y) * width + x) * channels + c]; }
};

Image MakeImage(int width, int height, int channels);
// A smooth, photo-like test picture with edges and texture.
Image PhotoLike(int width, int height, int channels, uint32_t seed = 1);

// Encodes through JPEGOpen; returns false with the message on failure.
bool Encode(const Image &img, const JPEGEncParams &params, Bytes &out, std::string &error, int rowChunk = 0);
JPEGEncParams ParamsFor(const Image &img, int quality);
Bytes EncodeOrDie(const Image &img, int quality);

struct Decoded {
    bool ok = false;
    std::string error;
    Image image;
    int16_t kind = -1;
    int transform = -1;
};
Decoded Decode(const Bytes &file, int chunk = 8192);

double Psnr(const Image &a, const Image &b);
int MaxDifference(const Image &a, const Image &b);

// netpbm: P5 for one channel, P6 for three.
Bytes ToPnm(const Image &img);
bool FromPnm(const Bytes &file, Image &img);

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

Bytes ReadFile(const std::string &path);
void WriteFile(const std::string &path, const Bytes &data);
// Runs a shell command; true when it exits 0. Its output goes to `output`.
bool RunCommand(const std::string &command, std::string *output = nullptr);
bool HaveTool(const std::string &name);

}  // namespace jpegtest
