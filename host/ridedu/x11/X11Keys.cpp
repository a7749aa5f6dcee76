// X keys as the Toolbox sees them: a table of key symbols for the keys that
// have a fixed character and key code (Return, Enter, arrows, keypad,
// function keys ...) and for the modifier keys; other keys give the
// character X looks up for them, in Mac Roman, and a key code from their
// unmodified character on a US keyboard.
//
// Alt and Meta are Command, Super, Mode_switch and ISO_Level3_Shift
// (AltGr) are Option, Shift and Control are themselves.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "ridedu/files/MacRoman.h"
#include "ridedu/x11/X11Internal.h"

namespace ridedu::x11 {

namespace {

struct KeyRow {
    KeySym symbol;
    uint8_t charCode;
    uint8_t keyCode;
};

// Character codes: Enter 3, Backspace 8, Tab 9, Return 13, Escape 27,
// arrows 28-31 (left, right, up, down), forward delete 127, Home 1, End 4,
// Page Up 11, Page Down 12, Help 5, function keys 16.
constexpr KeyRow kKeys[] = {
    {XK_Return, 13, 0x24},     {XK_KP_Enter, 3, 0x4C},   {XK_Escape, 27, 0x35},   {XK_Tab, 9, 0x30},
    {XK_ISO_Left_Tab, 9, 0x30}, {XK_BackSpace, 8, 0x33}, {XK_Delete, 127, 0x75},  {XK_KP_Delete, 127, 0x75},
    {XK_Left, 28, 0x7B},       {XK_Right, 29, 0x7C},     {XK_Up, 30, 0x7E},       {XK_Down, 31, 0x7D},
    {XK_KP_Left, 28, 0x7B},    {XK_KP_Right, 29, 0x7C},  {XK_KP_Up, 30, 0x7E},    {XK_KP_Down, 31, 0x7D},
    {XK_Home, 1, 0x73},        {XK_End, 4, 0x77},        {XK_Prior, 11, 0x74},    {XK_Next, 12, 0x79},
    {XK_KP_Home, 1, 0x73},     {XK_KP_End, 4, 0x77},     {XK_KP_Prior, 11, 0x74}, {XK_KP_Next, 12, 0x79},
    {XK_Help, 5, 0x72},        {XK_Insert, 5, 0x72},     {XK_space, 32, 0x31},    {XK_KP_Space, 32, 0x31},
    {XK_KP_0, '0', 0x52},      {XK_KP_1, '1', 0x53},     {XK_KP_2, '2', 0x54},    {XK_KP_3, '3', 0x55},
    {XK_KP_4, '4', 0x56},      {XK_KP_5, '5', 0x57},     {XK_KP_6, '6', 0x58},    {XK_KP_7, '7', 0x59},
    {XK_KP_8, '8', 0x5B},      {XK_KP_9, '9', 0x5C},     {XK_KP_Decimal, '.', 0x41}, {XK_KP_Multiply, '*', 0x43},
    {XK_KP_Add, '+', 0x45},    {XK_KP_Subtract, '-', 0x4E}, {XK_KP_Divide, '/', 0x4B}, {XK_KP_Equal, '=', 0x51},
    {XK_F1, 16, 0x7A},         {XK_F2, 16, 0x78},        {XK_F3, 16, 0x63},       {XK_F4, 16, 0x76},
    {XK_F5, 16, 0x60},         {XK_F6, 16, 0x61},        {XK_F7, 16, 0x62},       {XK_F8, 16, 0x64},
    {XK_F9, 16, 0x65},         {XK_F10, 16, 0x6D},       {XK_F11, 16, 0x67},      {XK_F12, 16, 0x6F},
};

struct ModifierRow {
    KeySym symbol;
    uint16_t modifier;
    uint8_t keyCode;
};

constexpr ModifierRow kModifierKeys[] = {
    {XK_Shift_L, kModShift, 0x38},     {XK_Shift_R, kModShift, 0x38},
    {XK_Control_L, kModControl, 0x3B}, {XK_Control_R, kModControl, 0x3B},
    {XK_Alt_L, kModCommand, 0x37},     {XK_Alt_R, kModCommand, 0x37},
    {XK_Meta_L, kModCommand, 0x37},    {XK_Meta_R, kModCommand, 0x37},
    {XK_Super_L, kModOption, 0x3A},    {XK_Super_R, kModOption, 0x3A},
    {XK_Mode_switch, kModOption, 0x3A}, {XK_ISO_Level3_Shift, kModOption, 0x3A},
    {XK_Caps_Lock, kModCapsLock, 0x39},
};

const ModifierRow *ModifierKey(KeySym symbol)
{
    for (const ModifierRow &row : kModifierKeys)
        if (row.symbol == symbol) return &row;
    return nullptr;
}

}  // namespace

void ReadModifierMapping()
{
    Session &s = S();
    if (!s.display) return;
    XModifierKeymap *map = XGetModifierMapping(s.display);
    if (!map) return;
    unsigned command = 0, option = 0;
    // Rows 3 to 7 are Mod1 to Mod5.
    for (int mod = 3; mod < 8; ++mod)
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
            if (!code) continue;
            const ModifierRow *row = ModifierKey(XkbKeycodeToKeysym(s.display, code, 0, 0));
            if (!row) continue;
            if (row->modifier == kModCommand) command |= 1u << mod;
            if (row->modifier == kModOption) option |= 1u << mod;
        }
    XFreeModifiermap(map);
    s.commandMask = command ? command : Mod1Mask;
    s.optionMask = option & ~s.commandMask;
}

bool MeaningOfKey(XKeyEvent &event, KeyMeaning &meaning)
{
    meaning = KeyMeaning{};
    char text[16];
    KeySym symbol = NoSymbol;
    const int n = XLookupString(&event, text, sizeof text, &symbol, nullptr);
    const KeySym base = XLookupKeysym(&event, 0);
    if (const ModifierRow *row = ModifierKey(base != NoSymbol ? base : symbol)) {
        meaning.modifierKey = true;
        meaning.modifier = row->modifier;
        meaning.keyCode = row->keyCode;
        return true;
    }
    for (const KeyRow &row : kKeys)
        if (row.symbol == symbol) {
            meaning.hasChar = true;
            meaning.charCode = row.charCode;
            meaning.keyCode = row.keyCode;
            return true;
        }
    if (base != NoSymbol && base < 0x80) meaning.baseChar = uint8_t(base);
    int mac = -1;
    if (symbol >= 0x20 && symbol <= 0xFF)
        mac = text::UnicodeToMacRoman(uint32_t(symbol));  // Latin-1 key symbols are their code points
    else if ((symbol & 0xFF000000) == 0x01000000)
        mac = text::UnicodeToMacRoman(uint32_t(symbol & 0x00FFFFFF));
    else if (n == 1)
        mac = uint8_t(text[0]);  // control characters
    // With Control held, X gives the control character (Control-A is 1).
    if (n == 1 && uint8_t(text[0]) < 0x20) mac = uint8_t(text[0]);
    if (mac < 0) return meaning.baseChar != 0;  // no character, but GetKeys still sees the key
    meaning.hasChar = true;
    meaning.charCode = uint8_t(mac);
    if (!meaning.baseChar && mac < 0x80) meaning.baseChar = uint8_t(mac);
    return true;
}

}  // namespace ridedu::x11
