// Crystallize: flat-coloured polygonal cells around points scattered on a
// jittered grid, each cell painted with the colour under its point and the
// borders blended over a pixel.
#include "CellLattice.h"
#include "CellSettings.h"
#include "protocol/Entry.h"

PLUGIN_ENTRY(main, CrystallizeEntry, FilterRecord)
{
    pixelate::CellEntry(selector, record, data, result, pixelate::CellKind::crystal, pixelate::kCrystallizeSettings);
}
