// The JPEG decoder on arbitrary bytes: open, read every row, close. Each
// row is read as a whole; a stream that fails must say why.
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeg/JPEGCodec.h"
#include "jpeg/Stm.h"

namespace {

struct Source {
    Stm stm{};
    const uint8_t *data;
    size_t size, at = 0;
};

int16_t Fill(Stm *s)
{
    auto *src = static_cast<Source *>(s->owner);
    if (src->at >= src->size) {
        s->eof = 1;
        s->count = 0;
        return -1;
    }
    // Small pieces, so that every refill path of the bit reader is taken.
    size_t n = src->size - src->at < 97 ? src->size - src->at : 97;
    s->base = const_cast<uint8_t *>(src->data + src->at);
    s->size = int16_t(n);
    s->next = s->base + 1;
    s->count = int16_t(n - 1);
    src->at += n;
    return s->base[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Source src;
    src.data = data;
    src.size = size;
    src.stm.owner = &src;
    src.stm.fillProc = Fill;
    int32_t w = 0, h = 0;
    int16_t kind = 0;
    Stm *s = JPEGDOpen(&src.stm, &w, &h, &kind);
    if (!s) return 0;
    if (w < 1 || h < 1 || w > kJPEGMaxSide || h > kJPEGMaxSide) __builtin_trap();
    const size_t channels = kind == kJPEGKindOne ? 1 : kind == kJPEGKindFour ? 4 : 3;
    std::vector<uint8_t> row(size_t(w) * channels);
    for (int32_t y = 0; y < h; ++y) {
        if (StmFRead(row.data(), row.size(), 1, s) != 1) {
            if (JPEGStreamMessage(s)[0] == 0) __builtin_trap();
            break;
        }
    }
    JPEGDClose(s);
    return 0;
}
