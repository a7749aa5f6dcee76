// PackBits rows: decoding bounded by the row's own bytes and width, and the
// encoder that writes them.
#include "PackBits.h"

#include <cstring>

namespace packbits {

const char *RowStatusName(RowStatus status)
{
    switch (status) {
    case RowStatus::ok: return "ok";
    case RowStatus::badHeader: return "a -128 header";
    case RowStatus::overrun: return "a run past the end of the row";
    case RowStatus::shortInput: return "a run past the row's stored bytes";
    case RowStatus::shortRow: return "the row ends before it is full";
    }
    // A value outside the enumerators falls through the switch and is named "?".
    return "?";
}

RowStatus DecodeRow(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t width)
{
    size_t in = 0, out = 0;
    while (out < width) {
        if (in >= srcLen) return RowStatus::shortRow;
        const int n = int8_t(src[in++]);
        if (n == -128) return RowStatus::badHeader;
        if (n >= 0) {
            const size_t count = size_t(n) + 1;
            // Compared against width - out, which cannot underflow because out never passes width,
            // so a huge count cannot wrap the check.
            if (count > width - out) return RowStatus::overrun;
            if (count > srcLen - in) return RowStatus::shortInput;
            std::memcpy(dst + out, src + in, count);
            in += count;
            out += count;
        } else {
            // Headers -1 to -127 give 2 to 128 copies; for example, -3 repeats the next byte 4
            // times.
            const size_t count = size_t(1 - n);
            if (count > width - out) return RowStatus::overrun;
            if (in >= srcLen) return RowStatus::shortInput;
            std::memset(dst + out, src[in++], count);
            out += count;
        }
    }
    return RowStatus::ok;
}

size_t EncodeRow(const uint8_t *row, size_t width, std::vector<uint8_t> &out)
{
    const size_t start = out.size();
    size_t i = 0;
    while (i < width) {
        // A repeat of three or more equal bytes (at most 128).
        size_t run = 1;
        while (i + run < width && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            // A run of 3 is written as header -2 and a run of 128 as -127, so -128 never appears.
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // Literals up to the next repeat of three (at most 128).
        size_t j = i;
        while (j < width && j - i < 128) {
            // A literal stops before three equal bytes so that they become a repeat, while pairs
            // stay inside literals.
            if (j + 2 < width && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
            ++j;
        }
        // j is above i, since a triple at i was already taken as a repeat, so the header lies in 0
        // to 127.
        out.push_back(uint8_t(j - i - 1));
        out.insert(out.end(), row + i, row + j);
        i = j;
    }
    return out.size() - start;
}

}  // namespace packbits
