// Lighting styles: named files in the style folder, each holding a whole
// setting (material, ambient light, texture settings and every light).
//
// Layout, big-endian: a 36-byte header (byte-order mark 0x4242, "LGLM",
// format tag 144, bumpChannel, whiteIsHigh, bumpAmplitude, ambientColor
// R G B, material, gloss, exposure, ambientBrightness, lightCount,
// currentLight, worldSize) and 28 bytes a light (color R G B, intensity,
// focus, on, typeCode, center x y, handleA x y, handleB x y, radius).
// File type 'lmbs', creator '????'.
#pragma once

#include <cstdint>

#include "LM_Model.h"
#include "protocol/Types.h"

constexpr uint16_t kLM_StyleByteOrderMark = 0x4242;
constexpr uint32_t kLM_StyleMagic = 0x4C474C4D;  // "LGLM"
constexpr uint32_t kLM_StyleFormatTag = 144;
constexpr uint32_t kLM_StyleFileType = 0x6C6D6273;  // 'lmbs'
constexpr uint32_t kLM_StyleCreator = 0x3F3F3F3F;   // '????'
constexpr int16_t kLM_StyleFolderStrings = 138;     // 'STR#' 138 item 1: the folder's name
constexpr int kLM_StyleNameLimit = 31;
constexpr int32_t kLM_StyleHeaderSize = 36, kLM_StyleLightSize = 28;

// The style folder inside the default folder, made when missing: 1, or 0
// on any file-system error.
int LM_GetStyleFolder(int16_t *volume, int32_t *folderID);

class LM_style_ostream {
public:
    ~LM_style_ostream() { Close(); }
    // Creates the file (an existing one makes this fail), opens it and
    // writes the byte-order mark and the magic.
    int Open(ConstStr255Param name);
    int Close();
    int Erase(ConstStr255Param name);
    int IsLocked(ConstStr255Param name);
    int Write(uint8_t v) { return _Write(&v, 1); }
    int Write(uint16_t v);
    int Write(int16_t v) { return Write(uint16_t(v)); }
    int Write(uint32_t v);
    int Write(int32_t v) { return Write(uint32_t(v)); }

private:
    int _Write(const void *bytes, int32_t count);
    int _WriteHeader();
    int16_t refNum_ = 0;
    int16_t open_ = 0;
};

class LM_style_istream {
public:
    ~LM_style_istream() { Close(); }
    // Opens read-only and checks the byte-order mark and the magic.
    int Open(ConstStr255Param name);
    int Close();
    int Exists(ConstStr255Param name);
    // The name of the index-th (from 0) file of the folder that holds a
    // style, in folder order; 0 when the folder ends first.
    int IndexedInfo(int16_t index, Str255 name);
    int Read(uint8_t &v) { return _Read(&v, 1); }
    int Read(uint16_t &v);
    int Read(int16_t &v);
    int Read(uint32_t &v);
    int Read(int32_t &v);

private:
    int _Read(void *bytes, int32_t count);
    int _ReadHeader();
    int16_t refNum_ = 0;
    int16_t open_ = 0;
};

// Style names: at most 31 characters (longer names are cut).
void LM_StyleName(ConstStr255Param name, Str255 out);

int LM_SaveStyle(ConstStr255Param name, const LM_globals &g);
int LM_LoadStyle(ConstStr255Param name, LM_globals &g);
int LM_DeleteStyle(ConstStr255Param name);
