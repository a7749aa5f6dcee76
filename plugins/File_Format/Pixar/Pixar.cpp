// Pixar: reads Pixar picture files of one to four 8-bit or 12-bit channels
// in raw or run-length encoded tiles, and writes greyscale and RGB images
// (with one extra channel at most) as one raw tile. Entry and selector
// dispatch.
#include "FormatDialogs.h"
#include "PixarFormat.h"
#include "protocol/Entry.h"
#include "protocol/Selectors.h"

namespace pixar {

namespace {

void InitGlobals(PixarGlobals &) {}

void Dispatch(PixarGlobals &g, int16_t selector)
{
    switch (selector) {
    case formatSelectorAbout: fmtcommon::DoAbout(); break;
    case formatSelectorReadPrepare: DoReadPrepare(g); break;
    case formatSelectorReadStart: DoReadStart(g); break;
    case formatSelectorReadContinue: DoReadContinue(g); break;
    case formatSelectorReadFinish: DoReadFinish(g); break;
    case formatSelectorOptionsPrepare: g.stuff->memoryRequest = 0; break;
    case formatSelectorOptionsStart: DoOptionsStart(g); break;
    case formatSelectorOptionsContinue: break;
    case formatSelectorOptionsFinish: break;
    case formatSelectorEstimatePrepare: DoEstimatePrepare(g); break;
    case formatSelectorEstimateStart: DoEstimateStart(g); break;
    case formatSelectorEstimateContinue: g.stuff->pixels = nullptr; break;
    case formatSelectorEstimateFinish: DoEstimateFinish(g); break;
    case formatSelectorWritePrepare: DoWritePrepare(g); break;
    case formatSelectorWriteStart: DoWriteStart(g); break;
    case formatSelectorWriteContinue: DoWriteContinue(g); break;
    case formatSelectorWriteFinish: DoWriteFinish(g); break;
    default: g.result = resultUnsupported; break;
    }
}

} // namespace

}  // namespace pixar

PLUGIN_ENTRY(main_entry, PixarEntry, FormatBlock)
{
    fmtcommon::RunEntry<pixar::PixarGlobals>(selector, record, data, result, pixar::InitGlobals, pixar::Dispatch);
}
