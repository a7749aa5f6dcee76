// Crystallize: flat-coloured polygonal cells around points scattered on a
// jittered grid, each cell painted with the colour under its point and the
// borders blended over a pixel.
#include "CellLattice.h"
#include "protocol/Entry.h"

namespace {
constexpr int16_t kCrystallizeDefaultSize = 10;
}

PLUGIN_ENTRY(main, CrystallizeEntry, FilterRecord)
{
    pixelate::CellEntry(selector, record, data, result, pixelate::CellKind::crystal, kCrystallizeDefaultSize);
}
