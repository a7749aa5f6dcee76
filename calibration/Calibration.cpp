// Calibration: the settings record, the three tone ramps, the settings file
// and the name of each display's system settings file.
#include "Calibration.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

void SetDefaultAdjustments(Adjustments *settings)
{
    for (int c = 0; c < 3; ++c) {
        settings->whitePoint[c] = 255;
        settings->blackPoint[c] = 0;
        settings->colorBalance[c] = 0;
    }
    settings->gammaTarget = 180;
    settings->gammaOffset = 0;
}

double ConvertRange(short value)
{
    if (value < 0) return (value + 100) * 0.005 + 0.5;
    return (value + 100) * 0.01;
}

namespace {

// A level computed from any settings into a byte: NaN is 0, and values
// beyond either end take that end (a file may hold any 16-bit fields).
int ClampLevel(double value)
{
    if (!(value > 0.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<int>(value);
}

int ClampLevel(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

}  // namespace

extern "C" void MakeRamps(const Adjustments *settings, double base, unsigned char *red, unsigned char *green,
                          unsigned char *blue)
{
    unsigned char *ramps[3] = {red, green, blue};
    const double factor = ConvertRange(settings->gammaOffset) * (settings->gammaTarget / 100.0);
    double exponent[3];
    for (int c = 0; c < 3; ++c) exponent[c] = base / (ConvertRange(settings->colorBalance[c]) * factor);

    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ramps[c][i] = ClampLevel(std::pow(i / 255.0, exponent[c]) * 255.0 + 0.5);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            const int black = settings->blackPoint[c];
            ramps[c][i] = ClampLevel(black + (255 - black) * ramps[c][i] / 255);
        }
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ramps[c][i] = ClampLevel(ramps[c][i] * settings->whitePoint[c] / 255);
}

bool Write16(FILE *stream, int16_t value)
{
    const auto v = static_cast<uint16_t>(value);
    return putc(v & 0xFF, stream) != EOF && putc(v >> 8, stream) != EOF;
}

bool Write32(FILE *stream, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (putc((value >> shift) & 0xFF, stream) == EOF) return false;
    return true;
}

bool Read16(FILE *stream, int16_t *value)
{
    const int low = getc(stream);
    if (low == EOF) return false;
    const int high = getc(stream);
    if (high == EOF) return false;
    *value = static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
    return true;
}

bool Read32(FILE *stream, uint32_t *value)
{
    uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int byte = getc(stream);
        if (byte == EOF) return false;
        v |= static_cast<uint32_t>(byte) << shift;
    }
    *value = v;
    return true;
}

namespace {

// The fields in file order.
void FileFields(Adjustments *s, short *fields[11])
{
    short *order[11] = {&s->gammaTarget,     &s->gammaOffset,     &s->blackPoint[0],   &s->blackPoint[1],
                        &s->blackPoint[2],   &s->whitePoint[0],   &s->whitePoint[1],   &s->whitePoint[2],
                        &s->colorBalance[0], &s->colorBalance[1], &s->colorBalance[2]};
    memcpy(fields, order, sizeof order);
}

}  // namespace

extern "C" bool ReadAdjustments(FILE *stream, Adjustments *settings)
{
    uint32_t magic = 0;
    if (!Read32(stream, &magic) || magic != kSettingsMagic) return false;
    short *fields[11];
    FileFields(settings, fields);
    for (short *field : fields)
        if (!Read16(stream, field)) return false;
    return true;
}

extern "C" bool WriteAdjustments(FILE *stream, const Adjustments *settings)
{
    if (!Write32(stream, kSettingsMagic)) return false;
    short *fields[11];
    // Every field as it is, the red white point too: a value the window
    // allows (0..255) comes back unchanged.
    FileFields(const_cast<Adjustments *>(settings), fields);
    for (const short *field : fields)
        if (!Write16(stream, *field)) return false;
    return true;
}

bool ParseDisplayName(const char *displayName, long *number, int *screen)
{
    if (displayName == nullptr) return false;
    // The display number follows the last ':' (a host may be an IPv6
    // address full of them); every digit of it counts.
    const char *colon = strrchr(displayName, ':');
    if (colon == nullptr) return false;
    const char *p = colon + 1;
    long n = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (++digits > 9) return false;
        else n = n * 10 + (*p - '0');
    if (digits == 0 || (*p != '\0' && *p != '.')) return false;
    long s = 0;
    if (*p == '.') {
        ++p;
        digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (++digits > 9) return false;
            else s = s * 10 + (*p - '0');
        if (digits == 0 || *p != '\0') return false;
    }
    *number = n;
    *screen = static_cast<int>(s);
    return true;
}

std::string SettingsFileName(const char *displayName, int screen, const char *host)
{
    long number = 0;
    int named = 0;
    if (host == nullptr || *host == '\0' || !ParseDisplayName(displayName, &number, &named))
        return ".localhost:0.0.lgc";
    return "." + std::string(host) + ":" + std::to_string(number) + "." + std::to_string(screen) + ".lgc";
}

namespace {

// The machine's name, at most 64 characters; empty when unknown.
std::string HostName()
{
    char name[65] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    name[64] = '\0';
    return name;
}

std::string NameFor(Display *display)
{
    const std::string host = HostName();
    if (display != nullptr)
        return SettingsFileName(DisplayString(display), DefaultScreen(display), host.c_str());
    // No connection: the name and screen come from the display's name.
    const char *name = getenv("DISPLAY");
    long number = 0;
    int screen = 0;
    ParseDisplayName(name, &number, &screen);
    return SettingsFileName(name, screen, host.c_str());
}

}  // namespace

extern "C" char *DefaultFileName(Display *display) { return strdup(NameFor(display).c_str()); }

std::string SettingsFolder()
{
    const char *home = getenv("HOME");
    return home != nullptr ? home : "/";
}

std::string SystemSettingsPath(Display *display) { return SettingsFolder() + "/" + NameFor(display); }

extern "C" Adjustments *LoadDefaultFile(Display *display, double base, unsigned char *red, unsigned char *green,
                                        unsigned char *blue)
{
    // Without a display, the default one is opened for the call; when none
    // opens, the file is still found by the name in $DISPLAY.
    Display *opened = display == nullptr ? XOpenDisplay(nullptr) : nullptr;
    const std::string path = SystemSettingsPath(display != nullptr ? display : opened);
    if (opened != nullptr) XCloseDisplay(opened);

    Adjustments *settings = static_cast<Adjustments *>(malloc(sizeof(Adjustments)));
    FILE *file = settings != nullptr ? fopen(path.c_str(), "r") : nullptr;
    const bool read = file != nullptr && ReadAdjustments(file, settings);
    if (file != nullptr) fclose(file);
    if (read) {
        MakeRamps(settings, base, red, green, blue);
        return settings;
    }
    free(settings);
    for (int i = 0; i < 256; ++i) red[i] = green[i] = blue[i] = static_cast<unsigned char>(i);
    return nullptr;
}
