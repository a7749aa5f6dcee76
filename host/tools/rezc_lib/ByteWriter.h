// Appends big-endian values to a growing byte buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Endian.h"

namespace rezc {

class ByteWriter {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { Put(v); }
    void I16(int16_t v) { Put(v); }
    void U32(uint32_t v) { Put(v); }
    void I32(int32_t v) { Put(v); }
    void Rect(int16_t top, int16_t left, int16_t bottom, int16_t right)
    {
        I16(top);
        I16(left);
        I16(bottom);
        I16(right);
    }
    // Length byte then the bytes; callers check the 255-byte limit first.
    void PString(const std::string &s)
    {
        U8(uint8_t(s.size()));
        Raw(s);
    }
    void Raw(const std::string &s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    void Raw(const std::vector<uint8_t> &b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    // Appends zeros up to the next multiple, e.g. size 5 with multiple 4 adds three zeros; an
    // aligned size adds none.
    void PadTo(size_t multiple)
    {
        while (bytes_.size() % multiple) bytes_.push_back(0);
    }
    size_t size() const { return bytes_.size(); }
    // A mutable reference, so callers can patch written bytes or move the buffer out.
    std::vector<uint8_t> &bytes() { return bytes_; }

private:
    // StoreBE puts the most significant byte first, so U16(0x1234) appends 0x12 then 0x34.
    template <typename T> void Put(T v)
    {
        uint8_t b[sizeof(T)];
        lgbytes::StoreBE<T>(b, v);
        bytes_.insert(bytes_.end(), b, b + sizeof(T));
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace rezc
