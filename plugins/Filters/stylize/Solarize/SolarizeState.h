// Solarize's state block, kept through the data cell for the life of the
// module.
#pragma once

#include <cstdint>

#include "protocol/FilterRecord.h"

constexpr int16_t kSolarizeAboutID = 16000;
constexpr int32_t kSolarizeTile = 256;  // tiles of at most 256 x 256

struct SolarizeState {
    FilterRecord *record;
    int16_t resultCode;
    uint8_t table[256];  // v for v below 128, 255 - v from 128 on
    int16_t tileWidth, tileHeight;
};
static_assert(sizeof(SolarizeState) == 272);

// The look-up table: every sample of the bright half inverted.
void BuildSolarizeTable(uint8_t table[256]);
// Each of `count` bytes replaced by its table entry.
void SolarizeBytes(const uint8_t table[256], uint8_t *bytes, size_t count);
// Whether `table` holds what BuildSolarizeTable makes; then
// SolarizeBytesByFormula gives what SolarizeBytes would, faster.
bool IsSolarizeTable(const uint8_t table[256]);
void SolarizeBytesByFormula(uint8_t *bytes, size_t count);
