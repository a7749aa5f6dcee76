// iffimage: reads and writes ILBM pictures (bit planes of 1 to 8 planes
// with a colour map, 24-bit, hold-and-modify on reading), uncompressed or
// ByteRun1. Entry and selector dispatch.
#include "FormatDialogs.h"
#include "IffFormat.h"
#include "protocol/Entry.h"
#include "protocol/Selectors.h"

namespace iffimage {

namespace {

void InitGlobals(IffGlobals &) {}

void Dispatch(IffGlobals &g, int16_t selector)
{
    // Each host selector goes to one procedure. Prepare selectors set memoryRequest to 0, the
    // options continue and finish steps do nothing, and any selector not listed reports
    // resultUnsupported.
    switch (selector) {
    case formatSelectorAbout: fmtcommon::DoAbout(); break;
    case formatSelectorReadPrepare: g.stuff->memoryRequest = 0; break;
    case formatSelectorReadStart: DoReadStart(g); break;
    case formatSelectorReadContinue: DoReadContinue(g); break;
    case formatSelectorReadFinish: DoReadFinish(g); break;
    case formatSelectorOptionsPrepare: g.stuff->memoryRequest = 0; break;
    case formatSelectorOptionsStart: DoOptionsStart(g); break;
    case formatSelectorOptionsContinue: break;
    case formatSelectorOptionsFinish: break;
    case formatSelectorEstimatePrepare: g.stuff->memoryRequest = 0; break;
    case formatSelectorEstimateStart: DoEstimateStart(g); break;
    case formatSelectorEstimateContinue: g.stuff->pixels = nullptr; break;
    case formatSelectorEstimateFinish: g.stuff->pixels = nullptr; break;
    case formatSelectorWritePrepare: g.stuff->memoryRequest = 0; break;
    case formatSelectorWriteStart: DoWriteStart(g); break;
    case formatSelectorWriteContinue: DoWriteContinue(g); break;
    case formatSelectorWriteFinish: DoWriteFinish(g); break;
    default: g.result = resultUnsupported; break;
    }
}

}  // namespace

}  // namespace iffimage

PLUGIN_ENTRY(main_entry, IffImageEntry, FormatBlock)
{
    // RunEntry receives this module's globals type together with InitGlobals, which sets nothing,
    // and Dispatch, which handles the selector.
    fmtcommon::RunEntry<iffimage::IffGlobals>(selector, record, data, result, iffimage::InitGlobals,
                                              iffimage::Dispatch);
}
