// The settings record, its ramps, its file and the per-display file name.
#pragma once

#include <cstdint>
#include <string>

#include "calibcore.h"

static_assert(sizeof(Adjustments) == 22, "the settings record is 22 bytes");

inline constexpr uint32_t kSettingsMagic = 0x43414C49;  // "ILAC" low byte first
inline constexpr int kSettingsFileSize = 26;

void SetDefaultAdjustments(Adjustments *settings);
// A trim of -100..100 as a multiplier of 0.5..2.0 (1.0 at 0).
double ConvertRange(short value);

// Little-endian values through a stream; false at the first byte that
// cannot be written or read.
bool Write16(FILE *stream, int16_t value);
bool Write32(FILE *stream, uint32_t value);
bool Read16(FILE *stream, int16_t *value);
bool Read32(FILE *stream, uint32_t *value);

// The system settings file name for a display given by its name string
// ("host:0.0") and default screen, on the machine `host` (null: unknown).
std::string SettingsFileName(const char *displayName, int screen, const char *host);
// The display number and screen a display name gives (screen 0 when it
// names none); false when it holds no display number.
bool ParseDisplayName(const char *displayName, long *number, int *screen);
// The folder of the system settings: $HOME, else "/".
std::string SettingsFolder();
// The system settings path of a display (null: $DISPLAY's name).
std::string SystemSettingsPath(Display *display);
