// Lighting style files through the File Manager.
#include "LM_Style.h"

#include <algorithm>
#include <cstring>

#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "ridedu/resources/Resources.h"

namespace {

// The temporary a save writes first: a name no style has (the dialog
// gives names starting with '.' a '*' first) and folder listings skip.
const uint8_t kSaveTemporary[] = "\x0D.lightfx-save";

// True only when LM_GetStyleFolder reports 1.
bool StyleFolder(int16_t &volume, int32_t &folder) { return LM_GetStyleFolder(&volume, &folder) == 1; }

// A style's place: the folder and the name cut to its limit.
struct StylePlace {
    int16_t volume = 0;
    int32_t folder = 0;
    Str255 name;
    bool Find(ConstStr255Param given)
    {
        // The name is cut before the folder lookup, so it stays cut even when the lookup fails.
        LM_StyleName(given, name);
        return StyleFolder(volume, folder);
    }
};

}  // namespace

void LM_StyleName(ConstStr255Param name, Str255 out)
{
    // A null name gives an empty result; a longer name keeps only its first kLM_StyleNameLimit
    // characters.
    const int n = name ? std::min<int>(name[0], kLM_StyleNameLimit) : 0;
    out[0] = uint8_t(n);
    if (n) std::memcpy(out + 1, name + 1, size_t(n));
}

int LM_GetStyleFolder(int16_t *volume, int32_t *folderID)
{
    WDPBRec wd{};
    // A zeroed record asks for the default volume and directory, in which the style folder lives.
    if (PBHGetVolSync(&wd) != noErr) return 0;
    Str255 name;
    name[0] = 0;
    GetIndString(name, kLM_StyleFolderStrings, 1);
    // A missing folder-name string leaves the length at 0, and the lookup fails.
    if (name[0] == 0) return 0;
    CInfoPBRec info{};
    info.dirInfo.ioNamePtr = name;
    info.dirInfo.ioVRefNum = wd.ioWDVRefNum;
    info.dirInfo.ioDrDirID = wd.ioWDDirID;
    // Index 0 makes the catalog lookup go by name.
    info.dirInfo.ioFDirIndex = 0;
    OSErr err = PBGetCatInfoSync(&info);
    int32_t id = 0;
    // A missing folder is created; any other lookup error ends in 0 below.
    if (err == fnfErr) {
        err = DirCreate(wd.ioWDVRefNum, wd.ioWDDirID, name, &id);
    } else if (err == noErr) {
        if (!(info.dirInfo.ioFlAttrib & kioFlAttribDirMask)) return 0;  // a file of that name
        id = info.dirInfo.ioDrDirID;
    }
    if (err != noErr) return 0;
    *volume = wd.ioWDVRefNum;
    *folderID = id;
    return 1;
}

// ---- Output

int LM_style_ostream::Open(ConstStr255Param name)
{
    // A still-open stream is closed first, so reopening does not leave its file open.
    Close();
    StylePlace at;
    if (!at.Find(name)) return 0;
    // HCreate fails when the file already exists, so Open only writes new files.
    if (HCreate(at.volume, at.folder, at.name, kLM_StyleCreator, kLM_StyleFileType) != noErr) return 0;
    if (HOpenDF(at.volume, at.folder, at.name, fsWrPerm, &refNum_) != noErr) {
        // The file just created is removed, so a failed open leaves nothing behind.
        HDelete(at.volume, at.folder, at.name);
        return 0;
    }
    // open_ is set before the header is written, because _Write refuses a closed stream.
    open_ = 1;
    if (!_WriteHeader()) {
        Close();
        return 0;
    }
    return 1;
}

int LM_style_ostream::Close()
{
    // Closing a stream that is not open returns 0.
    if (!open_) return 0;
    open_ = 0;
    return FSClose(refNum_) == noErr ? 1 : 0;
}

int LM_style_ostream::Erase(ConstStr255Param name)
{
    StylePlace at;
    if (!at.Find(name)) return 0;
    return HDelete(at.volume, at.folder, at.name) == noErr ? 1 : 0;
}

int LM_style_ostream::IsLocked(ConstStr255Param name)
{
    StylePlace at;
    if (!at.Find(name)) return 0;
    int16_t ref = 0;
    const OSErr err = HOpenDF(at.volume, at.folder, at.name, fsWrPerm, &ref);
    if (err == noErr) FSClose(ref);
    // Only a permission error on opening for writing counts as locked; a missing file or any other
    // error gives 0.
    return err == permErr ? 1 : 0;
}

int LM_style_ostream::_Write(const void *bytes, int32_t count)
{
    if (!open_) return 0;
    int32_t n = count;
    // FSWrite reports the bytes written in n, so a short write fails as well.
    return FSWrite(refNum_, &n, bytes) == noErr && n == count ? 1 : 0;
}

int LM_style_ostream::Write(uint16_t v)
{
    uint8_t b[2];
    // Numbers are stored big-endian whatever the host's byte order.
    lgbytes::StoreBE<uint16_t>(b, v);
    return _Write(b, 2);
}

int LM_style_ostream::Write(uint32_t v)
{
    uint8_t b[4];
    lgbytes::StoreBE<uint32_t>(b, v);
    return _Write(b, 4);
}

int LM_style_ostream::_WriteHeader() { return Write(kLM_StyleByteOrderMark) && Write(kLM_StyleMagic); }

// ---- Input

int LM_style_istream::Open(ConstStr255Param name)
{
    Close();
    StylePlace at;
    if (!at.Find(name)) return 0;
    if (HOpenDF(at.volume, at.folder, at.name, fsRdPerm, &refNum_) != noErr) return 0;
    open_ = 1;
    if (!_ReadHeader()) {
        Close();
        return 0;
    }
    return 1;
}

int LM_style_istream::Close()
{
    if (!open_) return 0;
    open_ = 0;
    return FSClose(refNum_) == noErr ? 1 : 0;
}

int LM_style_istream::Exists(ConstStr255Param name)
{
    StylePlace at;
    if (!at.Find(name)) return 0;
    int16_t ref = 0;
    if (HOpenDF(at.volume, at.folder, at.name, fsRdPerm, &ref) != noErr) return 0;
    FSClose(ref);
    return 1;
}

int LM_style_istream::IndexedInfo(int16_t index, Str255 name)
{
    int16_t volume = 0;
    int32_t folder = 0;
    if (!StyleFolder(volume, folder)) return 0;
    int16_t found = 0;
    // Catalog entries are visited from 1 until PBGetCatInfoSync fails; entry > 0 also ends the
    // loop if the 16-bit index wraps.
    for (int16_t entry = 1; entry > 0; ++entry) {
        Str63 entryName;
        entryName[0] = 0;
        CInfoPBRec info{};
        info.hFileInfo.ioNamePtr = entryName;
        info.hFileInfo.ioVRefNum = volume;
        info.hFileInfo.ioDirID = folder;
        info.hFileInfo.ioFDirIndex = entry;
        if (PBGetCatInfoSync(&info) != noErr) return 0;  // the folder ended
        if (info.hFileInfo.ioFlAttrib & kioFlAttribDirMask) continue;
        LM_style_istream probe;
        uint32_t tag = 0;
        // A file counts as a style only if its header passes and its first 32-bit value is the
        // format tag.
        if (!probe.Open(entryName) || !probe.Read(tag) || tag != kLM_StyleFormatTag) continue;
        // index counts from 0 over matching style files only. Example: index 1 names the second
        // style found.
        if (found++ == index) {
            std::memcpy(name, entryName, size_t(entryName[0]) + 1);
            return 1;
        }
    }
    return 0;
}

int LM_style_istream::_Read(void *bytes, int32_t count)
{
    if (!open_) return 0;
    int32_t n = count;
    const OSErr err = FSRead(refNum_, &n, bytes);
    // End-of-file is accepted only if every requested byte still arrived.
    return (err == noErr || err == eofErr) && n == count ? 1 : 0;
}

int LM_style_istream::Read(uint16_t &v)
{
    uint8_t b[2];
    if (!_Read(b, 2)) return 0;
    v = lgbytes::LoadBE<uint16_t>(b);
    return 1;
}

int LM_style_istream::Read(int16_t &v)
{
    uint16_t u = 0;
    if (!Read(u)) return 0;
    // The 16 bits are reinterpreted as two's complement, so 0xFFFF reads as -1.
    v = int16_t(u);
    return 1;
}

int LM_style_istream::Read(uint32_t &v)
{
    uint8_t b[4];
    if (!_Read(b, 4)) return 0;
    v = lgbytes::LoadBE<uint32_t>(b);
    return 1;
}

int LM_style_istream::Read(int32_t &v)
{
    uint32_t u = 0;
    if (!Read(u)) return 0;
    v = int32_t(u);
    return 1;
}

int LM_style_istream::_ReadHeader()
{
    uint16_t mark = 0;
    uint32_t magic = 0;
    return Read(mark) && mark == kLM_StyleByteOrderMark && Read(magic) && magic == kLM_StyleMagic;
}

// ---- LM_globals

int LM_globals::Write(LM_style_ostream &out) const
{
    // The order of these writes is the file format; LM_globals::Read reads the same fields in the
    // same order.
    bool ok = out.Write(kLM_StyleFormatTag) && out.Write(bumpChannel_) &&
              out.Write(uint16_t(whiteIsHigh_ == 1 ? 1 : 0)) && out.Write(bumpAmplitude_) &&
              out.Write(ambientColor[0]) && out.Write(ambientColor[1]) && out.Write(ambientColor[2]) &&
              out.Write(material) && out.Write(gloss) && out.Write(exposure) && out.Write(ambientBrightness) &&
              out.Write(lightCount) && out.Write(currentLight) && out.Write(WorldHalfWidth());
    // At most kLM_MaxLights records are written, even if lightCount is larger.
    for (int i = 0; ok && i < std::min<int>(lightCount, kLM_MaxLights); ++i) {
        const LM_light_UI &l = lights[i];
        // Type 1 is stored as 1, type 0 as 2 and any other as 3; Read maps 1 back to 1, 2 to 0 and
        // anything else to 2.
        const uint16_t typeCode = l.type == 1 ? 1 : l.type == 0 ? 2 : 3;
        ok = out.Write(l.color[0]) && out.Write(l.color[1]) && out.Write(l.color[2]) && out.Write(l.intensity) &&
             out.Write(l.focus) && out.Write(uint16_t(l.on == 1 ? 1 : 0)) && out.Write(typeCode) &&
             out.Write(l.center.x) && out.Write(l.center.y) && out.Write(l.handleA.x) && out.Write(l.handleA.y) &&
             out.Write(l.handleB.x) && out.Write(l.handleB.y) && out.Write(l.radius);
    }
    return ok ? 1 : 0;
}

int LM_globals::Read(LM_style_istream &in)
{
    uint32_t tag = 0;
    int16_t channel = 0, amplitude = 0, mat = 0, gl = 0, ex = 0, brightness = 0, worldSize = 0;
    uint16_t white = 0, count = 0, current = 0;
    uint16_t ambient[3] = {0, 0, 0};
    // Any failure in the header fields returns before the settings are touched.
    if (!(in.Read(tag) && tag == kLM_StyleFormatTag && in.Read(channel) && in.Read(white) && in.Read(amplitude) &&
          in.Read(ambient[0]) && in.Read(ambient[1]) && in.Read(ambient[2]) && in.Read(mat) && in.Read(gl) &&
          in.Read(ex) && in.Read(brightness) && in.Read(count) && in.Read(current) && in.Read(worldSize)))
        return 0;

    // Whole light records only; the settings change only once one is read.
    const int wanted = std::min<int>(count, kLM_MaxLights);
    const int32_t half = WorldHalfWidth();
    LM_light_UI read[kLM_MaxLights];
    int got = 0;
    // Positions were saved against the saved world size and are rescaled to the current half
    // width, saturating to 16 bits.
    auto scaled = [&](int16_t v) { return LM_SaturateToInt16(LM_TranslateWorldUnits(v, worldSize, half)); };
    // Reading stops at the first incomplete record, and the records before it are kept.
    for (; got < wanted; ++got) {
        uint16_t color[3], on = 0, typeCode = 0;
        int16_t intensity = 0, focus = 0, cx = 0, cy = 0, ax = 0, ay = 0, bx = 0, by = 0, radius = 0;
        if (!(in.Read(color[0]) && in.Read(color[1]) && in.Read(color[2]) && in.Read(intensity) && in.Read(focus) &&
              in.Read(on) && in.Read(typeCode) && in.Read(cx) && in.Read(cy) && in.Read(ax) && in.Read(ay) &&
              in.Read(bx) && in.Read(by) && in.Read(radius)))
            break;
        LM_light_UI &l = read[got];
        std::memcpy(l.color, color, sizeof color);
        l.intensity = int16_t(LM_Clamp(kLM_Intensity, intensity));
        l.focus = int16_t(LM_Clamp(kLM_Focus, focus));
        l.on = on == 1 ? 1 : 0;
        l.type = typeCode == 1 ? 1 : typeCode == 2 ? 0 : 2;
        l.center = {scaled(cx), scaled(cy)};
        l.handleA = {scaled(ax), scaled(ay)};
        l.handleB = {scaled(bx), scaled(by)};
        l.radius = scaled(radius);
        l.origin = worldOrigin;
    }
    // A style with no complete light returns 0 and leaves the settings unchanged.
    if (got == 0) return 0;

    // Every slot is reset: the first got slots take the read lights, the rest become default
    // lights, and each slot points back to this object.
    for (int i = 0; i < kLM_MaxLights; ++i) {
        LM_light_UI &l = lights[i];
        l.FreeCaches();
        const LM_light_UI &r = read[i < got ? i : 0];
        if (i < got) {
            l.CopySettings(r);
        } else {
            l = LM_light_UI{};
        }
        l.owner = this;
    }
    lightCount = uint16_t(got);
    // A current light index beyond the lights read falls back to 0.
    currentLight = current < got ? current : 0;
    SetBumpChannel(int16_t(LM_Clamp(kLM_BumpChannel, channel)));
    SetWhiteIsHigh(white == 1 ? 1 : 0);
    SetBumpAmplitude(int16_t(LM_Clamp(kLM_BumpAmplitude, amplitude)));
    std::memcpy(ambientColor, ambient, sizeof ambient);
    material = int16_t(LM_Clamp(kLM_Material, mat));
    gloss = int16_t(LM_Clamp(kLM_Gloss, gl));
    exposure = int16_t(LM_Clamp(kLM_Exposure, ex));
    ambientBrightness = int16_t(LM_Clamp(kLM_AmbientBrightness, brightness));
    // With all settings changed, the caches are invalidated and then freed.
    InvalidateCaches();
    FreeCaches();
    return 1;
}

// ---- Save, load, delete

int LM_SaveStyle(ConstStr255Param name, const LM_globals &g)
{
    StylePlace at;
    if (!at.Find(name)) return 0;
    // Empty names and names starting with '.' are refused, so no style can share the temporary's
    // name.
    if (at.name[0] == 0 || at.name[1] == '.') return 0;
    LM_style_ostream probe;
    // A locked style is refused before anything is written.
    if (probe.IsLocked(at.name)) return 0;

    // Written whole beside the old style, then put in its place: a failed
    // write leaves the old style as it was.
    HDelete(at.volume, at.folder, kSaveTemporary);
    LM_style_ostream out;
    bool ok = out.Open(kSaveTemporary) && g.Write(out);
    // Close runs even after a failed write, and its result counts too.
    ok = out.Close() && ok;
    if (ok) {
        FSSpec temporary{}, target{};
        ok = FSMakeFSSpec(at.volume, at.folder, kSaveTemporary, &temporary) == noErr;
        const OSErr err = ok ? FSMakeFSSpec(at.volume, at.folder, at.name, &target) : OSErr(noErr);
        // After the contents are exchanged, the temporary holds the old style and is deleted
        // below.
        if (ok && err == noErr)
            ok = FSpExchangeFiles(&temporary, &target) == noErr;  // the temporary now holds the old style
        else if (ok && err == fnfErr)
            return FSpRename(&temporary, at.name) == noErr ? 1 : (HDelete(at.volume, at.folder, kSaveTemporary), 0);
        else
            ok = false;
    }
    // Runs after an exchange and after any failure, so no temporary stays in the folder.
    HDelete(at.volume, at.folder, kSaveTemporary);
    return ok ? 1 : 0;
}

int LM_LoadStyle(ConstStr255Param name, LM_globals &g)
{
    LM_style_istream in;
    if (!in.Open(name)) return 0;
    const int ok = g.Read(in);
    // The stream is closed whether or not the read succeeded.
    in.Close();
    return ok;
}

int LM_DeleteStyle(ConstStr255Param name)
{
    LM_style_ostream out;
    // Deletes the file of the cut name in the style folder; any error gives 0.
    return out.Erase(name);
}
