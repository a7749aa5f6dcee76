// gifexport: writes an indexed or RGB document as one GIF89a file, with an
// optional transparent colour and interlacing. The two exporters share
// GifexportContext; all the work happens in the start call.
#pragma once

#include <cstdint>

#include "GifExportTypes.h"
#include "protocol/AcquireExport.h"
#include "protocol/Results.h"
#include "ridedu/files/Files.h"

namespace gifx {

// Resources.
constexpr int16_t kAboutDialogID = 16010;
constexpr int16_t kStringsID = 16002;         // 'STR#': 2 file suffix, 3 put prompt, 5 and 6 load errors
constexpr int16_t kLoadErrorAlertID = 2001;   // text ^0
constexpr int16_t kBuiltInPaletteID = 3;      // 'PLUT'
constexpr OSType kPaletteResType = 0x504C5554;  // 'PLUT'
constexpr OSType kGIFCreator = 0x3842494D;    // '8BIM'
constexpr OSType kGIFFileType = 0x47494666;   // 'GIFf'

// A band procedure: the band's rectangle, its row step and its pixels
// (interleaved planes). A nonzero result stops the iteration.
typedef OSErr (*AreaProc)(const Rect &area, int32_t rowBytes, const uint8_t *data, void *refCon);

// Walks `area` (the whole image when null) in bands of rows, planes
// loPlane ... hiPlane, asking the host for each band through advanceProc.
// Rows per band: memoryBudget / (width x plane count), at least 1. Reports
// progress as rows done of the area's rows and stops with resultCancelled
// when the user asks to stop.
OSErr IterateArea(ExportRecord *record, const Rect *area, int16_t loPlane, int16_t hiPlane, AreaProc proc,
                  void *refCon);

// Writes the whole file to `file`; returns the first error met.
OSErr WriteGIF89(const FSSpec &file, int32_t rows, int32_t columns, const uint8_t *data, int32_t rowBytes,
                 bool interlace, int32_t transparentIndex, const RGBLookUpTable &table, int32_t colorCount,
                 const uint8_t *commentText, int32_t commentLength);
// The smallest b with 2^b >= count; 0 below 2.
int32_t CeilLog2(int32_t count);

// Stands in for the option dialogs: called with the defaults a dialog
// would open with, it changes them and answers noErr to go on, or an error
// (resultUserStopped for Cancel). Without one the exporter's option dialog
// asks, and then the put-file dialog asks for the output file.
typedef OSErr (*ChoicesProc)(const ExportRecord &record, GifExportChoices &choices, void *refCon);
void SetChoicesProc(ChoicesProc proc, void *refCon);

class GifexportContext {
public:
    explicit GifexportContext(ExportRecord *record);
    virtual ~GifexportContext();

    // Selector dispatch; true when the export is over and the object is
    // to be destroyed.
    bool Dispatch(int16_t selector, ExportRecord *record, int16_t *result);

    // The memory the exporter needs; sets bufferSize for AllocateBuffers.
    virtual int64_t SizeBuffers(int32_t &bufferSize) = 0;
    virtual OSErr AllocateBuffers();
    virtual void DeallocateBuffers();
    virtual OSErr GetParameters() = 0;
    virtual OSErr MakeGIFBuffer() = 0;

    void DoPrepare();
    void DoStart();
    void DoFinish();
    OSErr GetOutputFile(const GifExportChoices &choices);

    // State (public for the dialogs and the tests).
    ExportRecord *exportRecord;
    OSErr result = noErr;
    FSSpec outputSpec{};
    int32_t bufferSize = 0;
    int32_t gifRowBytes = 0;
    uint8_t *gifBuffer = nullptr;
    int16_t transparentIndex = -1;
    bool interlace = true;
    uint8_t *commentText = nullptr;
    int32_t commentLength = 0;
    bool includeComment = false;
    RGBLookUpTable colorTable{};
    int32_t colorCount = 0;

protected:
    // The choices the dialog (or its stand-in) made, from `defaults`.
    OSErr AskChoices(GifExportChoices &choices);
    // The exporter's own option dialog: 0, -128 (cancelled) or -1 (its
    // resources are missing).
    virtual int16_t RunDialog(GifExportChoices &choices) = 0;

    int32_t Rows() const { return exportRecord->imageHeight; }
    int32_t Columns() const { return exportRecord->imageWidth; }

private:
    // The file is written beside the target under a temporary name and
    // takes the target's place only when it is complete.
    OSErr CommitOutput();
    void DiscardOutput();
    FSSpec tempFile_{};
    bool haveTemp_ = false;
};

class GIF89IndexedExport : public GifexportContext {
public:
    using GifexportContext::GifexportContext;
    ~GIF89IndexedExport() override;

    int64_t SizeBuffers(int32_t &bufferSize) override;
    OSErr AllocateBuffers() override;
    void DeallocateBuffers() override;
    OSErr GetParameters() override;
    OSErr MakeGIFBuffer() override;
    int16_t RunDialog(GifExportChoices &choices) override;

    // Transparency from alpha channel `channel`: alphaBuffer receives the
    // masked index image and `index` the transparent entry.
    OSErr GetMaskFromAlphaChannel(int16_t channel, bool invert, int32_t &index);
    // Carries out the transparency choice and compacts the palette; the
    // transparent entry (or -1).
    int16_t PrepareGIFBuffer(const GifExportChoices &choices, bool alphaInForce, int32_t alphaIndex);

    uint8_t *alphaBuffer = nullptr;
    int16_t maskChannel = -1;

private:
    // gifBuffer is the host's band until it is copied into ownCopy_.
    OSErr MakePrivateCopy();
    uint8_t *ownCopy_ = nullptr;
    // The sense and transparent entry of the mask now in alphaBuffer.
    bool maskInvert_ = false;
    int32_t maskIndex_ = -1;
};

// The largest index value in the image.
int32_t FindMaxValue(const uint8_t *data, int32_t rows, int32_t columns, int32_t rowBytes);
// Drops black entries from the top of the table while they lie above maxUsed.
int32_t TrimTopBlacks(const RGBLookUpTable &table, int32_t n, int32_t maxUsed);

class GIF89RGBExport : public GifexportContext {
public:
    using GifexportContext::GifexportContext;
    ~GIF89RGBExport() override;

    int64_t SizeBuffers(int32_t &bufferSize) override;
    OSErr AllocateBuffers() override;
    void DeallocateBuffers() override;
    OSErr GetParameters() override;
    OSErr MakeGIFBuffer() override;

    int16_t RunDialog(GifExportChoices &choices) override;

    // Builds the palette the choices ask for into colorTable and colorCount.
    OSErr SetupPalette(bool useExact, bool useLoaded);
    // Loads the palette a choice names (built-in or file) into colorTable,
    // colorCount and loadedCount; tells the user when a file fails.
    OSErr LoadChosenPalette(const GifExportChoices &choices);

    int16_t *diffusionBuffer = nullptr;
    uint8_t *inverseTable = nullptr;
    uint8_t *distanceTable = nullptr;
    RGBtuple transparencyColor{0, 193, 193, 193};
    ExactInfo exactInfo{};
    int32_t loadedCount = 256;
    bool remapLoaded = false;
    bool useExact = false;
};

// Shows alert 2001 with the text for a colour-table file that failed to
// load (string 6 of 'STR#' 16002 for a swatch file that is not RGB, else
// string 5).
void ReportLoadError(OSErr error);

}  // namespace gifx
