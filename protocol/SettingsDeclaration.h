// A filter's settings record, declared once: the record's size and, for
// each named field, its place, type, range, default and (for a choice) its
// named values.
//
// The module takes its defaults and its clamping from the declaration; the
// build writes the declaration's description (Describe) into the module's
// resource file as 'phSD' 0, where the host reads it to list the fields,
// set them by name, start from the defaults and refuse a stored record of
// the wrong size. The record's bytes are big-endian; bytes no field covers
// are zero in the defaults.
//
//     struct TwirlSettings { be_int16 angle; ... };
//     inline constexpr lgsettings::Field kTwirlFields[] = {
//         LG_SETTINGS_NUMBER(TwirlSettings, angle, -999, 999, 50, "degrees"),
//     };
//     inline constexpr lgsettings::Declaration kTwirlSettings = LG_SETTINGS_DECLARATION(TwirlSettings, kTwirlFields);
//     static_assert(lgsettings::Valid(kTwirlSettings));
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "protocol/Endian.h"

namespace lgsettings {

enum class FieldType : uint8_t { int8, uint8, int16, uint16, int32, uint32 };

enum : uint8_t {
    kFieldInternal = 1,      // the module's own state: listed, never set by name
    kFieldRandomDefault = 2, // the default is a fresh value (a seed), not `defaultValue`
    kChoiceNearest = 4,      // a stored value outside the choices reads as the nearest end, not the default
};

struct Choice {
    const char *name;  // lower case, words joined by '-'
    int32_t value;
};

struct Field {
    const char *name;
    uint32_t offset;
    FieldType type;
    int64_t min, max, defaultValue;
    const char *unit = "";  // "degrees", "pixels" ... or empty
    const Choice *choices = nullptr;
    size_t choiceCount = 0;
    uint8_t flags = 0;
};

struct Declaration {
    uint32_t size;
    const Field *fields;
    size_t count;
};

constexpr const char *TypeName(FieldType t)
{
    switch (t) {
    case FieldType::int8: return "int8";
    case FieldType::uint8: return "uint8";
    case FieldType::int16: return "int16";
    case FieldType::uint16: return "uint16";
    case FieldType::int32: return "int32";
    case FieldType::uint32: return "uint32";
    }
    return "?";
}

constexpr uint32_t TypeSize(FieldType t)
{
    switch (t) {
    case FieldType::int8:
    case FieldType::uint8: return 1;
    case FieldType::int16:
    case FieldType::uint16: return 2;
    case FieldType::int32:
    case FieldType::uint32: return 4;
    }
    return 0;
}

constexpr int64_t TypeMin(FieldType t)
{
    switch (t) {
    case FieldType::int8: return INT8_MIN;
    case FieldType::int16: return INT16_MIN;
    case FieldType::int32: return INT32_MIN;
    default: return 0;
    }
}

constexpr int64_t TypeMax(FieldType t)
{
    switch (t) {
    case FieldType::int8: return INT8_MAX;
    case FieldType::uint8: return UINT8_MAX;
    case FieldType::int16: return INT16_MAX;
    case FieldType::uint16: return UINT16_MAX;
    case FieldType::int32: return INT32_MAX;
    case FieldType::uint32: return UINT32_MAX;
    }
    return 0;
}

// The field type of a record member: be_int16, be_int32, uint8_t ...
template <typename M> constexpr FieldType TypeOf()
{
    if constexpr (std::is_same_v<M, int8_t>) return FieldType::int8;
    else if constexpr (std::is_same_v<M, uint8_t>) return FieldType::uint8;
    else if constexpr (std::is_same_v<M, be_int16>) return FieldType::int16;
    else if constexpr (std::is_same_v<M, be_uint16>) return FieldType::uint16;
    else if constexpr (std::is_same_v<M, be_int32>) return FieldType::int32;
    else {
        static_assert(std::is_same_v<M, be_uint32>, "settings fields are 8-bit or big-endian 16- and 32-bit integers");
        return FieldType::uint32;
    }
}

template <size_t N> constexpr int64_t ChoicesMin(const Choice (&c)[N])
{
    int64_t m = c[0].value;
    for (const Choice &x : c) m = x.value < m ? x.value : m;
    return m;
}
template <size_t N> constexpr int64_t ChoicesMax(const Choice (&c)[N])
{
    int64_t m = c[0].value;
    for (const Choice &x : c) m = x.value > m ? x.value : m;
    return m;
}

// The value in the record's bytes, as stored (not clamped).
inline int64_t LoadValue(FieldType t, const uint8_t *p)
{
    switch (t) {
    case FieldType::int8: return int8_t(p[0]);
    case FieldType::uint8: return p[0];
    case FieldType::int16: return lgbytes::LoadBE<int16_t>(p);
    case FieldType::uint16: return lgbytes::LoadBE<uint16_t>(p);
    case FieldType::int32: return lgbytes::LoadBE<int32_t>(p);
    case FieldType::uint32: return lgbytes::LoadBE<uint32_t>(p);
    }
    return 0;
}

inline void StoreValue(FieldType t, uint8_t *p, int64_t v)
{
    switch (t) {
    case FieldType::int8:
    case FieldType::uint8: p[0] = uint8_t(v); break;
    case FieldType::int16:
    case FieldType::uint16: lgbytes::StoreBE<uint16_t>(p, uint16_t(v)); break;
    case FieldType::int32:
    case FieldType::uint32: lgbytes::StoreBE<uint32_t>(p, uint32_t(v)); break;
    }
}

constexpr bool IsChoice(const Field &f, int64_t v)
{
    for (size_t i = 0; i < f.choiceCount; ++i)
        if (f.choices[i].value == v) return true;
    return false;
}

// What the module works with: a choice outside the named values is the
// default; a number is clamped into its range. A damaged record cannot
// reach outside the module's tables.
constexpr int64_t Clamp(const Field &f, int64_t v)
{
    if (f.choiceCount && !(f.flags & kChoiceNearest)) return IsChoice(f, v) ? v : f.defaultValue;
    return v < f.min ? f.min : v > f.max ? f.max : v;
}

constexpr bool SameName(const char *a, const char *b) { return std::string_view(a) == std::string_view(b); }

constexpr const Field *FindField(const Declaration &d, std::string_view name)
{
    for (size_t i = 0; i < d.count; ++i)
        if (name == d.fields[i].name) return &d.fields[i];
    return nullptr;
}

// The named field's value in a record, clamped; 0 for a name the
// declaration lacks (Valid and the module's tests keep names right).
inline int64_t Get(const Declaration &d, const void *record, std::string_view name)
{
    const Field *f = FindField(d, name);
    if (!f) return 0;
    return Clamp(*f, LoadValue(f->type, static_cast<const uint8_t *>(record) + f->offset));
}

inline void Set(const Declaration &d, void *record, std::string_view name, int64_t v)
{
    if (const Field *f = FindField(d, name)) StoreValue(f->type, static_cast<uint8_t *>(record) + f->offset, v);
}

// Fills a record with the defaults: zeros, then each field's default;
// `fresh` for fields whose default is a fresh value (a random seed).
inline void Defaults(const Declaration &d, void *record, int64_t fresh = 0)
{
    auto *bytes = static_cast<uint8_t *>(record);
    std::memset(bytes, 0, d.size);
    for (size_t i = 0; i < d.count; ++i) {
        const Field &f = d.fields[i];
        StoreValue(f.type, bytes + f.offset, (f.flags & kFieldRandomDefault) ? fresh : f.defaultValue);
    }
}

// A declaration that can be right: fields inside the record and apart,
// ranges inside their types, names unique and plain, defaults in range,
// choices named and distinct.
constexpr bool PlainName(const char *s)
{
    if (!s || !*s) return false;
    for (; *s; ++s) {
        char c = *s;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

constexpr bool Valid(const Declaration &d)
{
    for (size_t i = 0; i < d.count; ++i) {
        const Field &f = d.fields[i];
        const uint32_t end = f.offset + TypeSize(f.type);
        if (!PlainName(f.name) || end > d.size) return false;
        if (f.min > f.max || f.min < TypeMin(f.type) || f.max > TypeMax(f.type)) return false;
        if (!(f.flags & kFieldRandomDefault) && (f.defaultValue < f.min || f.defaultValue > f.max)) return false;
        for (size_t c = 0; c < f.choiceCount; ++c) {
            if (!PlainName(f.choices[c].name)) return false;
            for (size_t k = 0; k < c; ++k)
                if (SameName(f.choices[c].name, f.choices[k].name) || f.choices[c].value == f.choices[k].value)
                    return false;
        }
        if (f.choiceCount && !IsChoice(f, f.defaultValue)) return false;
        for (size_t j = 0; j < i; ++j) {
            const Field &g = d.fields[j];
            if (SameName(f.name, g.name)) return false;
            if (f.offset < g.offset + TypeSize(g.type) && g.offset < end) return false;
        }
    }
    return true;
}

// The description the build stores in the module's resource file:
//   record SIZE
//   field NAME TYPE OFFSET MIN MAX DEFAULT FLAGS UNIT [CHOICE=VALUE ...]
// FLAGS is '-' or a comma-separated list of internal, random, nearest; UNIT is '-'
// when there is none.
inline std::string Describe(const Declaration &d)
{
    std::string out = "record " + std::to_string(d.size) + "\n";
    for (size_t i = 0; i < d.count; ++i) {
        const Field &f = d.fields[i];
        std::string flags;
        if (f.flags & kFieldInternal) flags += "internal";
        if (f.flags & kFieldRandomDefault) flags += std::string(flags.empty() ? "" : ",") + "random";
        if (f.flags & kChoiceNearest) flags += std::string(flags.empty() ? "" : ",") + "nearest";
        out += "field " + std::string(f.name) + " " + TypeName(f.type) + " " + std::to_string(f.offset) + " " +
               std::to_string(f.min) + " " + std::to_string(f.max) + " " + std::to_string(f.defaultValue) + " " +
               (flags.empty() ? "-" : flags) + " " + (f.unit && *f.unit ? f.unit : "-");
        for (size_t c = 0; c < f.choiceCount; ++c)
            out += " " + std::string(f.choices[c].name) + "=" + std::to_string(f.choices[c].value);
        out += "\n";
    }
    return out;
}

}  // namespace lgsettings

// One numeric member of a record struct, with its range, default and unit.
#define LG_SETTINGS_NUMBER(Record, member, lo, hi, def, unit)                                                          \
    ::lgsettings::Field                                                                                                \
    {                                                                                                                  \
        #member, uint32_t(offsetof(Record, member)), ::lgsettings::TypeOf<decltype(Record::member)>(), (lo), (hi),     \
            (def), (unit)                                                                                              \
    }
// One member holding one of the named values in `choices` (an array of
// lgsettings::Choice); values outside them read as the default, or with
// kChoiceNearest in `flagBits` as the nearest end of the choices' range.
#define LG_SETTINGS_CHOICE(Record, member, choices, def, flagBits)                                                     \
    ::lgsettings::Field                                                                                                \
    {                                                                                                                  \
        #member, uint32_t(offsetof(Record, member)), ::lgsettings::TypeOf<decltype(Record::member)>(),                 \
            ::lgsettings::ChoicesMin(choices), ::lgsettings::ChoicesMax(choices), (def), "", (choices),                \
            sizeof(choices) / sizeof((choices)[0]), (flagBits)                                                         \
    }
// A member with flags (internal state, a fresh default): range and default
// as for a number.
#define LG_SETTINGS_FLAGGED(Record, member, lo, hi, def, flagBits)                                                     \
    ::lgsettings::Field                                                                                                \
    {                                                                                                                  \
        #member, uint32_t(offsetof(Record, member)), ::lgsettings::TypeOf<decltype(Record::member)>(), (lo), (hi),     \
            (def), "", nullptr, 0, (flagBits)                                                                          \
    }
#define LG_SETTINGS_DECLARATION(Record, fields)                                                                        \
    ::lgsettings::Declaration { uint32_t(sizeof(Record)), (fields), sizeof(fields) / sizeof((fields)[0]) }
