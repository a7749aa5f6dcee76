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

// The parts of the run (LM_Dialog.cpp).
int16_t LM_ConstructParameterDialog(LM_ModuleState &m);
int16_t LM_SetUpPreview(LM_ModuleState &m);  // geometry, item 8 moved, the buffers
void LM_SetFirstPreviewTileRects(LM_ModuleState &m);
bool LM_SetNextPreviewTileRects(LM_ModuleState &m);  // false after the last tile
void LM_PreviewToBumpRects(LM_ModuleState &m);
void LM_BumpToPreviewRects(LM_ModuleState &m);
void LM_CalcTilePreview(LM_ModuleState &m);
void LM_CalcTileBumpPreview(LM_ModuleState &m);
// 0 after OK, 1 after Cancel, or an error.
int16_t LM_DoParameterDialog(LM_ModuleState &m);
int16_t LM_GeneratePreview(LM_ModuleState &m);
int16_t LM_ShadePreview(LM_ModuleState &m);
Boolean LM_DialogFilter(DialogPtr d, EventRecord *event, int16_t *item);

// The lights on the work area, the current one with its handles;
// `except` is left out (-1: none).
void DrawLights(const LM_globals &g, int except);
void DrawInactiveLights(const LM_globals &g, int except);

// Item drawers (user items of dialog 16000).
void LM_DrawAmbientColorBox(DialogPtr d, int16_t item);
void LM_DrawLightColorBox(DialogPtr d, int16_t item);
void LM_DrawWorkArea(DialogPtr d, int16_t item);
void LM_DrawPreview(DialogPtr d, int16_t item);
void LM_DrawOKOutline(DialogPtr d, int16_t item);
void LM_DrawLightWell(DialogPtr d, int16_t item);
void LM_DrawGroupBox(DialogPtr d, int16_t item);
void LM_DrawSmallButton(DialogPtr d, int16_t item);
void LM_DrawPropertiesTitle(DialogPtr d, int16_t item);
void LM_DrawTrash(DialogPtr d, int16_t item);
void LM_DrawInverseTrash(DialogPtr d, int16_t item);

// Settings <-> controls.
void LM_FetchGloss(DialogPtr d, LM_globals &g);
void LM_FetchMaterial(DialogPtr d, LM_globals &g);
void LM_FetchExposure(DialogPtr d, LM_globals &g);
void LM_FetchAmbience(DialogPtr d, LM_globals &g);
void LM_FetchIntensity(DialogPtr d, LM_globals &g);
void LM_FetchFocus(DialogPtr d, LM_globals &g);
void LM_FetchBumpAmplitude(DialogPtr d, LM_globals &g);
void LM_FetchWhiteIsHigh(DialogPtr d, LM_globals &g);
void LM_FetchBumpMap(DialogPtr d, LM_globals &g);
void LM_SetGlobalsToDialog(DialogPtr d, LM_globals &g);
void LM_GetGlobalsFromDialog(DialogPtr d, LM_globals &g);
void LM_SetCurLightToDialog(DialogPtr d, LM_globals &g);

// Styles from the dialog: a name to save under (false when cancelled);
// confirmations give nonzero when the user declines.
bool LM_AskSaveAsName(Str255 name);
int LM_ConfirmOverwrite(ConstStr255Param name);
int LM_ConfirmDelete(ConstStr255Param name);
void LM_FileDeleteLockedError(ConstStr255Param name);
void LM_FileSaveLockedError(ConstStr255Param name);
