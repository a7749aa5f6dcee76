// Byte-exact value types for layouts that leave memory (files, resources,
// settings records). Each holds its bytes in a fixed order whatever the
// processor's, has alignment 1, and converts to and from the native value.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace lgbytes {

template <typename T> inline T LoadBE(const uint8_t *p)
{
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = U((v << 8) | p[i]);
    return T(v);
}
template <typename T> inline T LoadLE(const uint8_t *p)
{
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = sizeof(T); i-- > 0;) v = U((v << 8) | p[i]);
    return T(v);
}
template <typename T> inline void StoreBE(uint8_t *p, T value)
{
    using U = std::make_unsigned_t<T>;
    U v = U(value);
    for (size_t i = sizeof(T); i-- > 0;) {
        p[i] = uint8_t(v & 0xFF);
        v = U(v >> 8);
    }
}
template <typename T> inline void StoreLE(uint8_t *p, T value)
{
    using U = std::make_unsigned_t<T>;
    U v = U(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        p[i] = uint8_t(v & 0xFF);
        v = U(v >> 8);
    }
}

template <typename T, bool Big> struct Ordered {
    static_assert(std::is_integral_v<T>, "integral types only");
    uint8_t bytes[sizeof(T)];

    T get() const { return Big ? LoadBE<T>(bytes) : LoadLE<T>(bytes); }
    void set(T v)
    {
        if constexpr (Big)
            StoreBE<T>(bytes, v);
        else
            StoreLE<T>(bytes, v);
    }
    operator T() const { return get(); }
    Ordered &operator=(T v)
    {
        set(v);
        return *this;
    }
};

} // namespace lgbytes

using be_int8 = int8_t;
using be_uint8 = uint8_t;
using be_int16 = lgbytes::Ordered<int16_t, true>;
using be_uint16 = lgbytes::Ordered<uint16_t, true>;
using be_int32 = lgbytes::Ordered<int32_t, true>;
using be_uint32 = lgbytes::Ordered<uint32_t, true>;
using le_int16 = lgbytes::Ordered<int16_t, false>;
using le_uint16 = lgbytes::Ordered<uint16_t, false>;
using le_int32 = lgbytes::Ordered<int32_t, false>;
using le_uint32 = lgbytes::Ordered<uint32_t, false>;
using be_Fixed = be_int32;
using be_OSType = be_uint32;

static_assert(sizeof(be_int16) == 2 && alignof(be_int16) == 1);
static_assert(sizeof(be_uint32) == 4 && alignof(be_uint32) == 1);
static_assert(sizeof(le_int32) == 4 && alignof(le_int32) == 1);

// Big-endian IEEE single-precision float, as records that leave memory
// store it: the bits of the float in big-endian order.
struct be_float32 {
    uint8_t bytes[4];

    float get() const
    {
        const uint32_t bits = lgbytes::LoadBE<uint32_t>(bytes);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    void set(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        lgbytes::StoreBE<uint32_t>(bytes, bits);
    }
    operator float() const { return get(); }
    be_float32 &operator=(float v)
    {
        set(v);
        return *this;
    }
};
static_assert(sizeof(be_float32) == 4 && alignof(be_float32) == 1);

// Big-endian rectangle, as resources and files store it.
struct be_Rect {
    be_int16 top, left, bottom, right;
};
static_assert(sizeof(be_Rect) == 8);
