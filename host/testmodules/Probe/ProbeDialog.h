// Probe's dialog (16001): the tile size, whether the filter applies the
// selection itself, and a preview of the output it computed for the
// dialog's call.
#pragma once

#include "ProbeSettings.h"
#include "protocol/FilterRecord.h"

enum class ProbeDialogResult { ok, cancelled, failed };

// Shows the dialog, runs it to OK or Cancel, and on OK stores the choices
// in the settings.
ProbeDialogResult RunProbeDialog(FilterRecord *record, ProbeSettings *settings);
