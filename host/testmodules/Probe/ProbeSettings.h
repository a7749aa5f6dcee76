// Settings record of the Probe test filter. The host keeps it between runs
// like any filter's settings; the module also writes what it observed into
// it, so that tests (and a person with plughost) can see what the host did.
#pragma once

#include "protocol/Endian.h"

enum ProbeScenario : int16_t {
    kProbeInvertTiles = 0,   // tile walk: inverts every plane of the target
    kProbeAdvanceBands = 1,  // one continue pulls band after band through advanceProc
    kProbeFillOutput = 2,    // output rectangles only: fills with the foreground colour
    kProbeAbsolutePlane = 3, // copies absolute plane `option` into plane 0
    kProbeEdgePadding = 4,   // copies the target shifted by `option` pixels, edges replicated
    kProbeBadPlanes = 5,     // asks for a plane the document lacks
    kProbeBadMode = 6,       // refuses every mode but RGB
    kProbeOutside = 7,       // asks for input outside the image without padding
    kProbeNoResult = 8,      // returns from continue without writing a result
    kProbeOverlapTiles = 9,  // no input; each output tile also takes the row above and the
                             // column left of it, and inverts what the output buffer holds
    kProbeWriteInStart = 10, // start does the whole walk, each tile through advanceProc, and
                             // inverts it; no continue call is needed
};

enum : int16_t {
    kProbeOptionOwnMask = 1,       // apply the selection itself (autoMasking off)
    kProbeOptionAdvanceInStart = 2, // fetch the first band through advanceProc during start
    kProbeOptionCancelDialog = 4,  // the dialog ends with Cancel
    kProbeOptionShowDialog = 8,    // the dialog call shows the real dialog (dialog 16001)
};

struct ProbeSettings {
    be_int16 scenario;
    be_int16 tileWidth;        // the dialog's tile size sets both
    be_int16 tileHeight;
    be_int16 option;
    be_int32 previewRate;      // Fixed sampling step chosen in parameters
    // Observations.
    be_int32 continueCalls;
    be_int32 advanceCalls;
    be_int32 progressCalls;
    be_int16 previewRows;      // size of the sampled input seen by the dialog
    be_int16 previewCols;
    be_uint32 previewChecksum; // sum of the sampled input bytes
    be_uint32 startChecksum;   // sum of the bytes fetched by advanceProc in start
    be_int16 srcPlanes;        // planes requested at start
    be_int16 interpolation;    // hostQuery(2) answer
    be_int16 channelCount;     // propertyProc 'nuch'
    be_int16 reserved;
    uint8_t lastChannelName[32]; // propertyProc 'nmch' of the last channel, length-prefixed
};
static_assert(sizeof(ProbeSettings) == 76);

constexpr int16_t kProbeDefaultTile = 64;
constexpr int16_t kProbeMaxTile = 4096;

// Dialog 16001's items.
enum : int16_t {
    kProbeItemOK = 1,
    kProbeItemCancel = 2,
    kProbeItemOutline = 3,
    kProbeItemTileSize = 4,
    kProbeItemOwnMask = 5,
    kProbeItemPreview = 6,
};
