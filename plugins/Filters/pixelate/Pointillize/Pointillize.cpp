// Pointillize: round dots of the colours under points scattered on a
// jittered grid, each colour moved a little at random, on the background
// colour.
#include "CellLattice.h"
#include "CellSettings.h"
#include "protocol/Entry.h"

PLUGIN_ENTRY(main, PointillizeEntry, FilterRecord)
{
    pixelate::CellEntry(selector, record, data, result, pixelate::CellKind::dot, pixelate::kPointillizeSettings);
}
