// The first member of every filter's state, so that a stream's owner can be
// recognised and its message found whatever the filter.
#pragma once

#include <cstdint>

#include "jpeg/DCTError.h"
#include "jpeg/Stm.h"

enum class FilterKind : uint32_t {
    jpegEncoder = 0x4A454E43,   // 'JENC'
    jpegDecoder = 0x4A444543,   // 'JDEC'
    a85Encoder = 0x41383545,    // 'A85E'
    a85Decoder = 0x41383544,    // 'A85D'
};

struct FilterBase {
    explicit FilterBase(FilterKind k) : kind(k) {}
    FilterKind kind;
    char message[kDCTMessageSize] = "";
};

// The filter state behind a stream, or null when the stream belongs to none
// of the library's filters of that kind.
template <class State>
State *FilterOf(const Stm *s, FilterKind kind)
{
    if (!s || !s->owner) return nullptr;
    auto *base = static_cast<FilterBase *>(s->owner);
    return base->kind == kind ? static_cast<State *>(base) : nullptr;
}
