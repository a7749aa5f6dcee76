// Compiled with -m32 (syntax only): on a 32-bit build every record field
// must lie at the byte offset the modules address it by.
#include <cstddef>

#include "protocol/AcquireExport.h"
#include "protocol/FilterRecord.h"
#include "protocol/FormatBlock.h"
#include "protocol/ParserRecord.h"
#include "protocol/ZGMProcs.h"

// The offsets below hold only where a pointer takes four bytes; on a 64-bit compile every field
// after the first pointer would shift, so this assert stops the build there rather than letting
// every check below fail.
static_assert(sizeof(void *) == 4, "this check is meant for a 32-bit compile");

// A mismatch fails the build with a message naming type, field and expected offset, e.g.
// "FilterRecord.abortProc is not at 4".
#define AT(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f " is not at " #off)

// abortProc at 4 and progressProc at 8 sit one 4-byte pointer apart; the first four bytes of each
// record are not checked here.
AT(FilterRecord, abortProc, 4);
AT(FilterRecord, progressProc, 8);
AT(FilterRecord, parameterHandle, 12);
AT(FilterRecord, planeCount, 20);
// targetRect at 22 and backgroundRGB at 30 differ by 8, the size Types.h asserts for Rect;
// RGBColor is 6 bytes, so foregroundRGB follows at 36.
AT(FilterRecord, targetRect, 22);
AT(FilterRecord, backgroundRGB, 30);
AT(FilterRecord, foregroundRGB, 36);
AT(FilterRecord, extraMemory, 48);
AT(FilterRecord, srcRect, 52);
AT(FilterRecord, srcFirstPlane, 60);
AT(FilterRecord, srcLastPlane, 62);
AT(FilterRecord, dstRect, 64);
AT(FilterRecord, dstFirstPlane, 72);
AT(FilterRecord, dstLastPlane, 74);
AT(FilterRecord, srcPixels, 76);
AT(FilterRecord, srcRowStride, 80);
AT(FilterRecord, dstPixels, 84);
AT(FilterRecord, dstRowStride, 88);
// floating, hasMask and autoMasking take consecutive bytes 92, 93 and 94, one byte each; maskArea
// starts at 96.
AT(FilterRecord, floating, 92);
AT(FilterRecord, hasMask, 93);
AT(FilterRecord, autoMasking, 94);
AT(FilterRecord, maskArea, 96);
AT(FilterRecord, maskPixels, 104);
AT(FilterRecord, maskRowStride, 108);
AT(FilterRecord, backgroundPlanes, 112);
AT(FilterRecord, foregroundPlanes, 116);
AT(FilterRecord, hostSignature, 120);
AT(FilterRecord, hostQuery, 124);
AT(FilterRecord, colorMode, 128);
// bufferSuite at 192 lies 64 bytes past colorMode at 128; nothing between them is checked.
AT(FilterRecord, bufferSuite, 192);
AT(FilterRecord, eventProc, 200);
AT(FilterRecord, pixelDisplayProc, 204);
AT(FilterRecord, handleProcs, 208);
AT(FilterRecord, advanceProc, 224);
AT(FilterRecord, supportsAbsolute, 228);
AT(FilterRecord, wantsAbsolute, 229);
AT(FilterRecord, propertyProc, 232);
AT(FilterRecord, srcPadding, 238);
AT(FilterRecord, dstPadding, 240);
AT(FilterRecord, maskPadding, 242);
AT(FilterRecord, samplingLevel, 244);
AT(FilterRecord, srcSampleRate, 248);
AT(FilterRecord, maskSampleRate, 252);
AT(FilterRecord, srcLayerPlanes, 260);
AT(FilterRecord, srcAlphaPlanes, 262);
AT(FilterRecord, srcMaskPlanes, 264);
AT(FilterRecord, dstLayerPlanes, 270);
AT(FilterRecord, dstAlphaPlanes, 272);
AT(FilterRecord, dstMaskPlanes, 274);
AT(FilterRecord, srcColumnStride, 300);
AT(FilterRecord, dstColumnStride, 308);

// FormatBlock repeats FilterRecord's first two offsets, abortProc at 4 and progressProc at 8, but
// everything after them differs.
AT(FormatBlock, abortProc, 4);
AT(FormatBlock, progressProc, 8);
AT(FormatBlock, memoryRequest, 12);
AT(FormatBlock, minFileBytes, 16);
AT(FormatBlock, maxFileBytes, 20);
AT(FormatBlock, minExtraBytes, 24);
AT(FormatBlock, maxExtraBytes, 28);
AT(FormatBlock, fileRef, 32);
AT(FormatBlock, fileSpec, 40);
AT(FormatBlock, colorMode, 44);
AT(FormatBlock, imageHeight, 46);
AT(FormatBlock, imageWidth, 48);
AT(FormatBlock, bitDepth, 50);
AT(FormatBlock, planeCount, 52);
AT(FormatBlock, horizontalRes, 56);
AT(FormatBlock, verticalRes, 60);
AT(FormatBlock, redTable, 64);
// The colour tables are 256 bytes apart: redTable at 64, greenTable at 320, blueTable at 576, and
// pixels follows at 576 + 256 = 832.
AT(FormatBlock, greenTable, 320);
AT(FormatBlock, blueTable, 576);
AT(FormatBlock, pixels, 832);
AT(FormatBlock, pixelRect, 836);
AT(FormatBlock, firstPlane, 844);
AT(FormatBlock, lastPlane, 846);
AT(FormatBlock, columnStride, 848);
AT(FormatBlock, rowStride, 852);
AT(FormatBlock, planeStride, 856);
AT(FormatBlock, planeMap, 860);
AT(FormatBlock, imageReoriented, 893);
AT(FormatBlock, acceptedModes, 904);
AT(FormatBlock, revertInfo, 908);
AT(FormatBlock, newHandleProc, 912);
AT(FormatBlock, disposeHandleProc, 916);
AT(FormatBlock, bufferProcs, 972);

// AcquireRecord follows the same pattern: tables at 36, 292 and 548, then pixels at 804.
AT(AcquireRecord, abortProc, 4);
AT(AcquireRecord, progressProc, 8);
AT(AcquireRecord, memoryBudget, 12);
AT(AcquireRecord, colorMode, 16);
AT(AcquireRecord, imageHeight, 18);
AT(AcquireRecord, imageWidth, 20);
AT(AcquireRecord, bitDepth, 22);
AT(AcquireRecord, planeCount, 24);
AT(AcquireRecord, horizontalRes, 28);
AT(AcquireRecord, verticalRes, 32);
AT(AcquireRecord, redTable, 36);
AT(AcquireRecord, greenTable, 292);
AT(AcquireRecord, blueTable, 548);
AT(AcquireRecord, pixels, 804);
AT(AcquireRecord, pixelRect, 808);
AT(AcquireRecord, firstPlane, 816);
AT(AcquireRecord, lastPlane, 818);
AT(AcquireRecord, columnStride, 820);
AT(AcquireRecord, rowStride, 824);
AT(AcquireRecord, planeStride, 828);
// documentName at 832 and documentVolume at 1088 are 256 bytes apart, the size of a Str255.
AT(AcquireRecord, documentName, 832);
AT(AcquireRecord, documentVolume, 1088);
AT(AcquireRecord, documentChanged, 1090);
AT(AcquireRecord, hostSignature, 1092);
AT(AcquireRecord, bufferProcs, 1196);
AT(AcquireRecord, resourceProcs, 1200);
AT(AcquireRecord, eventProc, 1204);
AT(AcquireRecord, pixelDisplayProc, 1212);

AT(ExportRecord, abortProc, 4);
AT(ExportRecord, progressProc, 8);
AT(ExportRecord, memoryBudget, 12);
AT(ExportRecord, colorMode, 16);
AT(ExportRecord, imageHeight, 18);
AT(ExportRecord, imageWidth, 20);
AT(ExportRecord, bitDepth, 22);
AT(ExportRecord, planeCount, 24);
AT(ExportRecord, horizontalRes, 28);
AT(ExportRecord, verticalRes, 32);
AT(ExportRecord, redTable, 36);
AT(ExportRecord, greenTable, 292);
AT(ExportRecord, blueTable, 548);
// ExportRecord puts pixelRect before pixels, at 804 and 816, the reverse of AcquireRecord's order;
// the two layouts part ways after the colour tables.
AT(ExportRecord, pixelRect, 804);
AT(ExportRecord, firstPlane, 812);
AT(ExportRecord, lastPlane, 814);
AT(ExportRecord, pixels, 816);
AT(ExportRecord, rowStride, 820);
AT(ExportRecord, documentName, 824);
AT(ExportRecord, documentChanged, 1082);
AT(ExportRecord, bufferProcs, 1152);
AT(ExportRecord, resourceProcs, 1156);
AT(ExportRecord, eventProc, 1160);
AT(ExportRecord, handleProcs, 1168);
AT(ExportRecord, colorPickerProc, 1172);
AT(ColorPickerRequest, resultSpace, 8);
AT(ColorPickerRequest, red, 20);
AT(ColorPickerRequest, reserved_28, 28);
AT(ColorPickerRequest, prompt, 32);
// The size check catches a field added at the end, which no offset check could notice.
static_assert(sizeof(ColorPickerRequest) == 36, "ColorPickerRequest is not 36 bytes");
AT(ExportRecord, propertyProc, 1176);
AT(ExportRecord, advanceProc, 1180);
AT(ExportRecord, hasTransparency, 1186);
AT(ExportRecord, propertyProcs, 1208);

AT(ParserRecord, progressProc, 8);
AT(ParserRecord, sourceStream, 12);
AT(ParserRecord, sourceLength, 16);
// artBounds at 20 and blackAndWhite at 36 are 16 bytes apart, the size of a VRect.
AT(ParserRecord, artBounds, 20);
AT(ParserRecord, blackAndWhite, 36);
AT(ParserRecord, reportProblems, 37);
AT(ParserRecord, drawingContext, 40);
AT(ParserRecord, zgmProcs, 44);
AT(ParserRecord, memoryProcs, 48);
AT(ParserRecord, setupObject, 52);
AT(ParserRecord, reportProc, 92);

// The parser's drawing-procedure table.
AT(ZGMTextRecord, next, 0);
// These offsets repeat those written beside ZGMTextRecord's fields in ZGMProcs.h; extra at 48
// follows start at 40, two Fixed values of 4 bytes each.
AT(ZGMTextRecord, fontName, 8);
AT(ZGMTextRecord, secondName, 12);
AT(ZGMTextRecord, text, 16);
AT(ZGMTextRecord, length, 20);
AT(ZGMTextRecord, matrix, 24);
AT(ZGMTextRecord, start, 40);
AT(ZGMTextRecord, extra, 48);
AT(ZGMTextRecord, extraFollows, 52);
AT(ZGMTextRecord, flags, 56);
AT(ZGMTextRecord, script, 60);
// After version and count in bytes 0 to 7, slot n lies at 8 + 4n; for example fill, slot 36, sits
// at 152. The unused slots are not named here, but they keep their places.
AT(ZGMProcs, version, 0);
AT(ZGMProcs, count, 4);
AT(ZGMProcs, newPath, 8);
AT(ZGMProcs, moveTo, 12);
AT(ZGMProcs, lineTo, 20);
AT(ZGMProcs, curveTo, 24);
AT(ZGMProcs, curveToFromCurrent, 28);
AT(ZGMProcs, closePath, 32);
AT(ZGMProcs, clip, 36);
AT(ZGMProcs, gsave, 48);
AT(ZGMProcs, grestore, 52);
AT(ZGMProcs, translate, 56);
AT(ZGMProcs, concatTransform, 64);
AT(ZGMProcs, setLineWidth, 72);
AT(ZGMProcs, setDash, 76);
AT(ZGMProcs, setLineCap, 80);
AT(ZGMProcs, setLineJoin, 84);
AT(ZGMProcs, setMiterLimit, 88);
AT(ZGMProcs, setGray, 96);
AT(ZGMProcs, setCMYKColor, 116);
AT(ZGMProcs, setOverprint, 140);
AT(ZGMProcs, fill, 152);
AT(ZGMProcs, slot37, 156);
AT(ZGMProcs, stroke, 160);
AT(ZGMProcs, image, 164);
AT(ZGMProcs, showText, 168);
AT(ZGMProcs, annotate, 172);
// 176 = 8 + 42 × 4, matching kZGMProcCount; the header's own assert states the same for any
// pointer size.
static_assert(sizeof(ZGMProcs) == 176);

// Host procedure tables: slots at the bytes the modules name.
AT(BufferProcs, allocateProc, 4);
// lockProc, unlockProc and freeProc follow allocateProc in consecutive 4-byte slots.
AT(BufferProcs, lockProc, 8);
AT(BufferProcs, unlockProc, 12);
AT(BufferProcs, freeProc, 16);
AT(ParserStream, proc, 0);

// Every check has already run at compile time; main only gives the file a complete program shape.
int main() { return 0; }
