// Builds byte fixtures field by field, big-endian, so that a test's bytes
// read like the layout tables they come from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Bytes {
    std::vector<uint8_t> v;
    Bytes &u8(uint32_t x)
    {
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes &u16(uint32_t x) { return u8(x >> 8).u8(x); }
    Bytes &u24(uint32_t x) { return u8(x >> 16).u16(x); }
    Bytes &u32(uint32_t x) { return u16(x >> 16).u16(x); }
    Bytes &rect(int t, int l, int b, int r) { return u16(uint32_t(t)).u16(uint32_t(l)).u16(uint32_t(b)).u16(uint32_t(r)); }
    Bytes &str(const std::string &s)
    {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes &pstr(const std::string &s) { return u8(uint32_t(s.size())).str(s); }
    Bytes &zeros(size_t n)
    {
        v.insert(v.end(), n, 0);
        return *this;
    }
    Bytes &append(const Bytes &b)
    {
        v.insert(v.end(), b.v.begin(), b.v.end());
        return *this;
    }
};

}  // namespace testsupport
