// Pointillize: round dots of the colours under points scattered on a
// jittered grid, each colour moved a little at random, on the background
// colour.
#include "CellLattice.h"
#include "protocol/Entry.h"

namespace {
constexpr int16_t kPointillizeDefaultSize = 5;
}

PLUGIN_ENTRY(main, PointillizeEntry, FilterRecord)
{
    pixelate::CellEntry(selector, record, data, result, pixelate::CellKind::dot, kPointillizeDefaultSize);
}
