// gifformat: opens GIF87a and GIF89a files, every image of a file
// composited onto its logical screen, and saves indexed, greyscale and
// bitmap documents as GIF87a. Entry and selector dispatch.
#include "FormatDialogs.h"
#include "GIFFormat.h"
#include "protocol/Entry.h"
#include "protocol/Selectors.h"

namespace gif {

namespace {

void InitGlobals(GIFGlobals &) {}

void Dispatch(GIFGlobals &g, int16_t selector)
{
    switch (selector) {
    case formatSelectorAbout: fmtcommon::DoAbout(); break;
    case formatSelectorReadPrepare: DoReadPrepare(g); break;
    case formatSelectorReadStart: DoReadStart(g); break;
    case formatSelectorReadContinue: DoReadContinue(g); break;
    case formatSelectorReadFinish: DoReadFinish(g); break;
    case formatSelectorOptionsPrepare: DoOptionsPrepare(g); break;
    case formatSelectorOptionsStart: DoOptionsStart(g); break;
    case formatSelectorOptionsContinue: break;
    case formatSelectorOptionsFinish: break;
    case formatSelectorEstimatePrepare: DoEstimatePrepare(g); break;
    case formatSelectorEstimateStart: DoEstimateStart(g); break;
    case formatSelectorEstimateContinue: g.stuff->pixels = nullptr; break;
    case formatSelectorEstimateFinish: break;
    case formatSelectorWritePrepare: DoWritePrepare(g); break;
    case formatSelectorWriteStart: DoWriteStart(g); break;
    case formatSelectorWriteContinue: DoWriteContinue(g); break;
    case formatSelectorWriteFinish: DoWriteFinish(g); break;
    default: g.result = resultUnsupported; break;
    }
}

}  // namespace

}  // namespace gif

PLUGIN_ENTRY(main_entry, GIFEntry, FormatBlock)
{
    fmtcommon::RunEntry<gif::GIFGlobals>(selector, record, data, result, gif::InitGlobals, gif::Dispatch);
}
