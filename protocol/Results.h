// The one list of result codes that cross a module entry, with the message
// the host shows for each. Modules write these through the entry's result
// pointer; the host turns them into text by looking them up here.
#pragma once

#include <cstdint>

#include "protocol/Types.h"

// X(value, name, message)
#define LG_RESULT_CODES(X)                                                                                    \
    X(0, resultSuccess, "success")                                                                            \
    X(1, resultCancelled, "cancelled (the module has already told the user)")                                 \
    X(100, resultScitexBadUnits, "the Scitex CT file's units are neither millimetres nor inches")              \
    X(101, resultScitexBadSize, "the Scitex CT file's physical size is not above zero")                        \
    X(102, resultScitexBadChannels, "the Scitex CT file's channel count is outside 1 to 16")                   \
    X(300, resultTIFFMalformed, "the TIFF file is malformed or its strips are inconsistent")                   \
    X(498, resultRasterNotRecognised, "the file is not a TIFF, Scitex CT or native planar file")               \
    X(499, resultRasterFailed, "the file's layout or the requested area is not supported")                     \
    X(-1, resultGenericFailure, "the module failed")                                                          \
    X(-20, writErr, "the file could not be created or written")                                               \
    X(-23, openErr, "the file could not be opened or its image not read")                                     \
    X(-34, dskFulErr, "the disk is full")                                                                     \
    X(-35, nsvErr, "no such volume")                                                                          \
    X(-36, ioErr, "input/output error")                                                                       \
    X(-37, bdNamErr, "bad file name")                                                                         \
    X(-38, fnOpnErr, "the file is not open")                                                                  \
    X(-39, eofErr, "end of file reached early")                                                               \
    X(-40, posErr, "bad file position")                                                                       \
    X(-41, resultFileLengthChanged, "another program changed the file's length meanwhile")                   \
    X(-42, tmfoErr, "too many files open")                                                                    \
    X(-43, fnfErr, "file not found")                                                                          \
    X(-44, wPrErr, "the volume is write-protected")                                                           \
    X(-45, fLckdErr, "the file is locked")                                                                    \
    X(-46, vLckdErr, "the volume or folder is locked")                                                        \
    X(-47, fBsyErr, "the file is busy")                                                                       \
    X(-48, dupFNErr, "a file of that name already exists")                                                    \
    X(-49, opWrErr, "the file is already open for writing")                                                   \
    X(-50, paramErr, "bad parameter")                                                                         \
    X(-51, rfNumErr, "bad file reference number")                                                             \
    X(-54, permErr, "permission denied")                                                                      \
    X(-61, wrPermErr, "no write permission")                                                                  \
    X(-108, resultNoMemory, "not enough memory")                                                              \
    X(-109, nilHandleErr, "a handle was nil")                                                                 \
    X(-111, memWZErr, "a block was freed twice or is not a valid block")                                      \
    X(-120, dirNFErr, "folder not found")                                                                     \
    X(-128, resultUserStopped, "stopped by the user")                                                         \
    X(-192, resNotFound, "resource not found")                                                                \
    X(-193, resFNotFound, "resource file not found")                                                          \
    X(-1303, diffVolErr, "the files are on different volumes")                                                \
    X(-5551, gestaltUndefSelectorErr, "the system does not know this Gestalt selector")                       \
    X(-25830, resultCodecFailure, "the image data could not be coded")                                        \
    X(-30000, resultBadAcquireSelector, "the acquire module does not know this selector")                     \
    X(-30100, resultBadSelector, "the filter does not know this selector")                                    \
    X(-30101, resultBadMode, "the filter does not work in this image mode")                                   \
    X(-30200, resultBadExportSelector, "the export module does not know this selector")                       \
    X(-30201, resultBadExportMode, "the export module does not work in this image mode")                      \
    X(-30500, resultUnsupported, "the file format module does not support this image or file")                \
    X(-30501, resultUnreadable, "the file is damaged or cut short")                                           \
    X(-30600, resultParserUnsupported, "the parser does not support this request")                            \
    X(-30601, resultParserMalformed, "the drawing file is malformed")                                         \
    X(-30900, resultHostLacking, "the host lacks a service the module needs")                                 \
    X(-30999, resultModuleException, "the module failed with an internal error")

// Plain constants rather than an enumeration, so that codes mix freely
// with OSErr values in expressions.
#define LG_RESULT_CONSTANT(value, name, message) constexpr OSErr name = value;
// Expands the list into one constexpr OSErr per row, so resultNoMemory becomes -108 of type OSErr,
// and reusing a name would be a redefinition that fails to compile. One list feeds the constants
// and both lookups, so adding a row gives its constant, name and message together. resultNoMemory
// and resultModuleException are the codes lgentry::Guard writes when an entry's body throws
// std::bad_alloc or anything else.
LG_RESULT_CODES(LG_RESULT_CONSTANT)
#undef LG_RESULT_CONSTANT

// Name and message of a code; null when the code is not in the list.
inline const char *ResultCodeName(int code)
{
    // Each row becomes case value: return "name"; through the # operator, so ResultCodeName(-108)
    // returns "resultNoMemory". Two rows with the same value would give duplicate case labels,
    // which the compiler rejects, so the list cannot hold one code twice.
    switch (code) {
#define LG_RESULT_NAME(value, name, message) \
    case value:                              \
        return #name;
        // The expansion inserts a case for every row here. The helper macro is defined just before
        // this line and undefined right after, so it cannot leak into files that include this
        // header.
        LG_RESULT_CODES(LG_RESULT_NAME)
#undef LG_RESULT_NAME
    }
    // This is reached only for codes absent from the list, such as 2, -30102 or 70000. The caller
    // gets null and must check it before using the string.
    return nullptr;
}
// It is built on the same list and switch as ResultCodeName, so the two always agree on which
// codes are known. ResultCodeMessage(1) returns the cancelled message, and ResultCodeMessage(-128)
// returns "stopped by the user".
inline const char *ResultCodeMessage(int code)
{
    // The messages are string literals with static storage, so the returned pointer stays valid
    // for the whole program and must not be freed.
    switch (code) {
#define LG_RESULT_MESSAGE(value, name, message) \
    case value:                                 \
        return message;
        // Each row becomes case value: return message;, returning the third column as it stands.
        LG_RESULT_CODES(LG_RESULT_MESSAGE)
#undef LG_RESULT_MESSAGE
    }
    // Unknown codes give null here as well, so a caller showing text for an arbitrary result must
    // supply its own fallback, for instance printing the number.
    return nullptr;
}
