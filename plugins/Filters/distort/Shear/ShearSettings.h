// Shear's settings record, kept by the host behind parameterHandle:
// 408 bytes, big-endian. The edge mode, the number of control points, the
// first and last point's indices, then 50 point shifts (Fixed, editor
// pixels, positive to the right) and 50 point rows (editor rows 0..128).
// Declared once, for the module and the host.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

constexpr int32_t kShearMaxPoints = 50;
constexpr int32_t kShearEditorSize = 128;       // the editor is 128 x 128 pixels
constexpr int32_t kShearMaxShift = 64 * 65536;  // editor pixels either side of the centre, Fixed

struct ShearSettings {
    be_int16 edgeMode;    // 0 wrap around, 1 take the edge
    be_int16 pointCount;  // 2..50
    be_int16 firstPoint;  // always 0
    be_int16 lastPoint;   // always pointCount - 1
    be_int32 shift[kShearMaxPoints];
    be_int32 row[kShearMaxPoints];
};
static_assert(sizeof(ShearSettings) == 408);

namespace shear_settings {

inline constexpr lgsettings::Choice kEdgeModes[] = {{"wrap", 0}, {"edge", 1}};

// Field names of the point arrays: shift0..shift49, row0..row49.
struct Names {
    char text[2 * kShearMaxPoints][8];
};
constexpr Names MakeNames()
{
    Names n{};
    for (int i = 0; i < 2 * kShearMaxPoints; ++i) {
        const char *stem = i < kShearMaxPoints ? "shift" : "row";
        int k = 0;
        while (stem[k]) {
            n.text[i][k] = stem[k];
            ++k;
        }
        const int index = i % kShearMaxPoints;
        if (index >= 10) n.text[i][k++] = char('0' + index / 10);
        n.text[i][k] = char('0' + index % 10);
    }
    return n;
}
// Internal to each translation unit: the compiler can only fold the names'
// addresses in constant expressions for a variable of its own.
constexpr Names kNames = MakeNames();

constexpr size_t kFieldCount = 4 + 2 * kShearMaxPoints;
constexpr std::array<lgsettings::Field, kFieldCount> MakeFields()
{
    std::array<lgsettings::Field, kFieldCount> f{};
    f[0] = LG_SETTINGS_CHOICE(ShearSettings, edgeMode, kEdgeModes, 0, 0);
    f[1] = LG_SETTINGS_NUMBER(ShearSettings, pointCount, 2, kShearMaxPoints, 2, "");
    f[2] = LG_SETTINGS_FLAGGED(ShearSettings, firstPoint, 0, 0, 0, lgsettings::kFieldInternal);
    f[3] = LG_SETTINGS_FLAGGED(ShearSettings, lastPoint, 1, kShearMaxPoints - 1, 1, lgsettings::kFieldInternal);
    for (int i = 0; i < kShearMaxPoints; ++i) {
        f[size_t(4 + i)] = lgsettings::Field{kNames.text[i],
                                             uint32_t(offsetof(ShearSettings, shift) + 4 * size_t(i)),
                                             lgsettings::FieldType::int32,
                                             -kShearMaxShift,
                                             kShearMaxShift,
                                             0,
                                             "editor-pixels/65536"};
        f[size_t(4 + kShearMaxPoints + i)] =
            lgsettings::Field{kNames.text[kShearMaxPoints + i],
                              uint32_t(offsetof(ShearSettings, row) + 4 * size_t(i)),
                              lgsettings::FieldType::int32,
                              0,
                              kShearEditorSize,
                              i == 0 ? 1 : i == 1 ? kShearEditorSize : 0,
                              "editor-rows"};
    }
    return f;
}
constexpr std::array<lgsettings::Field, kFieldCount> kFields = MakeFields();

}  // namespace shear_settings

constexpr lgsettings::Declaration kShearSettings{uint32_t(sizeof(ShearSettings)),
                                                        shear_settings::kFields.data(),
                                                        shear_settings::kFields.size()};
static_assert(lgsettings::Valid(kShearSettings));

// The defaults: two points, both unshifted, at rows 1 and 128; wrap mode.
inline void ShearSettingsDefaults(ShearSettings &s) { lgsettings::Defaults(kShearSettings, &s); }

// The curve a record describes, as the filter works with it.
struct ShearCurve {
    int16_t edgeMode, pointCount, firstPoint, lastPoint;
    int32_t shift[kShearMaxPoints];
    int32_t row[kShearMaxPoints];
};

// A stored record the filter can run on: edge mode 0 or 1; 2 to 50 points,
// the first at index 0 and the last at count - 1; rows strictly increasing
// within 0..128; shifts within 64 editor pixels either side. Anything else
// could reach past the point arrays or the editor's curve, or overflow the
// scaling, so it is not used.
inline bool ShearCurveValid(const ShearCurve &c)
{
    if (c.edgeMode != 0 && c.edgeMode != 1) return false;
    if (c.pointCount < 2 || c.pointCount > kShearMaxPoints) return false;
    if (c.firstPoint != 0 || c.lastPoint != c.pointCount - 1) return false;
    for (int i = 0; i < c.pointCount; ++i) {
        if (c.row[i] < 0 || c.row[i] > kShearEditorSize) return false;
        if (i > 0 && c.row[i] <= c.row[i - 1]) return false;
        if (c.shift[i] < -kShearMaxShift || c.shift[i] > kShearMaxShift) return false;
    }
    return true;
}

inline ShearCurve ShearCurveFromRecord(const ShearSettings &s)
{
    ShearCurve c{};
    c.edgeMode = s.edgeMode;
    c.pointCount = s.pointCount;
    c.firstPoint = s.firstPoint;
    c.lastPoint = s.lastPoint;
    for (int i = 0; i < kShearMaxPoints; ++i) {
        c.shift[i] = s.shift[i];
        c.row[i] = s.row[i];
    }
    return c;
}

// The record's curve when it is sound, the defaults' otherwise.
inline ShearCurve ShearSettingsCurve(const ShearSettings &s)
{
    ShearCurve c = ShearCurveFromRecord(s);
    if (ShearCurveValid(c)) return c;
    ShearSettings defaults;
    ShearSettingsDefaults(defaults);
    return ShearCurveFromRecord(defaults);
}

inline void ShearSettingsStore(ShearSettings &s, const ShearCurve &c)
{
    s.edgeMode = c.edgeMode;
    s.pointCount = c.pointCount;
    s.firstPoint = c.firstPoint;
    s.lastPoint = c.lastPoint;
    for (int i = 0; i < kShearMaxPoints; ++i) {
        s.shift[i] = i < c.pointCount ? c.shift[i] : 0;
        s.row[i] = i < c.pointCount ? c.row[i] : 0;
    }
}
