// hamexport: resource numbers, the file header and the output file.
#pragma once

#include <cstdint>

#include "HamCoder.h"
#include "protocol/AcquireExport.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"

namespace ham {

constexpr int16_t kAboutDialogID = 17000;
constexpr int16_t kSizeAlertID = 16005;
constexpr int16_t kSizeAlertStop = 2;
constexpr int16_t kPromptStringsID = 17000;
constexpr int16_t kSuffixStringsID = 17001;
constexpr int16_t kPutDialogID = 17002;
constexpr int16_t kPutTemplateID = -3999;  // the system's put dialog: where ours goes
constexpr int16_t kInterlaceItem = 9;
constexpr OSType kFileType = 0x494C424D;  // 'ILBM'
constexpr OSType kCreator = 0x3842494D;   // '8BIM'
constexpr int32_t kHeaderBytes = 168;

// The sizes of the screens a HAM picture is shown on; others are asked about.
bool IsScreenSize(int32_t width, int32_t height);

// The 168-byte header: FORM, BMHD, ANNO, CAMG, CMAP and the BODY chunk's
// header, for uncompressed rows of `rowBytes`.
void MakeHeader(uint8_t out[kHeaderBytes], int32_t width, int32_t height, int32_t rowBytes, bool interlace,
                const Colour palette[kPaletteSize]);

// The default output name: the document's name, shortened so that the
// suffix fits, then the suffix.
void DefaultName(ConstStr255Param documentName, ConstStr255Param suffix, Str255 out);

// The file being written: a temporary file beside the chosen one, which
// takes the chosen name only when complete.
class OutputFile {
public:
    ~OutputFile() { Discard(); }
    // Creates and opens the temporary file in the target's folder.
    OSErr Open(const FSSpec &target, int16_t script);
    OSErr Write(const void *bytes, int32_t count);
    // Closes, flushes and puts the file in the target's place.
    OSErr Commit();
    // Closes and removes whatever Open made.
    void Discard();
    bool IsOpen() const { return refNum_ != 0; }

private:
    FSSpec target_{}, temp_{};
    int16_t refNum_ = 0;
    bool haveTemp_ = false;
};

}  // namespace ham
