// PCX: reads and writes PCX files (1-bit bitmaps, 2 to 16 colours in bit
// planes or packed pixels, 256 colours or greys in bytes, and 24-bit RGB in
// three byte planes), all run-length encoded. Entry and selector dispatch.
#include "FormatDialogs.h"
#include "PCXFormat.h"
#include "protocol/Entry.h"
#include "protocol/Selectors.h"

namespace pcx {

void ShowTruncatedAlert() { fmtcommon::ShowAlert(1000); }

namespace {

void InitGlobals(PCXGlobals &g)
{
    for (int i = 0; i < 8; ++i) g.bitMask[i] = uint8_t(1u << i);
}

void Dispatch(PCXGlobals &g, int16_t selector)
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
    case formatSelectorEstimateContinue: DoEstimateContinue(g); break;
    case formatSelectorEstimateFinish: DoEstimateFinish(g); break;
    case formatSelectorWritePrepare: DoWritePrepare(g); break;
    case formatSelectorWriteStart: DoWriteStart(g); break;
    case formatSelectorWriteContinue: DoWriteContinue(g); break;
    case formatSelectorWriteFinish: DoWriteFinish(g); break;
    default: g.result = resultUnsupported; break;
    }
}

} // namespace

}  // namespace pcx

PLUGIN_ENTRY(main_entry, PCXEntry, FormatBlock)
{
    fmtcommon::RunEntry<pcx::PCXGlobals>(selector, record, data, result, pcx::InitGlobals, pcx::Dispatch);
}
