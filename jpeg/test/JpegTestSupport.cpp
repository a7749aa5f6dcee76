/*
 * Runs the codec entirely in memory for tests, and judges what it produces. MemoryTarget and
 * MemorySource plug the owner procedures of an Stm into byte vectors. The target collects written
 * bytes through a fixed buffer that Flush drains, and the source hands out slices of its vector
 * through Fill. Encode opens the codec over a target, writes the rows and closes, and only then
 * calls finish to collect the buffer's tail; Decode does the reverse over a source. The remaining
 * helpers make and compare pictures and feed netpbm files and shell commands to outside tools.
 */
#include "JpegTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "jpeg/JPEGErrors.h"

namespace jpegtest {

// The buffer starts empty with all bufferSize bytes free, since count equals size. This stream is
// for writing only, so its fill procedure just marks an error.
MemoryTarget::MemoryTarget(int bufferSize, long failAfter) : buffer_(size_t(bufferSize)), failAfter_(failAfter)
{
    stm_.owner = this;
    stm_.base = stm_.next = buffer_.data();
    stm_.size = stm_.count = int16_t(bufferSize);
    stm_.flushProc = Flush;
    stm_.fillProc = [](Stm *s) -> int16_t {
        s->error = 1;
        return -1;
    };
}

// Resets next and count so the whole buffer is free again; both Flush and Encode depend on this.
void MemoryTarget::finish()
{
    data.insert(data.end(), stm_.base, stm_.next);
    stm_.next = stm_.base;
    stm_.count = stm_.size;
}

// Called with the byte that did not fit, or with -1 for a bare flush. The buffer is drained first,
// so failAfter is checked against bytes already delivered: with the 4096-byte buffer and failAfter
// 4096, the first flush moves 4096 bytes and then fails.
int16_t MemoryTarget::Flush(int16_t byte, Stm *s)
{
    auto *t = static_cast<MemoryTarget *>(s->owner);
    t->finish();
    if (t->failAfter_ >= 0 && long(t->data.size()) >= t->failAfter_) {
        s->error = 1;
        // With count at 0, the next put comes back to Flush, which fails again.
        s->count = 0;
        return -1;
    }
    if (byte == -1) {
        s->eof = 1;
        return -1;
    }
    // The pending byte becomes the first byte of the emptied buffer. The return is its low 8 bits,
    // so 0x1FF returns 255.
    --s->count;
    *s->next++ = uint8_t(byte);
    return int16_t(byte & 255);
}

// stm_ is value-initialized, so count is zero and the buffer starts empty. Writing to this stream
// only marks an error.
MemorySource::MemorySource(Bytes data, int chunk) : data_(std::move(data)), chunk_(chunk)
{
    stm_.owner = this;
    stm_.fillProc = Fill;
    stm_.flushProc = [](int16_t, Stm *s) -> int16_t {
        s->error = 1;
        return -1;
    };
}

// Points the stream straight into data_ without copying, at most chunk bytes at a time: 10 bytes
// with chunk 4 give pieces of 4, 4 and 2, then end of data.
int16_t MemorySource::Fill(Stm *s)
{
    auto *m = static_cast<MemorySource *>(s->owner);
    if (m->at_ >= m->data_.size()) {
        s->eof = 1;
        s->count = 0;
        return -1;
    }
    size_t n = std::min(m->data_.size() - m->at_, size_t(m->chunk_));
    s->base = m->data_.data() + m->at_;
    s->size = int16_t(n);
    // The first byte is the return value, so next starts past it and count holds the rest.
    s->next = s->base + 1;
    s->count = int16_t(n - 1);
    m->at_ += n;
    return s->base[0];
}

Image MakeImage(int width, int height, int channels)
{
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.pixels.assign(size_t(width) * height * channels, 0);
    return img;
}

// Deterministic for a given seed and size, because mt19937 draws once per sample in a fixed order.
// Each channel mixes smooth waves; channel 1 adds a checker of plus or minus 25 in 23-by-17 cells;
// a disc adds 60; noise adds up to 6 either way.
Image PhotoLike(int width, int height, int channels, uint32_t seed)
{
    Image img = MakeImage(width, height, channels);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-6, 6);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            double base[4] = {
                128 + 90 * std::sin(6.0 * u + 2.0 * v) * std::cos(3.0 * v),
                110 + 80 * std::cos(5.0 * v - 1.5 * u) + ((x / 23 + y / 17) % 2 ? 25 : -25),
                140 + 70 * std::sin(9.0 * u * v + 1.0),
                100 + 60 * std::cos(4.0 * u),
            };
            // A hard-edged disc and fine texture.
            double dx = u - 0.6, dy = v - 0.4;
            // Radius 0.2 in normalized coordinates, centred at (0.6, 0.4), so in pixels the disc
            // is an ellipse unless the image is square.
            bool disc = dx * dx + dy * dy < 0.04;
            for (int c = 0; c < channels; ++c) {
                double val = base[c] + noise(rng) + (disc ? 60 : 0);
                // Clamping happens before the cast: 128+90+6+60 = 284 becomes 255.
                img.at(x, y, c) = uint8_t(std::clamp(val, 0.0, 255.0));
            }
        }
    return img;
}

// With rowChunk 0 each row is written as one item; otherwise it goes in pieces of rowChunk bytes,
// to exercise partial writes. The first failed write stops the loop, but JPEGClose still runs and
// out receives every byte produced.
bool Encode(const Image &img, const JPEGEncParams &params, Bytes &out, std::string &error, int rowChunk)
{
    MemoryTarget target;
    Stm *s = JPEGOpen(target.stm(), &params);
    if (!s) {
        error = JPEGLastErrorMessage();
        return false;
    }
    size_t rowBytes = size_t(img.width) * img.channels;
    bool ok = true;
    for (int y = 0; y < img.height && ok; ++y) {
        const uint8_t *row = img.pixels.data() + y * rowBytes;
        if (rowChunk <= 0) {
            ok = StmFWrite(row, rowBytes, 1, s) == 1;
        } else {
            for (size_t at = 0; at < rowBytes && ok; at += size_t(rowChunk)) {
                // The last piece may be short: rowBytes 183 with rowChunk 50 gives pieces of 50,
                // 50, 50 and 33.
                size_t n = std::min(rowBytes - at, size_t(rowChunk));
                ok = StmFWrite(row + at, 1, n, s) == n;
            }
        }
    }
    if (!ok) error = JPEGStreamMessage(s);
    int16_t rc = JPEGClose(s);
    // A write error keeps its own message; a close failure is reported only when every row went
    // through.
    if (ok && rc != 0) {
        error = JPEGLastErrorMessage();
        ok = false;
    }
    // Bytes still in the target's buffer after the close reach data only here.
    target.finish();
    out = std::move(target.data);
    return ok;
}

JPEGEncParams ParamsFor(const Image &img, int quality)
{
    JPEGEncParams p;
    JPEGSetQuality(p, quality);
    p.columns = img.width;
    p.rows = img.height;
    p.colours = int16_t(img.channels);
    return p;
}

Bytes EncodeOrDie(const Image &img, int quality)
{
    Bytes out;
    std::string error;
    if (!Encode(img, ParamsFor(img, quality), out, error)) {
        std::fprintf(stderr, "encoding failed: %s\n", error.c_str());
        std::abort();
    }
    return out;
}

// Channels follow the kind: one gives 1, four gives 4, and anything else gives 3. ok needs every
// byte from the single StmFRead and a zero from JPEGDClose. A close failure leaves error empty,
// and a failed open leaves ok false and the image empty.
Decoded Decode(const Bytes &file, int chunk)
{
    Decoded d;
    MemorySource src(file, chunk);
    int32_t w = 0, h = 0;
    Stm *s = JPEGDOpen(src.stm(), &w, &h, &d.kind);
    if (!s) {
        d.error = JPEGLastErrorMessage();
        return d;
    }
    d.transform = JPEGDTransform(s);
    int ch = d.kind == kJPEGKindOne ? 1 : d.kind == kJPEGKindFour ? 4 : 3;
    d.image = MakeImage(w, h, ch);
    size_t n = d.image.pixels.size();
    size_t got = StmFRead(d.image.pixels.data(), 1, n, s);
    if (got != n) d.error = JPEGStreamMessage(s);
    d.ok = got == n;
    if (JPEGDClose(s) != 0) d.ok = false;
    return d;
}

// Both images are assumed to be the same size. An MSE of 6.5025 gives 10*log10(65025/6.5025) = 40
// dB; identical images return 99 instead of infinity.
double Psnr(const Image &a, const Image &b)
{
    double se = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        double d = double(a.pixels[i]) - b.pixels[i];
        se += d * d;
    }
    double mse = se / double(a.pixels.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

int MaxDifference(const Image &a, const Image &b)
{
    int m = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) m = std::max(m, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return m;
}

Bytes ToPnm(const Image &img)
{
    std::string head = (img.channels == 1 ? "P5\n" : "P6\n") + std::to_string(img.width) + " " +
                       std::to_string(img.height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), img.pixels.begin(), img.pixels.end());
    return out;
}

// The tokenizer skips whitespace and # comments up to the end of the line. Only P5 or P6 with
// maxval 255 is accepted, std::stoi throws on a non-numeric field, and bytes after the pixels are
// ignored.
bool FromPnm(const Bytes &file, Image &img)
{
    size_t at = 0;
    auto token = [&]() -> std::string {
        while (at < file.size()) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n') ++at;
            } else if (std::isspace(file[at])) {
                ++at;
            } else {
                break;
            }
        }
        std::string t;
        while (at < file.size() && !std::isspace(file[at])) t += char(file[at++]);
        return t;
    };
    std::string magic = token();
    int channels = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
    if (!channels) return false;
    int w = std::stoi(token()), h = std::stoi(token()), maxval = std::stoi(token());
    if (maxval != 255) return false;
    // Exactly one whitespace byte separates maxval from the raster.
    ++at;
    img = MakeImage(w, h, channels);
    if (file.size() - at < img.pixels.size()) return false;
    std::memcpy(img.pixels.data(), file.data() + at, img.pixels.size());
    return true;
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/jpegtest-XXXXXX";
    dir_ = mkdtemp(tmpl);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(dir_, ec);
}

Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

bool RunCommand(const std::string &command, std::string *output)
{
    // Redirecting stderr into the pipe puts both output streams in the captured text.
    std::string full = command + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (output) *output = text;
    // True only for a normal exit with status 0. A failed popen returns false and leaves output
    // untouched.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// command -v succeeds when the shell can find name; its output is discarded.
bool HaveTool(const std::string &name) { return RunCommand("command -v " + name + " >/dev/null"); }

}  // namespace jpegtest
