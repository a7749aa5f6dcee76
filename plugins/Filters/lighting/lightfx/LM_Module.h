// The lighting filter's state between calls (behind the data cell), and
// the dialog run's procedures that the entry (lightfx.cpp) calls.
#pragma once

#include <cstdint>
#include <memory>

#include "LM_Model.h"
#include "LM_Preview.h"
#include "LM_Shade.h"
#include "ridedu/windows/Dialogs.h"

constexpr int16_t kLM_DialogID = 16000;
constexpr int kLM_WorkAreaItem = 6, kLM_PreviewItem = 8;

struct LM_ModuleState {
    LM_globals globals;
    std::unique_ptr<LM_params> params;  // the record of this run, native
    LM_bump_map bump;
    bool bumpAllocated = false;
    bool withTexture = false;
    bool bumpStored = false;  // the texture of the current tile is in `bump`
    int32_t tilesDone = 0, tilesTotal = 0;
    int16_t result = 0;

    // The dialog run.
    DialogPtr dialog = nullptr;
    Handle dialogTemplate = nullptr;  // 'DLOG' 16000, unpurgeable while the dialog is up
    LM_PreviewBuffers preview;
    Rect previewArea{};      // the preview in the sampled grid the host delivers
    Rect previewTile{};      // the preview tile being gathered (sampled grid)
    bool gatheringTexture = false;  // the current tile's texture is asked for
    int16_t gatherChannel = 0;      // the texture channel gathered with the tiles
    std::unique_ptr<LM_params> previewParams;
    LM_bump_map previewBump;
};

// The dialog's side of start and continue (LM_Dialog.cpp).
// Builds the dialog, computes the preview geometry and its buffers and
// asks for the first preview tile.
int16_t LM_StartDialogRun(LM_ModuleState &m);
// Continue while the dialog flag is set: gathers a preview tile, or runs
// the dialog once the preview is complete. `finalStart` is called after OK
// to start the final render.
int16_t LM_ContinueDialogRun(LM_ModuleState &m, int16_t (*finalStart)(LM_ModuleState &));
// Frees the preview buffers and disposes a dialog an error left.
void LM_FinishDialogRun(LM_ModuleState &m);
