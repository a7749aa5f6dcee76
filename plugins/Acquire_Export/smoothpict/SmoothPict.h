// smoothpict: a picture file drawn at a chosen size, smoothed by drawing
// it at four times the size and averaging each 4 x 4 block.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/AcquireExport.h"

namespace smoothpict {

constexpr int16_t kSizeDialog = 16001;
constexpr int16_t kEmptyAlert = 16007;
constexpr int16_t kItemWidth = 4, kItemHeight = 6, kItemGrey = 11, kItemColour = 12, kItemConstrain = 13,
                  kItemMemory = 15;
constexpr int32_t kMaxSide = 2048;

// The size chosen in the dialog.
struct SizeChoice {
    int32_t width = 0, height = 0;
    bool colour = true;
};

// Side values the dialog works with: 1 to 2^31 - 1, whatever was typed.
int32_t ClampSide(int64_t v);
// The other side keeping the picture's proportions: value x other / base.
int32_t ProportionalSide(int64_t value, int64_t other, int64_t base);
// The memory line: "K K", or "M.T Mb" above 1024 K.
std::string MemoryLine(int64_t width, int64_t height, bool colour);

// Runs dialog 16001 for a picture of picW x picH; false when cancelled.
// `choice` comes in with the remembered colour flag.
bool AskSize(const AcquireRecord *record, int32_t picW, int32_t picH, SizeChoice &choice);

}  // namespace smoothpict
